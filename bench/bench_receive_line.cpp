// SPDX-License-Identifier: MIT
// Prints whether the window keeps up with the line while the receive area holds a long log.
// At 2400 baud the board can deliver 218 bytes/s, one five-byte notification every 23 ms;
// the figure that matters is the share of that budget one notification costs the window.
// The receive area (ReceiveView) is compared with a QPlainTextEdit at the same place fed
// the same text.
#include "bench_support.h"

#include "receive_view/receive_view.h"
#include "support/panel_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <poll.h>
#include <vector>

using receive_view::ReceiveView;

namespace {

constexpr double kNotificationsPerSecond = 2400.0 / 11 / 5; // 43.6
const QByteArray kBlock = QByteArray::fromHex("AAAA05AAAF");
const QString kLogEntries = QStringLiteral("AA  AA  5  AA  AF  ");

QString receiveLog(qsizetype length)
{
    QString log;
    log.reserve(length + kLogEntries.size());
    while (log.size() < length)
        log += kLogEntries;
    return log;
}

// Longer than the receive area's paint frame (one refresh of a 60 Hz screen).
constexpr int kOneFrameAndMoreMs = 20;

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString sizeName(qsizetype size)
{
    return size >= 1000000 ? QStringLiteral("%1 MB").arg(size / 1000000)
                           : QStringLiteral("%1 KB").arg(size / 1000);
}

// The window's own descriptor of the port, found among this process's open files, so the
// benchmark can wait in the kernel until a block is ready for the window without letting
// Qt handle it yet.
std::optional<int> openDescriptorOf(const QString& device)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget() == device)
            return name.toInt();
    }
    return std::nullopt;
}

struct Figures
{
    std::vector<double> handleMs;  // the window's work for one notification, repaint included
    std::vector<double> latencyMs; // master write until the receive text grew
    int unpainted = 0;
};

class Rig
{
  public:
    Rig(PtyPair& board, window::Form1& window, int portFd)
        : board_(board), window_(window), portFd_(portFd)
    {
    }

    // Write one block, wait in the kernel until the window's port can read it, then time
    // the event processing that hands it to the window and repaints `shown`.
    bool handleOne(QWidget* shown, Figures& figures)
    {
        // On the line, notifications come 23 ms apart, more than a screen frame, so each is
        // painted at once; blocks written here back to back would share a frame's paint.
        runEventLoopFor(kOneFrameAndMoreMs);
        bench::PaintCounter counter;
        shown->installEventFilter(&counter);
        const qsizetype before = window_.Text7->length();
        board_.write(kBlock);
        pollfd pfd{portFd_, POLLIN, 0};
        if (poll(&pfd, 1, 2000) != 1)
            return false;
        QElapsedTimer timer;
        timer.start();
        while ((window_.Text7->length() == before || counter.paints == 0) &&
               timer.nsecsElapsed() < 5'000'000'000)
            QCoreApplication::processEvents();
        figures.handleMs.push_back(timer.nsecsElapsed() / 1e6);
        shown->removeEventFilter(&counter);
        if (counter.paints == 0)
            ++figures.unpainted;
        return window_.Text7->length() > before;
    }

    // From the write at the board's end until the receive text grew, with the event loop
    // sleeping in between as it does in use.
    bool latencyOne(Figures& figures)
    {
        QEventLoop loop;
        QElapsedTimer timer;
        double grewMs = -1;
        const auto grew = QObject::connect(window_.Text7, &ReceiveView::textChanged, [&] {
            grewMs = timer.nsecsElapsed() / 1e6;
            loop.quit();
        });
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        timer.start();
        board_.write(kBlock);
        loop.exec();
        QObject::disconnect(grew);
        QCoreApplication::processEvents(); // the repaint, untimed
        if (grewMs < 0)
            return false;
        figures.latencyMs.push_back(grewMs);
        return true;
    }

  private:
    PtyPair& board_;
    window::Form1& window_;
    int portFd_;
};

double sharePercent(double msPerNotification)
{
    return msPerNotification * kNotificationsPerSecond / 1000 * 100;
}

} // namespace

int main(int argc, char** argv)
{
    bench::chooseGuiPlatform();
    QApplication app(argc, argv);
    bench::printPlatform();

    Panel panel;
    if (!panel.startShown("bench_receive_line"))
        return 1;
    PtyPair& board = panel.board;
    window::Form1& window = *panel.window;
    const std::optional<int> portFd = openDescriptorOf(board.devicePath());
    if (!portFd) {
        std::fprintf(stderr, "bench_receive_line: cannot find the window's descriptor of %s\n",
                     qPrintable(board.devicePath()));
        return 1;
    }
    Rig rig(board, window, *portFd);

    std::printf("one 5-byte notification, from the kernel having the bytes until the window has "
                "appended them and repainted (timed processEvents);\n"
                "share = that time x %.1f notifications/s (2400 baud, 11 bits a byte)\n",
                kNotificationsPerSecond);
    std::printf("%-6s | %-38s | %s\n", "log", "receive area (ReceiveView)",
                "QPlainTextEdit in its place (Text7 hidden)");
    std::printf("%-6s | %9s %8s %11s %6s | %9s %9s %6s\n", "", "median ms", "share", "write->text",
                "n", "median ms", "share", "n");

    struct Size
    {
        qsizetype length;
        int plainIterations; // QPlainTextEdit takes a second per block at megabytes
    };
    const Size sizes[] = {{10000, 100}, {100000, 30}, {1000000, 5}, {3000000, 3}};
    constexpr int kOurIterations = 300;
    bool allArrived = true;

    for (const Size& size : sizes) {
        const QString log = receiveLog(size.length);

        Figures ours;
        window.Text7->setText(log);
        QCoreApplication::processEvents();
        for (int i = 0; i < kOurIterations; ++i)
            allArrived &= rig.handleOne(window.Text7->viewport(), ours);
        for (int i = 0; i < kOurIterations / 3; ++i)
            allArrived &= rig.latencyOne(ours);

        // The same text appended to a QPlainTextEdit in Text7's place, fed from the
        // window's own handler; Text7 still stores the text but is not painted.
        Figures theirs;
        window.Text7->setText(log);
        QPlainTextEdit plain(&window);
        plain.setGeometry(window.Text7->geometry());
        plain.setFont(window.Text7->font());
        plain.setPlainText(log);
        plain.moveCursor(QTextCursor::End);
        window.Text7->hide();
        plain.show();
        qsizetype fed = window.Text7->length();
        const auto feed = QObject::connect(window.Text7, &ReceiveView::textChanged, [&] {
            plain.moveCursor(QTextCursor::End);
            plain.insertPlainText(window.Text7->text().sliced(fed));
            fed = window.Text7->length();
        });
        QCoreApplication::processEvents();
        for (int i = 0; i < size.plainIterations; ++i)
            allArrived &= rig.handleOne(plain.viewport(), theirs);
        QObject::disconnect(feed);
        plain.hide();
        window.Text7->show();

        const double ourMs = bench::median(ours.handleMs);
        const double theirMs = bench::median(theirs.handleMs);
        std::printf("%-6s | %9.3f %7.2f%% %9.3fms %6zu | %9.2f %8.1f%% %6zu\n",
                    qPrintable(sizeName(size.length)), ourMs, sharePercent(ourMs),
                    bench::median(ours.latencyMs), ours.handleMs.size(), theirMs,
                    sharePercent(theirMs), theirs.handleMs.size());
        if (ours.unpainted + theirs.unpainted > 0)
            std::printf("       (notifications without a repaint: %d ReceiveView, %d "
                        "QPlainTextEdit)\n",
                        ours.unpainted, theirs.unpainted);
        std::fflush(stdout);
    }
    std::printf("share over 100 %% means the window falls behind the line.\n");
    std::printf("write->text: median time from the write at the board's end until the receive text "
                "grew, event loop sleeping between (pty delivery included)\n");
    if (!allArrived)
        std::printf("some blocks did not reach the receive area\n");
    return allArrived ? 0 : 1;
}
