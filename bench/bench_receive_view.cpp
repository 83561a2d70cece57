// SPDX-License-Identifier: MIT
// Prints what one received block costs the receive area at growing lengths, against
// QPlainTextEdit measured the same way. Figures only: machines are shared and noisy.
#include "bench_support.h"
#include "receive_view/receive_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using receive_view::ReceiveView;

namespace {

// The entries of five received bytes, as the window appends them.
const QString kBlock = QStringLiteral("  AA  AA  5  AA  AF");

QString receiveLog(qsizetype length)
{
    QString log = QStringLiteral("AA");
    log.reserve(length + kBlock.size());
    while (log.size() < length)
        log += kBlock;
    return log;
}

double milliseconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// Longer than the receive area's paint frame (one refresh of a 60 Hz screen).
constexpr int kOneFrameAndMoreMs = 20;

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Median time of one append plus the repaint it causes. Appends within one screen frame
// share a paint, so each timed append comes a frame after the one before, as replies do on
// the line (23 ms apart at 2400 baud).
double appendCost(QAbstractScrollArea& shown, const std::function<void()>& appendBlock,
                  int iterations)
{
    bench::PaintCounter counter;
    shown.viewport()->installEventFilter(&counter);
    std::vector<double> samples;
    for (int i = 0; i < iterations; ++i) {
        runEventLoopFor(kOneFrameAndMoreMs);
        samples.push_back(milliseconds([&] {
            appendBlock();
            QCoreApplication::processEvents();
        }));
    }
    shown.viewport()->removeEventFilter(&counter);
    if (counter.paints < iterations)
        std::printf("(only %d paints in %d appends)\n", counter.paints, iterations);
    return bench::median(samples);
}

template <typename View> void show(View& view)
{
    view.resize(640, 400);
    view.show();
    QCoreApplication::processEvents();
}

QString sizeName(qsizetype size)
{
    return size >= 1000000 ? QStringLiteral("%1 MB").arg(size / 1000000)
                           : QStringLiteral("%1 KB").arg(size / 1000);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    struct Size
    {
        qsizetype length;
        int plainIterations; // QPlainTextEdit takes seconds per block at the large sizes
    };
    const Size sizes[] = {{10000, 100}, {100000, 20}, {1000000, 3}, {3000000, 2}};

    std::printf("%-8s %22s %26s\n", "text", "ReceiveView ms/block", "QPlainTextEdit ms/block");
    for (const Size& size : sizes) {
        const QString log = receiveLog(size.length);

        ReceiveView view;
        show(view);
        view.setText(log);
        QCoreApplication::processEvents();
        const double ours = appendCost(
            view, [&] { view.append(kBlock); }, 200);

        QPlainTextEdit plain;
        show(plain);
        plain.setPlainText(log);
        plain.moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
        const double theirs = appendCost(
            plain, [&] { plain.insertPlainText(kBlock); }, size.plainIterations);

        std::printf("%-8s %22.4f %20.2f (n=%d)\n", qPrintable(sizeName(size.length)), ours, theirs,
                    size.plainIterations);
        std::fflush(stdout);
    }

    const QString large = receiveLog(3000000);
    ReceiveView view;
    show(view);
    const double setText = milliseconds([&] {
        view.setText(large);
        QCoreApplication::processEvents();
    });
    const double rewrap = milliseconds([&] {
        view.resize(520, 400);
        QCoreApplication::processEvents();
    });
    std::printf("ReceiveView setText 3 MB: %.1f ms; re-wrap 3 MB on resize: %.1f ms (%lld lines)\n",
                setText, rewrap, static_cast<long long>(view.lineStarts().size()));
    return 0;
}
