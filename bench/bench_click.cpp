// SPDX-License-Identifier: MIT
// Prints how long a click on a channel box keeps the window busy, from the click until its
// handler returns with the five frame bytes handed to the system. The board then needs
// far longer to receive them, which is what puts the figure in scale.
#include "bench_support.h"

#include "support/panel_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kClicks = 1000;
constexpr int kFrameBytes = 5;
constexpr double kBaud = 2400;
constexpr double kBitsPerByte = 11; // start, 8 data, parity, stop

// A frame as the board expects it: AA AA, then channel, command and check.
bool looksLikeFrame(const QByteArray& bytes, int channel)
{
    return bytes.size() == kFrameBytes && static_cast<unsigned char>(bytes[0]) == 0xAA &&
           static_cast<unsigned char>(bytes[1]) == 0xAA && bytes[2] == channel;
}

} // namespace

int main(int argc, char** argv)
{
    bench::chooseGuiPlatform();
    QApplication app(argc, argv);
    bench::printPlatform();

    Panel panel;
    if (!panel.startShown("bench_click"))
        return 1;
    PtyPair& board = panel.board;
    window::Form1& window = *panel.window;
    board.readAvailable();

    std::vector<double> micros;
    micros.reserve(kClicks);
    int badFrames = 0;
    QElapsedTimer timer;
    for (int i = 0; i < kClicks; ++i) {
        // Walks the channels; every box ticks on one round and clears on the next.
        const int channel = i % 16 + 1;
        QCheckBox* box = window.channelBox(channel);
        timer.start();
        box->click();
        const qint64 ns = timer.nsecsElapsed();
        micros.push_back(ns / 1e3);

        if (!looksLikeFrame(board.read(kFrameBytes, 1000), channel))
            ++badFrames;
        // Lets the repaint of the fields happen between clicks, as it would for a user.
        QCoreApplication::processEvents();
    }

    const double wireMs = kFrameBytes * kBitsPerByte / kBaud * 1e3;
    std::printf("channel box click -> handler returned, %d clicks:\n", kClicks);
    std::printf("  median %.1f us, p99 %.1f us, max %.1f us\n", bench::median(micros),
                bench::quantile(micros, 0.99), bench::quantile(micros, 1.0));
    const auto slow =
        std::count_if(micros.begin(), micros.end(), [](double us) { return us > 1000; });
    std::printf("  clicks over 1 ms: %lld (on a shared machine mostly time the process was not "
                "running)\n",
                static_cast<long long>(slow));
    std::printf("  frames read back from the board's end: %d of %d as expected\n",
                kClicks - badFrames, kClicks);
    std::printf("  for scale: the frame itself needs %.1f ms on the wire (%d bytes x %g bits at "
                "%g baud)\n",
                wireMs, kFrameBytes, kBitsPerByte, kBaud);
    return badFrames == 0 ? 0 : 1;
}
