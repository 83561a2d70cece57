// SPDX-License-Identifier: MIT
// Prints the panel's processor time per five-byte notification for the whole receive path:
// random bytes written on the pseudo-terminal that the shown panel holds as its port, the
// notification, Input, the entries' text, the append and the painted receive area. Beside it,
// the same entries appended to the receive area directly (the view alone), in the same run.
// The receive area is read back until it is exact; figures only, machines are shared and noisy.
#include "bench_support.h"
#include "support/panel_fixture.h"
#include "support/receive_checks.h"

#include "receive_view/receive_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>
#include <vector>

using receive_view::ReceiveView;

namespace {

constexpr int kBlock = 5;

// Processor time of the calling thread, the panel's event thread and not the writer's: in
// the program itself and in the system on its behalf.
struct Cpu
{
    double userMs = 0;
    double systemMs = 0;
    double totalMs() const { return userMs + systemMs; }
};

Cpu threadCpu()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return {ms(usage.ru_utime), ms(usage.ru_stime)};
}

Cpu operator-(const Cpu& a, const Cpu& b)
{
    return {a.userMs - b.userMs, a.systemMs - b.systemMs};
}

struct Round
{
    Cpu cpu;
    double wallMs = 0;
    int notifications = 0;
    int paints = 0;
    bool exact = false;
};

// Writes bytes on the board's end from a thread of its own and runs the panel's event loop
// until the receive area has been painted showing all of them.
Round wholePath(Panel& panel, const QByteArray& bytes, const QString& expected, int gapUs)
{
    window::Form1& window = *panel.window;
    window.Command2->click();
    QCoreApplication::processEvents();

    Round round;
    PaintWatch watch(*window.Text7);
    const auto counted =
        QObject::connect(&window.port(), &window::CommPort::OnComm, [&] { ++round.notifications; });
    QEventLoop loop;
    QTimer check;
    check.callOnTimeout([&] {
        if (watch.paintedLength >= expected.size())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);

    QElapsedTimer wall;
    wall.start();
    const Cpu cpuBefore = threadCpu();
    std::thread writer([&] {
        if (gapUs <= 0) {
            panel.board.write(bytes);
            return;
        }
        for (qsizetype at = 0; at < bytes.size(); at += kBlock) {
            panel.board.write(bytes.mid(at, kBlock));
            std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
        }
    });
    loop.exec();
    round.cpu = threadCpu() - cpuBefore;
    round.wallMs = wall.nsecsElapsed() / 1e6;
    writer.join();

    QObject::disconnect(counted);
    round.paints = watch.paints;
    round.exact = window.Text7->text() == expected;
    return round;
}

// The same entries, block by block, appended straight to the receive area with the event
// loop run after each block, as the panel would append them.
Round viewAlone(window::Form1& window, const QByteArray& bytes)
{
    window.Command2->click();
    QCoreApplication::processEvents();
    std::vector<QString> blocks;
    for (qsizetype at = 0; at < bytes.size(); at += kBlock)
        blocks.push_back(expectedEntries(bytes.mid(at, kBlock)));

    Round round;
    PaintWatch watch(*window.Text7);
    ReceiveView& view = *window.Text7;
    QElapsedTimer wall;
    wall.start();
    const Cpu cpuBefore = threadCpu();
    for (const QString& entries : blocks) {
        if (view.isEmpty())
            view.setText(entries);
        else
            view.append(QString(QLatin1String("  ") + entries));
        QCoreApplication::processEvents();
        ++round.notifications;
    }
    while (watch.paintedLength < view.length() && wall.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    round.cpu = threadCpu() - cpuBefore;
    round.wallMs = wall.nsecsElapsed() / 1e6;
    round.paints = watch.paints;
    round.exact = watch.paintedLength == view.length();
    return round;
}

void print(const char* what, const Round& round)
{
    const double perNotification = round.notifications ? 1.0 / round.notifications : 0.0;
    std::printf("%-11s %7.4f ms CPU/notification (%.4f user + %.4f system)  %5d notifications  "
                "%5d paints  %6.0f ms CPU  %6.0f ms wall  %s\n",
                what, round.cpu.totalMs() * perNotification, round.cpu.userMs * perNotification,
                round.cpu.systemMs * perNotification, round.notifications, round.paints,
                round.cpu.totalMs(), round.wallMs, round.exact ? "exact" : "NOT EXACT");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    bench::chooseGuiPlatform();
    QApplication app(argc, argv);
    const int byteCount = argc > 1 ? std::atoi(argv[1]) / kBlock * kBlock : 40000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int gapUs = argc > 3 ? std::atoi(argv[3]) : 1000;

    Panel panel;
    if (byteCount <= 0 || !panel.startShown("bench_receive_path"))
        return 1;
    bench::printPlatform();
    std::printf("%d random bytes per round, one notification per %d bytes; the panel's event "
                "thread CPU (getrusage, RUSAGE_THREAD)\n",
                byteCount, kBlock);

    bool allExact = true;
    for (int i = 0; i < rounds; ++i) {
        const QByteArray bytes = randomBytes(byteCount, 1234u + i);
        const QString expected = expectedEntries(bytes);
        const Round path = wholePath(panel, bytes, expected, 0);
        print("whole path", path);
        const Round paced = wholePath(panel, bytes, expected, gapUs);
        print("paced", paced);
        const Round view = viewAlone(*panel.window, bytes);
        print("view alone", view);
        allExact = allExact && path.exact && view.exact;
    }
    return allExact ? 0 : 1;
}
