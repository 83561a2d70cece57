// SPDX-License-Identifier: MIT
#include "support/program_environment.h"
#include "support/simulated_board.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A generous upper limit for waits that normally end much sooner; a loaded machine should not fail
// the tests.
constexpr int kFinishMs = 30000;

QByteArray frame(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// A program on the board's device, raw at 2400 baud like the panel.
class Client
{
  public:
    // O_NOCTTY keeps the device from becoming the test's controlling terminal. O_CLOEXEC keeps
    // child processes from inheriting the descriptor, which would hold the line open after
    // close(). If the open fails, isOpen() reports it.
    explicit Client(const QString& device, speed_t speed = B2400)
        : fd_(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        termios line{};
        if (fd_ < 0 || tcgetattr(fd_, &line) != 0)
            return;
        cfmakeraw(&line);
        cfsetspeed(&line, speed);
        line.c_cflag |= PARENB | PARODD;
        tcsetattr(fd_, TCSANOW, &line);
    }
    ~Client() { close(); }
    bool isOpen() const { return fd_ >= 0; }
    // Setting the descriptor to -1 lets a test close early and the destructor close again without
    // harm.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // The descriptor blocks, and a terminal may take only part of a write, so the loop goes on
    // from where the last write stopped. An interrupted call returns -1, which counts as 0 bytes
    // and is tried again.
    bool write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR)
                return false;
            done += qMax<ssize_t>(n, 0);
        }
        return true;
    }
    // Reads until until appears at the end of what came, or the wait is over.
    QByteArray readUntil(const QByteArray& until, int timeoutMs = kFinishMs)
    {
        QByteArray bytes;
        QDeadlineTimer deadline(timeoutMs);
        // The match is tested only at the end of everything read. If other bytes follow the wanted
        // frame in the same read, the loop goes on until the time is up and returns all of it.
        while (!bytes.endsWith(until) && !deadline.hasExpired()) {
            pollfd watched{fd_, POLLIN, 0};
            // Covers both a timeout and an interrupted poll; the loop condition then decides
            // whether any time is left.
            if (::poll(&watched, 1, int(deadline.remainingTime())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }

  private:
    int fd_ = -1;
};

// The board with its standard output on a pipe the test controls.
struct PipedBoard
{
    QProcess process;
    int pipeFds[2] = {-1, -1};
    QString device;

    bool start()
    {
        // Both ends close on exec, so the child keeps only the copy made by dup2() below, which
        // does not carry that flag.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        const int writeEnd = pipeFds[1];
        // Runs in the child just before the program is executed, so it has to be set before
        // start().
        process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        process.start(QStringLiteral(RELAY_BOARD_SIM_PATH), {QStringLiteral("--headless")});
        ::close(pipeFds[1]);
        // The parent gives up its write end. While it stayed open, readLine() would never see the
        // end of the pipe and would hang if the board died early.
        pipeFds[1] = -1;
        if (!process.waitForStarted(kFinishMs))
            return false;
        // The board's first output line is its device path, and this read blocks until it arrives.
        device = QString::fromLocal8Bit(readLine()).trimmed();
        return device.startsWith(u"/dev/");
    }
    QByteArray readLine()
    {
        QByteArray line;
        char byte = 0;
        // Reads one byte at a time so that nothing after the newline is taken from the pipe; the
        // log that follows stays there for readWaiting().
        while (!line.endsWith('\n') && ::read(pipeFds[0], &byte, 1) == 1)
            line.append(byte);
        return line;
    }
    // Everything in the pipe now, without waiting.
    QByteArray readWaiting()
    {
        QByteArray bytes;
        pollfd watched{pipeFds[0], POLLIN, 0};
        char buffer[65536];
        // When the writer is gone and the pipe is empty, poll() can report a hang-up without
        // POLLIN, so the count alone is not enough.
        while (::poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN)) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }
    void closeReader()
    {
        if (pipeFds[0] >= 0)
            ::close(pipeFds[0]);
        pipeFds[0] = -1;
    }
    // Kills the board and waits for it, so a test that fails halfway leaves no process behind.
    ~PipedBoard()
    {
        closeReader();
        process.kill();
        process.waitForFinished();
    }
};

// Frames for channel 0: the board logs each and answers none.
QByteArray silentFrames(int count)
{
    // The check byte is right (00 xor AA is AA); the frames are refused for their channel.
    return frame("aaaa00aaaa").repeated(count);
}

} // namespace

// The simulated board under load: nobody reading its log, a flood of
// frames, programs that hang up, no display.
class TstSimLoad : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void fullLogPipeNeverStopsTheBoard();
    void goneLogReaderDoesNotEndTheBoard();
    void answersQueueNoFurtherThanTheBoardsBuffer();
    void answersForAProgramThatHungUpAreDropped();
    void windowWithoutDisplayIsOneLineAndStatus1();
    void headlessNeedsNoDisplay();
};

void TstSimLoad::fullLogPipeNeverStopsTheBoard()
{
    PipedBoard board;
    QVERIFY(board.start());
    Client client(board.device);
    QVERIFY(client.isOpen());
    // Far more log than a pipe holds, and nobody reads it.
    QVERIFY(client.write(silentFrames(3000)));
    // The 3000 refusals are at least 47 characters each, over 140,000 bytes against a usual pipe
    // size of 65,536. The board handles frames in order, so an answer here shows it got through
    // them without blocking on its log.
    QVERIFY(client.write(frame("aaaa05aaaf")));
    QCOMPARE(client.readUntil(frame("aaaa05aaaf")).toHex(), QByteArray("aaaa05aaaf"));

    // Read again, the log says what it dropped.
    QByteArray log = board.readWaiting();
    // With the pipe drained, one more frame gives the board something to log and so a chance to
    // report the loss.
    QVERIFY(client.write(frame("aaaa06aaac")));
    QCOMPARE(client.readUntil(frame("aaaa06aaac")).toHex(), QByteArray("aaaa06aaac"));
    // The condition is evaluated repeatedly and adds new output each time, so the notice is found
    // even if it arrives in pieces.
    QTRY_VERIFY_WITH_TIMEOUT((log += board.readWaiting()).contains("log lines dropped"), kFinishMs);

    ::kill(static_cast<pid_t>(board.process.processId()), SIGTERM);
    QVERIFY(board.process.waitForFinished(kFinishMs));
    QCOMPARE(board.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.process.exitCode(), 0);
}

void TstSimLoad::goneLogReaderDoesNotEndTheBoard()
{
    PipedBoard board;
    QVERIFY(board.start());
    // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. The
    // board has to survive it when it logs the next frame.
    board.closeReader();
    Client client(board.device);
    QVERIFY(client.write(frame("aaaa05aaaf")));
    QCOMPARE(client.readUntil(frame("aaaa05aaaf")).toHex(), QByteArray("aaaa05aaaf"));
    QCOMPARE(board.process.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(board.process.processId()), SIGTERM);
    QVERIFY(board.process.waitForFinished(kFinishMs));
    QCOMPARE(board.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.process.exitCode(), 0);
}

void TstSimLoad::answersQueueNoFurtherThanTheBoardsBuffer()
{
    SimulatedBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Client client(board.devicePath());
    // Sends 200 frames at once, far more answers than the board may queue at 2400 baud.
    QVERIFY(client.write(frame("aaaa01aaab").repeated(200)));
    QVERIFY2(board.waitForLine(QStringLiteral("send buffer full"), kFinishMs),
             qPrintable(board.log()));

    // Once one answer is through there is room again: a last frame, on
    // channel 9, marks the end of what the board still had to say.
    QByteArray answers = client.readUntil(frame("aaaa01aaab"));
    QVERIFY(client.write(frame("aaaa09aaa3")));
    answers += client.readUntil(frame("aaaa09aaa3"));
    QVERIFY(answers.endsWith(frame("aaaa09aaa3")));
    // Each answer is five bytes and the last one belongs to channel 9. With 90 bytes read, 90 / 5
    // - 1 gives 17 answers before it.
    const qsizetype before = answers.size() / 5 - 1;
    QVERIFY2(before >= 1 && before <= 17, qPrintable(QString::number(before)));
    // The answers that did get through must be whole frames, with none cut short where the queue
    // was full.
    QCOMPARE(answers.left(before * 5), frame("aaaa01aaab").repeated(before));
}

void TstSimLoad::answersForAProgramThatHungUpAreDropped()
{
    SimulatedBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QString device = board.devicePath();
    {
        // At 110 baud the board paces its answers slowly enough that most
        // still wait when this program hangs up.
        Client first(device, B110);
        // Sixteen answers are 80 bytes. At 110 baud with 11 bits to a byte a line carries 10 bytes
        // a second, so they would need about 8 seconds.
        QVERIFY(first.write(frame("aaaa01aaab").repeated(16)));
        QVERIFY(first.readUntil(frame("aaaa01aaab")).endsWith(frame("aaaa01aaab")));
    }
    // The first client closed at the end of its block. Waiting for the log line makes sure the
    // board has noticed before the next program opens the device.
    QVERIFY2(board.waitForLine(QStringLiteral("closed the line"), kFinishMs),
             qPrintable(board.log()));

    Client next(device);
    QVERIFY(next.write(frame("aaaa09aaa3")));
    // readUntil() returns everything it read, so a leftover answer for channel 1 would show up in
    // front and fail the comparison.
    QCOMPARE(next.readUntil(frame("aaaa09aaa3")).toHex(), QByteArray("aaaa09aaa3"));
}

void TstSimLoad::windowWithoutDisplayIsOneLineAndStatus1()
{
    QProcess board;
    board.setProcessEnvironment(noDisplayEnvironment());
    // Without --headless the program wants a window, which it cannot have here.
    board.start(QStringLiteral(RELAY_BOARD_SIM_PATH), {});
    QVERIFY(board.waitForFinished(kFinishMs));
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 1);
    const QByteArray error = board.readAllStandardError();
    QVERIFY2(error.startsWith("relay-board-sim: cannot open the display"), error.constData());
    // A single newline means the program's own message is all there is, with no toolkit output
    // around it.
    QCOMPARE(error.count('\n'), 1);
}

void TstSimLoad::headlessNeedsNoDisplay()
{
    QProcess board;
    board.setProcessEnvironment(noDisplayEnvironment());
    board.start(QStringLiteral(RELAY_BOARD_SIM_PATH), {QStringLiteral("--headless")});
    // Waits for a complete line while the event loop runs, so a half-written device path is not
    // picked up.
    QTRY_VERIFY_WITH_TIMEOUT(board.canReadLine(), kFinishMs);
    const QString device = QString::fromLocal8Bit(board.readLine()).trimmed();
    Client client(device);
    QVERIFY(client.write(frame("aaaa03aaa9")));
    QCOMPARE(client.readUntil(frame("aaaa03aaa9")).toHex(), QByteArray("aaaa03aaa9"));
    // Sends SIGTERM, which the board must answer with a normal exit and status 0.
    board.terminate();
    QVERIFY(board.waitForFinished(kFinishMs));
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TstSimLoad)
#include "tst_sim_load.moc"
