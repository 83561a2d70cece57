// SPDX-License-Identifier: MIT
// How soon the panel has its port back after a replug, and what waiting for
// a lost port costs. Prints figures; asserts nothing.
//
//   bench_reconnect [--rounds N] [--wait-seconds S]    (defaults 10 and 60)

#include "bench_support.h"
#include "sim/device_link.h"
#include "support/process_time.h"
#include "support/pty_pair.h"
#include "window/form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// Runs the event loop until spy has a signal or ms pass; true when it came.
bool waitFor(QSignalSpy& spy, int ms)
{
    return !spy.isEmpty() || spy.wait(ms);
}

// The panel on a link that names its board, as /dev/serial/by-id names an adapter.
struct LinkedPanel
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPair> board = std::make_unique<PtyPair>();
    sim::DeviceLink link{dir.filePath(QStringLiteral("relay-board"))};
    // The second hop of a link whose target appears after the link: only
    // the half-second check can see that, no folder event announces it.
    sim::DeviceLink hop{dir.filePath(QStringLiteral("later/relay-board"))};
    std::unique_ptr<window::Form1> window;

    bool start()
    {
        QDir(dir.path()).mkpath(QStringLiteral("later"));
        if (!link.pointAt(board->devicePath()))
            return false;
        window = std::make_unique<window::Form1>(link.path());
        return window->Load();
    }

    // Unplugs the board and waits until the panel has noticed.
    bool unplug()
    {
        QSignalSpy waiting(&window->reconnect(), &serial::PortReconnect::waiting);
        board.reset();
        link.remove();
        hop.remove();
        return waitFor(waiting, 5000);
    }

    // Plugs a new board in; returns seconds until the panel's port was open
    // again, or a negative number when it did not come back within 5 s.
    double replug(bool viaHop)
    {
        QSignalSpy reconnected(&window->reconnect(), &serial::PortReconnect::reconnected);
        board = std::make_unique<PtyPair>();
        QElapsedTimer clock;
        if (viaHop) {
            // The link is there but leads nowhere yet; once the panel has
            // seen the folder change, the device comes.
            link.pointAt(hop.path());
            QTest::qWait(50);
            clock.start();
            hop.pointAt(board->devicePath());
        } else {
            clock.start();
            link.pointAt(board->devicePath());
        }
        if (!waitFor(reconnected, 5000))
            return -1;
        return clock.nsecsElapsed() / 1e9;
    }
};

void printLatency(const char* what, const std::vector<double>& seconds, int failed)
{
    std::printf("%-52s median %6.1f ms   worst %6.1f ms   (%zu replugs%s)\n", what,
                bench::median(seconds) * 1000, bench::quantile(seconds, 1.0) * 1000, seconds.size(),
                failed ? ", some did not come back in 5 s" : "");
}

} // namespace

int main(int argc, char** argv)
{
    bench::chooseGuiPlatform();
    QApplication app(argc, argv);
    int rounds = 10;
    double waitSeconds = 60;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--rounds")
            rounds = qMax(1, arguments[i + 1].toInt());
        else if (arguments[i] == u"--wait-seconds")
            waitSeconds = qMax(0.1, arguments[i + 1].toDouble());
    }
    bench::printPlatform();

    LinkedPanel panel;
    if (!panel.start()) {
        std::fprintf(stderr, "bench_reconnect: %s\n", qPrintable(panel.window->startupError()));
        return 1;
    }
    panel.window->show();

    for (const bool viaHop : {false, true}) {
        std::vector<double> seconds;
        int failed = 0;
        for (int round = 0; round < rounds; ++round) {
            if (!panel.unplug()) {
                std::fprintf(stderr, "bench_reconnect: the panel did not notice the unplug\n");
                return 1;
            }
            // Let the panel settle into its wait, as after a real unplug.
            QTest::qWait(100);
            const double s = panel.replug(viaHop);
            if (s < 0)
                ++failed;
            else
                seconds.push_back(s);
        }
        printLatency(viaHop ? "device back, seen by the half-second check:"
                            : "device back, seen by the folder watch (inotify):",
                     seconds, failed);
    }

    // The same stretch of doing nothing with the port open, for comparison:
    // the shown window has costs of its own (a blinking text cursor).
    const auto idle = [waitSeconds](const char* what) {
        const double before = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(waitSeconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        const double used = processCpuSeconds() - before;
        const double wall = clock.nsecsElapsed() / 1e9;
        std::printf("%-52s %.1f s: %.4f s of processor time = %.4f %% of a core\n", what, wall,
                    used, 100.0 * used / wall);
    };
    if (panel.replug(false) < 0) {
        std::fprintf(stderr, "bench_reconnect: the port did not come back\n");
        return 1;
    }
    idle("idle, port open:");
    if (!panel.unplug()) {
        std::fprintf(stderr, "bench_reconnect: the panel did not notice the unplug\n");
        return 1;
    }
    idle("waiting for the lost port:");
    return 0;
}
