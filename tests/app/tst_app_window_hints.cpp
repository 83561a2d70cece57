// SPDX-License-Identifier: MIT
// The panel on a real X server: its hints to the window manager let the
// window be resized and closed, but not moved, minimised or maximised.

#include "support/pty_pair.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <poll.h>
#include <unistd.h>

// Starts a private X server and the panel on it, then reads the window's Motif hints with the X
// command-line tools. The set-up runs once and in a fixed order: the server reports its display
// number, the panel is started on that display, its window is found by title, and the property is
// parsed into hints_. Each data row then tests one bit of those stored words, without asking the
// server again. The clean-up stops the panel before the server it draws on.
class TstAppWindowHints : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void windowManagerIsOfferedOnlyWhatTheWindowAllows_data();
    void windowManagerIsOfferedOnlyWhatTheWindowAllows();

  private:
    // Runs an X tool against the private display and returns what it printed. A tool that does not
    // finish gives an empty string, which the polling callers treat as not ready yet.
    QString output(const QString& program, const QStringList& arguments);

    QProcess xserver_;
    QString display_;
    // A pseudo-terminal takes the place of the serial port, so the panel has a port to open.
    PtyPair board_;
    QProcess panel_;
    // The words of the property in order: flags first, then functions.
    QList<quint32> hints_;
};

QString TstAppWindowHints::output(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, QStringList{QStringLiteral("-display"), display_} + arguments);
    if (!tool.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

void TstAppWindowHints::initTestCase()
{
    // The server says which display it took on the descriptor given.
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    // The child needs only the writing end. The test closes its own copy of that end after the
    // start, so a server that dies gives end of file instead of silence.
    xserver_.setChildProcessModifier([fds] { ::close(fds[0]); });
    xserver_.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QString::number(fds[1]),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1024x768x24")});
    if (!xserver_.waitForStarted(10000)) {
        ::close(fds[0]);
        ::close(fds[1]);
        QSKIP("Xvfb is not installed (scripts/setup-debian.sh installs it)");
    }
    ::close(fds[1]);
    // Never wait on a server that does not come up: a blocked read would
    // hold the whole test run.
    QByteArray number;
    QDeadlineTimer deadline(20000);
    char c = 0;
    // Gathers the digits up to the newline: "99\n" gives "99" and so display ":99". A time-out, an
    // error or end of file also leaves the loop, and with nothing read the check below fails.
    while (!deadline.hasExpired()) {
        pollfd ready{fds[0], POLLIN, 0};
        if (::poll(&ready, 1, int(deadline.remainingTime())) <= 0 || ::read(fds[0], &c, 1) != 1 ||
            c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    QVERIFY2(!number.isEmpty(), "Xvfb told no display");
    display_ = QStringLiteral(":") + QString::fromLatin1(number);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    // The hints exist only on X11, so the platform is forced whatever the tester's session uses.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    panel_.setProcessEnvironment(environment);
    panel_.start(QStringLiteral(RELAY_PANEL_PATH), {QStringLiteral("--port"), board_.devicePath()});
    QVERIFY(panel_.waitForStarted(10000));

    static const QRegularExpression form1(QStringLiteral("(0x[0-9a-f]+) \"Form1\""));
    QString window;
    // The window appears some time after the process starts, so the tree is listed again until a
    // line holds an id followed by "Form1".
    QTRY_VERIFY_WITH_TIMEOUT(
        !(window = form1
                       .match(output(QStringLiteral("xwininfo"),
                                     {QStringLiteral("-root"), QStringLiteral("-tree")}))
                       .captured(1))
             .isEmpty(),
        20000);
    static const QRegularExpression numbers(QStringLiteral("0x[0-9a-f]+"));
    QString property;
    // An equals sign appears only once the property is set; until then xprop prints a message
    // without one.
    QTRY_VERIFY_WITH_TIMEOUT(
        (property = output(QStringLiteral("xprop"),
                           {QStringLiteral("-id"), window, QStringLiteral("_MOTIF_WM_HINTS")}))
            .contains(u'='),
        10000);
    // Only the part after the first '=' is scanned. For example "= 0x3, 0x22, 0x0" gives 3, 34 and
    // 0.
    for (const auto& match : numbers.globalMatch(property.section(u'=', 1)))
        hints_ << match.captured().toUInt(nullptr, 16);
    QVERIFY2(hints_.size() >= 3, qPrintable(property));
    qInfo("%s", qPrintable(property.trimmed()));
}

void TstAppWindowHints::cleanupTestCase()
{
    // The state is checked because the set-up may have stopped before either process was started.
    if (panel_.state() != QProcess::NotRunning) {
        panel_.terminate();
        panel_.waitForFinished(10000);
    }
    if (xserver_.state() != QProcess::NotRunning) {
        xserver_.terminate();
        xserver_.waitForFinished(10000);
    }
}

void TstAppWindowHints::windowManagerIsOfferedOnlyWhatTheWindowAllows_data()
{
    // The Motif function bits: 1 all, 2 resize, 4 move, 8 minimise, 16 maximise, 32 close.
    QTest::addColumn<quint32>("bit");
    QTest::addColumn<bool>("offered");
    // In the Motif convention this bit turns the others round, so that they name what is taken
    // away. The rows below hold their meaning only while it is clear.
    QTest::newRow("not every function") << quint32(1) << false;
    QTest::newRow("resize") << quint32(2) << true;
    QTest::newRow("no move") << quint32(4) << false;
    QTest::newRow("no minimise") << quint32(8) << false;
    QTest::newRow("no maximise") << quint32(16) << false;
    QTest::newRow("close") << quint32(32) << true;
}

void TstAppWindowHints::windowManagerIsOfferedOnlyWhatTheWindowAllows()
{
    QFETCH(quint32, bit);
    QFETCH(bool, offered);
    // The functions word counts only when the flags word says it is given.
    QVERIFY(hints_.value(0) & 1u);
    // With a functions word of 0x22, which is 32 + 2, the bits for resize and close are found and
    // 4, 8, 16 and 1 are not.
    QCOMPARE(bool(hints_.value(1) & bit), offered);
}

QTEST_GUILESS_MAIN(TstAppWindowHints)
#include "tst_app_window_hints.moc"
