// SPDX-License-Identifier: MIT
// Prints what an online scan costs the machine and how punctually its paced waits end.
// The scan sends seventeen frames with a 0.2 s wait after each; the wait must sleep, not
// spin, and must never end early (the board needs the gap).
#include "bench_support.h"

#include "support/panel_fixture.h"
#include "support/process_time.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSocketNotifier>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kFrames = 17;
constexpr int kFrameBytes = 5;
constexpr double kWaitMs = 200;

struct Share
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double percent() const { return wallSeconds > 0 ? 100 * cpuSeconds / wallSeconds : 0; }
};

Share measureShare(const std::function<void()>& work)
{
    QElapsedTimer wall;
    const double cpuBefore = processCpuSeconds();
    wall.start();
    work();
    Share share;
    share.wallSeconds = wall.nsecsElapsed() / 1e9;
    share.cpuSeconds = processCpuSeconds() - cpuBefore;
    return share;
}

void printLateness(const char* label, const std::vector<double>& lateMs)
{
    int early = 0;
    for (const double late : lateMs)
        early += late < 0 ? 1 : 0;
    std::printf("  %s: median %.2f ms late, max %.2f ms, min %.2f ms; early: %d of %zu\n", label,
                bench::median(lateMs), bench::quantile(lateMs, 1.0), bench::quantile(lateMs, 0.0),
                early, lateMs.size());
}

// Times n waits of 0.2 s made by `wait`; returns how late each ended.
std::vector<double> timedWaits(int n, const std::function<void()>& wait)
{
    std::vector<double> lateMs;
    QElapsedTimer timer;
    for (int i = 0; i < n; ++i) {
        timer.start();
        wait();
        lateMs.push_back(timer.nsecsElapsed() / 1e6 - kWaitMs);
    }
    return lateMs;
}

} // namespace

int main(int argc, char** argv)
{
    bench::chooseGuiPlatform();
    QApplication app(argc, argv);
    bench::printPlatform();

    Panel panel;
    if (!panel.startShown("bench_scan"))
        return 1;
    PtyPair& board = panel.board;
    window::Form1& window = *panel.window;
    board.readAvailable();

    // The board's end notes when each frame's last byte arrives; the gaps between frames
    // are the paced waits (plus sending the next frame, which takes microseconds).
    QElapsedTimer clock;
    clock.start();
    std::vector<double> frameDoneMs;
    qsizetype received = 0;
    QSocketNotifier notifier(board.masterFd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        const qsizetype before = received;
        received += board.readAvailable().size();
        for (qsizetype frame = before / kFrameBytes; frame < received / kFrameBytes; ++frame)
            frameDoneMs.push_back(clock.nsecsElapsed() / 1e6);
    });

    double scanEndMs = 0;
    const Share scan = measureShare([&] {
        window.Command3->click();
        scanEndMs = clock.nsecsElapsed() / 1e6;
    });
    QCoreApplication::processEvents();

    std::printf("online scan (Command3), %d frames:\n", kFrames);
    std::printf("  wall %.3f s, CPU (user+sys) %.4f s, CPU share %.3f %%\n", scan.wallSeconds,
                scan.cpuSeconds, scan.percent());
    if (frameDoneMs.size() != std::size_t(kFrames)) {
        std::printf("  the board's end received %zu frames, not %d\n", frameDoneMs.size(), kFrames);
        return 1;
    }
    std::vector<double> scanLateMs;
    for (int i = 0; i + 1 < kFrames; ++i)
        scanLateMs.push_back(frameDoneMs[i + 1] - frameDoneMs[i] - kWaitMs);
    // The last wait ends when the click returns.
    scanLateMs.push_back(scanEndMs - frameDoneMs.back() - kWaitMs);
    printLateness("waits seen from the board's end (frame to frame)", scanLateMs);
    std::printf("    (a frame can only leave after the wait before it, so an early gap here is a\n"
                "     late delivery of the previous frame through the pseudo-terminal)\n");

    std::vector<double> delayLateMs;
    const Share direct = measureShare([&] {
        delayLateMs = timedWaits(kFrames, [&] {
            float rTime = 0.2f;
            window.delay(rTime);
        });
    });
    std::printf("Form1::delay(0.2) called %d times:\n", kFrames);
    printLateness("each wait", delayLateMs);
    std::printf("  CPU share %.3f %% (wall %.3f s, CPU %.4f s)\n", direct.percent(),
                direct.wallSeconds, direct.cpuSeconds);

    // For comparison: the obvious wait that keeps the window alive by polling.
    std::vector<double> pollLateMs;
    const Share polling = measureShare([&] {
        pollLateMs = timedWaits(kFrames, [] {
            QElapsedTimer waited;
            waited.start();
            do
                QCoreApplication::processEvents();
            while (waited.nsecsElapsed() < qint64(kWaitMs * 1e6));
        });
    });
    std::printf("polling wait (processEvents until 0.2 s passed), %d times:\n", kFrames);
    printLateness("each wait", pollLateMs);
    std::printf("  CPU share %.1f %% (wall %.3f s, CPU %.4f s)\n", polling.percent(),
                polling.wallSeconds, polling.cpuSeconds);
    return 0;
}
