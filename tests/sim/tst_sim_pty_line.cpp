// SPDX-License-Identifier: MIT
// The board's end of the pseudo-terminal sees every program that hangs up:
// through the system's close watch and, when none is left to take (every
// program of one user shares a small number of them, and a busy machine uses
// them all), through the line's own hang-up.
#include "sim/pty_line.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// While it lives, a process may open two more descriptors and no third: a
// pseudo-terminal's two ends open, a close watch does not.
class TwoDescriptorsLeft
{
  public:
    TwoDescriptorsLeft()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // The two lowest free numbers are the next two a process gets.
        const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(first);
        ::close(second);
        rlimit limit = saved_;
        limit.rlim_cur = rlim_t(std::max(first, second) + 1);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~TwoDescriptorsLeft() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    TwoDescriptorsLeft(const TwoDescriptorsLeft&) = delete;
    TwoDescriptorsLeft& operator=(const TwoDescriptorsLeft&) = delete;

  private:
    rlimit saved_{};
};

int openRaw(const QString& device, int access = O_RDWR)
{
    const int fd = ::open(QFile::encodeName(device).constData(), access | O_NOCTTY | O_CLOEXEC);
    termios line{};
    if (fd >= 0 && ::tcgetattr(fd, &line) == 0) {
        ::cfmakeraw(&line);
        ::tcsetattr(fd, TCSANOW, &line);
    }
    return fd;
}

int waitingBytes(int fd)
{
    int count = -1;
    ::ioctl(fd, FIONREAD, &count);
    return count;
}

} // namespace

class TstSimPtyLine : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void hangUpIsSeenAndWhatWaitedIsDropped_data();
    void hangUpIsSeenAndWhatWaitedIsDropped();
    void programThatOpensBeforeTheCloseIsSeenKeepsItsFrame();
};

void TstSimPtyLine::hangUpIsSeenAndWhatWaitedIsDropped_data()
{
    QTest::addColumn<bool>("closeWatchLeft");
    QTest::newRow("with a close watch") << true;
    QTest::newRow("with no close watch left to take") << false;
}

void TstSimPtyLine::hangUpIsSeenAndWhatWaitedIsDropped()
{
    QFETCH(bool, closeWatchLeft);
    sim::PtyLine line;
    {
        std::optional<TwoDescriptorsLeft> crowded;
        if (!closeWatchLeft)
            crowded.emplace();
        QVERIFY2(line.open(), qPrintable(line.errorString()));
    }
    QSignalSpy received(&line, &sim::PtyLine::received);
    QSignalSpy closed(&line, &sim::PtyLine::peerClosed);

    for (int program = 0; program < 2; ++program) {
        // A program sends a frame and hangs up with the answer on its way.
        const int fd = openRaw(line.devicePath());
        QVERIFY(fd >= 0);
        const QByteArray frame = QByteArray::fromHex("aaaa01aaab");
        QCOMPARE(::write(fd, frame.constData(), frame.size()), frame.size());
        QTRY_COMPARE(received.count(), program + 1);
        QCOMPARE(received.last().constFirst().toByteArray(), frame);
        QCOMPARE(line.writeSome(frame), frame.size());
        ::close(fd);
        QTRY_COMPARE(closed.count(), program + 1);

        // The next program finds nothing waiting for it (it only looks, and
        // its close is no hang-up of a program that sent something).
        const int next = openRaw(line.devicePath(), O_RDONLY);
        QVERIFY(next >= 0);
        QCOMPARE(waitingBytes(next), 0);
        ::close(next);
    }
}

void TstSimPtyLine::programThatOpensBeforeTheCloseIsSeenKeepsItsFrame()
{
    sim::PtyLine line;
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    QStringList heard;
    connect(&line, &sim::PtyLine::received, this,
            [&](const QByteArray& bytes) { heard << bytes.toHex(); });
    connect(&line, &sim::PtyLine::peerClosed, this, [&] { heard << QStringLiteral("closed"); });

    const int first = openRaw(line.devicePath());
    QVERIFY(first >= 0);
    QCOMPARE(::write(first, "\xaa\xaa\x01\xaa\xab", 5), 5);
    QTRY_COMPARE(heard.size(), 1);
    // The first program hangs up and the next sends its frame before the
    // board has looked (a busy machine): the board must not take that frame
    // for the first one's, whose answers are dropped.
    ::close(first);
    const int next = openRaw(line.devicePath());
    QVERIFY(next >= 0);
    QCOMPARE(::write(next, "\xaa\xaa\x02\xaa\xa8", 5), 5);
    QTRY_COMPARE(heard.size(), 3);
    QCOMPARE(heard, QStringList({"aaaa01aaab", "closed", "aaaa02aaa8"}));

    const QByteArray answer = QByteArray::fromHex("aaaa02aaa8");
    QCOMPARE(line.writeSome(answer), answer.size());
    QTRY_COMPARE(waitingBytes(next), answer.size());
    ::close(next);
}

QTEST_GUILESS_MAIN(TstSimPtyLine)
#include "tst_sim_pty_line.moc"
