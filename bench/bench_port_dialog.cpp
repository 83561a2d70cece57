// SPDX-License-Identifier: MIT
// Prints how long the port chooser holds up an online scan: the longest gap
// between two of the scan's frames when the chooser opens in the middle of it,
// with a crowd of other processes running (finding who holds a port reads
// every process's open files), and how long that search takes for one port:
// the chooser made it on the window's thread for every port the system
// listed, and now makes it on a thread of its own. The scan waits 0.2 s after
// each frame; the goal is no gap over 0.25 s with 2,000 processes.
#include "bench_support.h"

#include "serial/port_holder.h"
#include "serial/port_listing.h"
#include "support/frame_watcher.h"
#include "support/idle_processes.h"
#include "support/panel_fixture.h"
#include "window/port_chooser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 5;

// The longest gap, in seconds, between frames of one scan during which the
// chooser opens after the second frame and closes after 1.5 s.
double longestGapWithChooserOpen(Panel& panel)
{
    window::Form1& window = *panel.window;
    FrameWatcher line(panel.board);
    line.onFrame(frameHex(2, 0x55), [&] {
        QTimer::singleShot(1500, &window, [] {
            if (auto* chooser =
                    qobject_cast<window::PortChooser*>(QApplication::activeModalWidget()))
                chooser->reject();
        });
        QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    });
    window.Command3->click();
    QTest::qWait(300);
    line.drain();
    const QList<qint64> arrivals = line.arrivalsNs();
    qint64 longest = 0;
    for (qsizetype i = 1; i < arrivals.size(); ++i)
        longest = std::max(longest, arrivals[i] - arrivals[i - 1]);
    return double(longest) / 1e9;
}

} // namespace

// Seconds to find who holds device, the search the chooser made on the
// window's thread for every port it listed.
double holderSearchSeconds(const QString& device)
{
    QElapsedTimer timer;
    timer.start();
    const auto holder = serial::portHolder(device);
    Q_UNUSED(holder);
    return double(timer.nsecsElapsed()) / 1e9;
}

int main(int argc, char** argv)
{
    bench::chooseGuiPlatform();
    QApplication app(argc, argv);
    bench::printPlatform();

    Panel panel;
    if (!panel.startShown("bench_port_dialog"))
        return 1;
    for (const int crowd : {0, 2000}) {
        const IdleProcesses others(crowd);
        std::vector<double> gaps;
        for (int run = 0; run < kRuns; ++run)
            gaps.push_back(longestGapWithChooserOpen(panel));
        std::vector<double> searches;
        for (int run = 0; run < kRuns; ++run)
            searches.push_back(holderSearchSeconds(panel.board.devicePath()));
        std::printf("%lld other processes running:\n", static_cast<long long>(others.count()));
        std::printf("  finding who holds one port: median %.3f s, max %.3f s\n",
                    bench::median(searches), bench::quantile(searches, 1.0));
        std::printf("  chooser opened mid-scan, %d scans, %d serial ports listed by the system:\n",
                    kRuns, int(serial::listedPortEntries().size()));
        std::printf("  longest gap between frames (0.2 s wanted): median %.3f s, max %.3f s\n",
                    bench::median(gaps), bench::quantile(gaps, 1.0));
    }
    return 0;
}
