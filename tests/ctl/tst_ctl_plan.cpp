// SPDX-License-Identifier: MIT
#include "ctl/plan.h"
#include "frame/byte_text.h"
#include "serial/port_names.h"

#include <QCoreApplication>
#include <QTest>

using ctl::Action;
using ctl::Plan;
using ctl::UsageError;

namespace {

// Checks how relayctl's command line becomes a plan, without starting the program itself. A row's
// text is split at blanks into words behind the program name and handed to ctl::planFromArguments,
// whose result is a Plan, a UsageError or information text. Accepted lines are judged by the
// plan's frames, times, device and notice, refused ones by a part of their message. Frames are
// compared as hex text, so a failing row shows readable bytes. Board names and rules come from a
// text constant, passed in through a reader that stands where a file would be read.
QStringList commandLine(const QString& arguments)
{
    QStringList words = arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.prepend(QStringLiteral("relayctl"));
    return words;
}

// The plan of an accepted line; a plan to list ports, which sends nothing,
// when the line was refused or ended with information.
Plan acceptedPlan(const QStringList& arguments, const QString& portVariable = {})
{
    const auto planned = ctl::planFromArguments(arguments, portVariable);
    // The result is a variant, so the plan is copied out before the local goes away. A refusal is
    // logged and not failed here, because a helper that returns a value cannot use QVERIFY; the
    // caller's comparison then fails with the reason already in the log.
    if (const auto* plan = std::get_if<Plan>(&planned))
        return *plan;
    if (const auto* error = std::get_if<UsageError>(&planned))
        qWarning("refused: %s", qPrintable(error->message));
    Plan nothing;
    // ListPorts marks the fallback. The callers that look at the action expect another one, so a
    // refused line cannot pass for an accepted one there.
    nothing.action = Action::ListPorts;
    return nothing;
}

QStringList frameLines(const Plan& plan)
{
    QStringList lines;
    for (const auto& bytes : plan.frames)
        lines << frame::frameText(bytes);
    return lines;
}

// The last byte is the channel XOR the command, as the two equal leading bytes cancel each other
// out. Channel 5 on gives 05 XOR AA = AF, and channel 16, written 10 in hex, gives 10 XOR AA = BA.
const QStringList kAllOn = {
    "AA AA 01 AA AB", "AA AA 02 AA A8", "AA AA 03 AA A9", "AA AA 04 AA AE",
    "AA AA 05 AA AF", "AA AA 06 AA AC", "AA AA 07 AA AD", "AA AA 08 AA A2",
    "AA AA 09 AA A3", "AA AA 0A AA A0", "AA AA 0B AA A1", "AA AA 0C AA A6",
    "AA AA 0D AA A7", "AA AA 0E AA A4", "AA AA 0F AA A5", "AA AA 10 AA BA",
};
// The same sixteen channels with command 55, for instance 10 XOR 55 = 45 for channel 16.
const QStringList kAllOff = {
    "AA AA 01 55 54", "AA AA 02 55 57", "AA AA 03 55 56", "AA AA 04 55 51",
    "AA AA 05 55 50", "AA AA 06 55 53", "AA AA 07 55 52", "AA AA 08 55 5D",
    "AA AA 09 55 5C", "AA AA 0A 55 5F", "AA AA 0B 55 5E", "AA AA 0C 55 59",
    "AA AA 0D 55 58", "AA AA 0E 55 5B", "AA AA 0F 55 5A", "AA AA 10 55 45",
};
// A board file read from this text in place of a file on disk.
const char kBoardFile[] = R"([[board]]
id = "greenhouse"
port = "/dev/ttyUSB7"
names = { 1 = "Fan", 5 = "Pump up", 6 = "Pump down" }
pulse = { 3 = "2s" }
interlock = [[5, 6], [7, 8]]
dead-time = "0.5s"

[[board]]
id = "cellar"
port = "/dev/ttyUSB8"
)";

ctl::BoardFileReader boardFileReader(const QByteArray& text = kBoardFile)
{
    return [text](const QString& path) { return config::boardsFromText(path, text); };
}

// Gives a port variable as well as the board file reader, so a line with --config is planned while
// another source for the port is present.
cli::Parsed<Plan> planWithBoardFile(const QString& arguments)
{
    return ctl::planFromArguments(commandLine(arguments), QStringLiteral("/dev/ttyUSB0"), {},
                                  nullptr, boardFileReader());
}

// The frames with the wait before each where the rules set one, and the
// pulses' OFFs marked.
QStringList timedLines(const Plan& plan)
{
    QStringList lines;
    for (std::size_t i = 0; i < plan.frames.size(); ++i) {
        QString line = frame::frameText(plan.frames[i]);
        // waits runs parallel to frames, and is empty when no rule sets a time. A wait equal to
        // the usual gap is left out of the text, so "after 500" appears only where a rule changed
        // the pause. The first frame's entry is skipped, as nothing precedes it.
        if (i > 0 && !plan.waits.empty() && plan.waits[i] != plan.gap)
            line += QStringLiteral(" after %1").arg(plan.waits[i].count());
        // pulseOffs maps the index of an OFF frame to the index of the ON it ends. With "pulse 7
        // 100ms" channel 8 goes off as frame 0 and channel 7 on as frame 1, so the OFF at index 2
        // reads "ends pulse 1".
        if (const auto on = plan.pulseOffs.find(i); on != plan.pulseOffs.end())
            line += QStringLiteral(" ends pulse %1").arg(on->second);
        lines << line;
    }
    return lines;
}

// A scan begins at address 00 and goes on through channel 16, which makes 17 frames. These two
// lists must stay below kAllOn and kAllOff: globals of one source file are constructed in the
// order they are written, and joining a list before its construction is undefined.
const QStringList kScanOff = QStringList{"AA AA 00 55 55"} + kAllOff;
const QStringList kScanOn = QStringList{"AA AA 00 AA AA"} + kAllOn;

} // namespace

// Qt Test runs the private slots as tests and calls a slot's _data partner first to fill its
// table. The test slot then runs once for each row, so a new case is usually just a new row.
class TstCtlPlan : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void acceptedLineGivesFrames_data();
    void acceptedLineGivesFrames();
    void timesAreRead_data();
    void timesAreRead();
    void badLineIsRefused_data();
    void badLineIsRefused();
    void portIsChosen_data();
    void portIsChosen();
    void informationOptionsNeedNoCommand_data();
    void informationOptionsNeedNoCommand();
    void listPortsNeedsNoCommand();
    void boardFileGivesPortNamesAndRules_data();
    void boardFileGivesPortNamesAndRules();
    void boardFileLineIsRefused_data();
    void boardFileLineIsRefused();
};

void TstCtlPlan::acceptedLineGivesFrames_data()
{
    QTest::addColumn<QString>("arguments");
    // The action travels as an int, a type QTest can store in a table and print on failure without
    // any registration.
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("frames");

    const int send = int(Action::Send);
    const int scan = int(Action::Scan);
    QTest::newRow("on 5") << "on 5" << send << QStringList{"AA AA 05 AA AF"};
    QTest::newRow("channel 16 is 10 hex") << "on 16" << send << QStringList{"AA AA 10 AA BA"};
    // 10 becomes 0A and 07 stays 7, so a leading zero does not switch to another number base.
    QTest::newRow("channels are decimal")
        << "off 10 07" << send << QStringList{"AA AA 0A 55 5F", "AA AA 07 55 52"};
    // Neither sorting nor removal of duplicates is allowed: a channel named twice gets two frames,
    // in the order typed.
    QTest::newRow("channels keep their order")
        << "on 12 3 3" << send << QStringList{"AA AA 0C AA A6", "AA AA 03 AA A9", "AA AA 03 AA A9"};
    QTest::newRow("options before the command")
        << "--gap 0 --dry-run off 1" << send << QStringList{"AA AA 01 55 54"};
    QTest::newRow("all on") << "all on" << send << kAllOn;
    QTest::newRow("all off") << "all off" << send << kAllOff;
    // The right check byte would be AF. Without --fix-check, send passes on the five bytes exactly
    // as typed, which lets a user try a deliberately wrong frame.
    QTest::newRow("send keeps a wrong check byte")
        << "send AA AA 05 AA 00" << send << QStringList{"AA AA 05 AA 00"};
    QTest::newRow("send takes lower case and one digit")
        << "send aa aa 5 aa af" << send << QStringList{"AA AA 05 AA AF"};
    QTest::newRow("send sends any command raw")
        << "send 01 02 03 12 FF" << send << QStringList{"01 02 03 12 FF"};
    // Only the fifth byte is replaced: 05 XOR 66 = 63.
    QTest::newRow("fix-check for 66")
        << "send AA AA 05 66 00 --fix-check" << send << QStringList{"AA AA 05 66 63"};
    QTest::newRow("fix-check for 55")
        << "send AA AA 0b 55 AF --fix-check" << send << QStringList{"AA AA 0B 55 5E"};
    QTest::newRow("scan sends off to 00-10") << "scan" << scan << kScanOff;
    QTest::newRow("scan with command AA") << "scan --command aa" << scan << kScanOn;
    QTest::newRow("a range") << "on 1-4" << send
                             << QStringList{"AA AA 01 AA AB", "AA AA 02 AA A8", "AA AA 03 AA A9",
                                            "AA AA 04 AA AE"};
    // The range expands in its place and the list keeps its order, so 3 comes after 9 and 10 and
    // is not moved to the front.
    QTest::newRow("a list with a range")
        << "off 9-10,3" << send
        << QStringList{"AA AA 09 55 5C", "AA AA 0A 55 5F", "AA AA 03 55 56"};
    QTest::newRow("a range of one") << "on 7-7" << send << QStringList{"AA AA 07 AA AD"};
    QTest::newRow("lists beside single channels")
        << "on 16 1,2" << send << QStringList{"AA AA 10 AA BA", "AA AA 01 AA AB", "AA AA 02 AA A8"};
    QTest::newRow("verbs in capitals") << "OFF 5" << send << QStringList{"AA AA 05 55 50"};
    QTest::newRow("verbs in mixed case") << "On 5" << send << QStringList{"AA AA 05 AA AF"};
    QTest::newRow("ALL ON") << "ALL ON" << send << kAllOn;
    QTest::newRow("all Off") << "all Off" << send << kAllOff;
    QTest::newRow("SCAN") << "SCAN" << scan << kScanOff;
    // The frame list is empty here by design, so the action is what tells this plan from the
    // fallback of a refused line.
    QTest::newRow("listen sends nothing")
        << "listen --seconds 2" << int(Action::Listen) << QStringList{};
}

void TstCtlPlan::acceptedLineGivesFrames()
{
    QFETCH(QString, arguments);
    QFETCH(int, action);
    QFETCH(QStringList, frames);

    const Plan plan = acceptedPlan(commandLine(arguments));
    QCOMPARE(int(plan.action), action);
    QCOMPARE(frameLines(plan), frames);
}

void TstCtlPlan::timesAreRead_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("gapMs");
    // The -1 columns stand for an absent optional, which keeps "no waiting" apart from a wait of
    // some length.
    QTest::addColumn<int>("replyWaitMs"); // -1: no waiting
    QTest::addColumn<int>("listenMs");    // -1: until stopped
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<bool>("verbose");

    // The usual gap of 200 ms is in the plan even for a single frame, and also for listen further
    // down, which sends none.
    QTest::newRow("defaults") << "on 1" << 200 << -1 << -1 << false << false;
    QTest::newRow("no gap") << "on 1 2 --gap 0" << 0 << -1 << -1 << false << false;
    QTest::newRow("fraction") << "on 1 --gap 1.5" << 1500 << -1 << -1 << false << false;
    // Seconds may be written without a digit before the point: .25 is 250 ms.
    QTest::newRow("leading point") << "on 1 --gap .25" << 250 << -1 << -1 << false << false;
    // 60 is the upper limit and still accepted; the refusal of 60.5 is tested among the bad lines.
    QTest::newRow("longest gap") << "on 1 --gap 60" << 60000 << -1 << -1 << false << false;
    QTest::newRow("scan gap") << "scan --gap 0.05" << 50 << -1 << -1 << false << false;
    QTest::newRow("wait for reply")
        << "send AA AA 01 AA AB --wait-reply 2" << 200 << 2000 << -1 << false << false;
    QTest::newRow("dry run") << "all off --dry-run" << 200 << -1 << -1 << true << false;
    QTest::newRow("listen until stopped") << "listen" << 200 << -1 << -1 << false << false;
    QTest::newRow("verbose") << "on 1 --verbose" << 200 << -1 << -1 << false << true;
    QTest::newRow("-v") << "-v all on" << 200 << -1 << -1 << false << true;
    QTest::newRow("listen for a while")
        << "listen --seconds 0.3" << 200 << -1 << 300 << false << false;
}

void TstCtlPlan::timesAreRead()
{
    QFETCH(QString, arguments);
    QFETCH(int, gapMs);
    QFETCH(int, replyWaitMs);
    QFETCH(int, listenMs);
    QFETCH(bool, dryRun);
    QFETCH(bool, verbose);

    const Plan plan = acceptedPlan(commandLine(arguments));
    // Without this check, a refused line would go on to have the fallback plan's own default times
    // compared with the row, and might match them.
    QVERIFY(plan.action != Action::ListPorts);
    QCOMPARE(plan.gap.count(), gapMs);
    QCOMPARE(plan.replyWait ? int(plan.replyWait->count()) : -1, replyWaitMs);
    QCOMPARE(plan.listenFor ? int(plan.listenFor->count()) : -1, listenMs);
    QCOMPARE(plan.dryRun, dryRun);
    QCOMPARE(plan.verbose, verbose);
}

void TstCtlPlan::badLineIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // The helper splits the line while the table is filled, so the test gets ready words. The
    // message is a fragment to be found anywhere in the error, which lets most rows leave out the
    // long hint.
    const auto row = [](const char* name, const QString& arguments, const QString& message) {
        QTest::newRow(name) << commandLine(arguments) << message;
    };
    // Empty parts are skipped in the split, so this leaves the program name alone.
    row("no command", "", "no command given");
    row("unknown command", "toggle 3", "unknown command 'toggle'");
    row("unknown command as typed", "Toggle 3", "unknown command 'Toggle'");
    row("unknown option", "on 3 --fast", "unknown option 'fast'");
    row("channel 0", "on 0", "bad channel '0': channels are 1 to 16, as 5, 1-4 or 1-4,7");
    row("channel 17", "off 17", "bad channel '17'");
    // Channels are decimal only, although send reads its bytes as hex.
    row("channel in hex", "on 0A", "bad channel '0A'");
    row("channel with a sign", "on +3", "bad channel '+3'");
    row("channel with a point", "on 3.0", "bad channel '3.0'");
    row("bad channel after good ones", "on 1 2 x", "bad channel 'x'");
    row("bad channel in a list", "on 1,x,3", "bad channel 'x'");
    // A place between two commas, or after the last one, counts as a channel with an empty name
    // and is refused, not skipped.
    row("empty place in a list", "on 1,,3", "bad channel ''");
    row("list ending in a comma", "on 1,", "bad channel ''");
    // One end inside 1 to 16 is not enough: the range is refused whole and quoted as typed, not
    // cut down to 15-16.
    row("range past 16", "on 15-17", "bad channel range '15-17'");
    row("range from 0", "off 0-3", "bad channel range '0-3'");
    row("range without its end", "on 3-", "bad channel range '3-'");
    row("range of ranges", "on 1-2-3", "bad channel range '1-2-3'");
    // Both ends are valid channels here, so the message explains the order instead of the limits.
    row("range backwards", "on 4-1",
        "bad channel range '4-1': write the lower channel first, as 1-4");
    // A leading dash makes this look like an option, so it gets a message of its own in place of
    // "unknown option".
    row("negative channel", "on -1", "-1 is not a channel: channels are 1 to 16");
    row("on without channel", "on", "on needs at least one channel");
    row("all without state", "all", "all takes one argument");
    row("all with channel", "all on 3", "all takes one argument");
    row("all toggle", "all toggle", "all takes one argument");
    row("send four bytes", "send AA AA 05 AA", "exactly five");
    row("send six bytes", "send AA AA 05 AA AF 00", "exactly five");
    row("send not hex", "send AA AA 05 AG AF", "bad byte 'AG'");
    row("send above FF", "send AA AA 05 100 AF", "bad byte '100'");
    // The value would fit in a byte, but a byte is one or two hex digits and no more.
    row("send padded past two digits", "send AA AA 005 AA AF", "bad byte '005'");
    row("send with 0x", "send 0xAA AA 05 AA AF", "bad byte '0xAA'");
    // The five bytes are well formed; it is the fourth, the command, for which --fix-check refuses
    // to work out a check byte.
    row("fix-check of unknown command", "send AA AA 05 12 00 --fix-check",
        "only for commands 55, AA and 66, not 12");
    row("scan unknown command", "scan --command 12", "must be 55, AA or 66");
    row("scan command not hex", "scan --command XY", "bad --command 'XY'");
    row("scan with arguments", "scan 3", "scan takes no arguments");
    row("listen with arguments", "listen 5", "listen takes no arguments");
    row("gap above 60", "on 1 --gap 60.5", "bad --gap '60.5': give seconds from 0 to 60");
    row("negative gap", "on 1 --gap -1", "bad --gap '-1'");
    row("gap in words", "on 1 --gap inf", "bad --gap 'inf'");
    // 1e1 would be 10 seconds and within the limits, so this row shows that the notation itself is
    // refused.
    row("gap with exponent", "on 1 --gap 1e1", "bad --gap '1e1'");
    row("gap without value", "on 1 --gap", "missing value after '--gap'");
    // Unlike the gap, a reply wait may not be zero; the smallest is one millisecond.
    row("zero reply wait", "on 1 --wait-reply 0",
        "bad --wait-reply '0': give seconds from 0.001 to 60");
    row("reply wait above 60", "on 1 --wait-reply 61", "bad --wait-reply '61'");
    row("zero listen time", "listen --seconds 0", "bad --seconds '0'");
    row("port wait above an hour", "on 1 --wait-port 3601",
        "bad --wait-port '3601': give seconds from 0 to 3600");
    row("port wait in words", "on 1 --wait-port soon", "bad --wait-port 'soon'");
    row("empty port", "on 1 --port=", "--port needs a device");
    // From here on the options are known and well formed but belong to other commands. They are
    // refused by name and not silently ignored.
    row("fix-check outside send", "on 1 --fix-check", "--fix-check does not apply to on");
    row("command outside scan", "off 1 --command AA", "--command does not apply to off");
    row("seconds outside listen", "all on --seconds 3", "--seconds does not apply to all");
    row("scan does not wait for a reply", "scan --wait-reply 1",
        "--wait-reply does not apply to scan");
    row("listen has no gap", "listen --gap 1", "--gap does not apply to listen");
    row("listen has nothing to dry-run", "listen --dry-run", "--dry-run does not apply to listen");
    row("listen sends no frame to tell", "listen -v", "--verbose does not apply to listen");
}

void TstCtlPlan::badLineIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    const auto planned = ctl::planFromArguments(arguments, QStringLiteral("/dev/nonexistent"));
    const auto* error = std::get_if<UsageError>(&planned);
    QVERIFY2(error, "the line was accepted");
    QVERIFY2(error->message.contains(message), qPrintable(error->message));
    // An error has to fit on one line, since relayctl's own tests expect a single line on standard
    // error.
    QVERIFY(!error->message.contains(QLatin1Char('\n')));
}

void TstCtlPlan::portIsChosen_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("portVariable");
    QTest::addColumn<QString>("device");

    // With neither option nor variable, the expected path comes from the same helper the serial
    // code offers, so the row holds whatever path that helper gives for port 1.
    QTest::newRow("port 1 by default") << "on 1" << QString() << serial::devicePathForPortNumber(1);
    QTest::newRow("RELAY_PORT") << "on 1"
                                << "/dev/ttyUSB3"
                                << "/dev/ttyUSB3";
    QTest::newRow("--port wins over RELAY_PORT") << "on 1 --port /dev/pts/9"
                                                 << "/dev/ttyUSB3"
                                                 << "/dev/pts/9";
    QTest::newRow("-p") << "scan -p /dev/ttyACM0" << QString() << "/dev/ttyACM0";
}

void TstCtlPlan::portIsChosen()
{
    QFETCH(QString, arguments);
    QFETCH(QString, portVariable);
    QFETCH(QString, device);

    QCOMPARE(acceptedPlan(commandLine(arguments), portVariable).device, device);
}

void TstCtlPlan::informationOptionsNeedNoCommand_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("text");

    QTest::newRow("help") << "--help"
                          << "all on|off";
    // Channel 99 alone would be refused. Asking for help must win over the bad channel, so that
    // help is available on a half-written line.
    QTest::newRow("-h before a bad channel") << "on 99 -h"
                                             << "Usage:";
    QTest::newRow("version") << "--version" << QStringLiteral("relayctl " RELAY_VERSION);
    QTest::newRow("-V beside a command") << "on 3 -V" << QStringLiteral("relayctl " RELAY_VERSION);
}

void TstCtlPlan::informationOptionsNeedNoCommand()
{
    QFETCH(QString, arguments);
    QFETCH(QString, text);

    // Name and version are set before the line is planned, to the same values that the version
    // rows expect in the text.
    QCoreApplication::setApplicationName(QStringLiteral("relayctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_VERSION));
    const auto planned = ctl::planFromArguments(commandLine(arguments), QString());
    const auto* information = std::get_if<cli::Information>(&planned);
    QVERIFY2(information, "the line did not end with information");
    QVERIFY2(information->text.contains(text), qPrintable(information->text));
}

void TstCtlPlan::listPortsNeedsNoCommand()
{
    const auto planned =
        ctl::planFromArguments(commandLine(QStringLiteral("--list-ports")), QString());
    // acceptedPlan would be no use here: it returns a ListPorts plan for refused lines too, so the
    // variant is examined directly.
    const auto* plan = std::get_if<Plan>(&planned);
    QVERIFY2(plan, "the line gave no plan");
    QCOMPARE(int(plan->action), int(Action::ListPorts));
    QVERIFY(plan->frames.empty());
}

void TstCtlPlan::boardFileGivesPortNamesAndRules_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QString>("notice");

    const QString greenhouse = QStringLiteral("--config boards.toml --board greenhouse ");
    // The board calls the channel "Fan", so this row also shows that names match without regard to
    // case.
    QTest::newRow("a name for a channel") << greenhouse + "on fan"
                                          << "/dev/ttyUSB7" << QStringList{"AA AA 01 AA AB"} << "";
    // Channels 5 and 6 form a group, so 5 is switched off although nobody named it, and the dead
    // time of 0.5 s gives the 500 ms wait.
    QTest::newRow("ON in a group: the other goes off first, the ON after the dead time")
        << greenhouse + "on 6"
        << "/dev/ttyUSB7" << QStringList{"AA AA 05 55 50", "AA AA 06 AA AC after 500"} << "";
    QTest::newRow("a pulsed channel goes off after its time")
        << greenhouse + "on 3"
        << "/dev/ttyUSB7" << QStringList{"AA AA 03 AA A9", "AA AA 03 55 56 after 2000 ends pulse 0"}
        << "";
    QTest::newRow("pulse of any channel, by name, in seconds")
        << greenhouse + "pulse Fan 1.5"
        << "/dev/ttyUSB7" << QStringList{"AA AA 01 AA AB", "AA AA 01 55 54 after 1500 ends pulse 0"}
        << "";
    // 7 shares a group with 8, hence the OFF of 8 and the 500 ms. The 100 ms pulse is shorter than
    // the usual gap of 200 ms, so its OFF waits just that gap and carries no "after".
    QTest::newRow("pulse with a unit, in a group")
        << greenhouse + "pulse 7 100ms"
        << "/dev/ttyUSB7"
        << QStringList{"AA AA 08 55 5D", "AA AA 07 AA AD after 500", "AA AA 07 55 52 ends pulse 1"}
        << "";
    // With a gap of 1 s, the ON of channel 3 goes out at 2 s and that of channel 4 at 3 s, so the
    // OFF ending the 2 s pulse fits at 4 s, between other channels. The 500 ms dead time is
    // covered by the gap, so no wait is marked.
    QTest::newRow("all on: the lowest of each group, said")
        << greenhouse + "all on --gap 1"
        << "/dev/ttyUSB7"
        << QStringList{"AA AA 01 AA AB",
                       "AA AA 02 AA A8",
                       "AA AA 03 AA A9",
                       "AA AA 04 AA AE",
                       "AA AA 03 55 56 ends pulse 2",
                       "AA AA 06 55 53",
                       "AA AA 05 AA AF",
                       "AA AA 08 55 5D",
                       "AA AA 07 AA AD",
                       "AA AA 09 AA A3",
                       "AA AA 0A AA A0",
                       "AA AA 0B AA A1",
                       "AA AA 0C AA A6",
                       "AA AA 0D AA A7",
                       "AA AA 0E AA A4",
                       "AA AA 0F AA A5",
                       "AA AA 10 AA BA"}
        << "interlocks keep channels 6 and 8 off";
    QTest::newRow("off is off") << greenhouse + "off Pump~up"
                                << "/dev/ttyUSB7" << QStringList{"AA AA 05 55 50"} << "";
    // Channels 5 and 6 are interlocked on the greenhouse board only; here both go on together,
    // which shows that rules stay with their board.
    QTest::newRow("the other board, without rules")
        << "--config boards.toml --board cellar on 5 6"
        << "/dev/ttyUSB8" << QStringList{"AA AA 05 AA AF", "AA AA 06 AA AC"} << "";
    QTest::newRow("pulse without a board file")
        << "pulse 2 0.1 --port /dev/ttyUSB2"
        << "/dev/ttyUSB2" << QStringList{"AA AA 02 AA A8", "AA AA 02 55 57 ends pulse 0"} << "";
}

void TstCtlPlan::boardFileGivesPortNamesAndRules()
{
    QFETCH(QString, arguments);
    QFETCH(QString, device);
    QFETCH(QStringList, frames);
    QFETCH(QString, notice);

    // "Pump~up" stands for one word with a blank in it.
    QStringList words = commandLine(arguments);
    // The blank is put back after the split, because commandLine would otherwise cut the name in
    // two.
    for (QString& word : words)
        word.replace(u'~', u' ');
    // planWithBoardFile splits the line itself and leaves no chance to put blanks back, so the
    // call is written out. No row expects /dev/ttyUSB0: the port from --config or --port has to
    // win over the variable.
    const auto planned = ctl::planFromArguments(words, QStringLiteral("/dev/ttyUSB0"), {}, nullptr,
                                                boardFileReader());
    if (const auto* error = std::get_if<UsageError>(&planned))
        QFAIL(qPrintable(error->message));
    // std::get throws if the line ended with information instead of a plan; a refusal has already
    // left the test through QFAIL.
    const Plan& plan = std::get<Plan>(planned);
    QCOMPARE(plan.device, device);
    QCOMPARE(timedLines(plan), frames);
    QCOMPARE(plan.notice, notice);
}

void TstCtlPlan::boardFileLineIsRefused_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("two boards, none chosen")
        << "--config boards.toml on 1"
        << "boards.toml describes several boards: choose one with --board (greenhouse, cellar)";
    QTest::newRow("a board the file does not describe")
        << "--config boards.toml --board attic on 1"
        << "bad --board 'attic': boards.toml describes greenhouse, cellar";
    QTest::newRow("--board without --config")
        << "--board greenhouse on 1"
        << "--board needs --config, the file that describes it";
    QTest::newRow("--config beside --port")
        << "--config boards.toml --board cellar --port /dev/ttyUSB1 on 1"
        << "--config and --port cannot be used together";
    // The range expands to both channels of one group. Unlike "all on", which picks the lowest and
    // says so, channels named by the user are refused.
    QTest::newRow("two channels of a group on")
        << "--config boards.toml --board greenhouse on 5-6"
        << "channels 5 and 6 are interlocked: switch on one of them";
    QTest::newRow("a name the board does not have")
        << "--config boards.toml --board greenhouse on Pmp"
        << "bad channel 'Pmp': channels are 1 to 16, as 5, 1-4 or 1-4,7, or a name of the board: "
           "Fan, Pump up, Pump down";
    // Raw frames are checked against the interlocks as well. Nothing earlier in the plan switched
    // channel 6 off, so its state counts as unknown and the ON is refused.
    QTest::newRow("a raw ON into a group whose state is not known")
        << "--config boards.toml --board greenhouse send AA AA 05 AA AF"
        << "raw frame AA AA 05 AA AF would switch channel 5 on while interlocked channel 6 is "
           "on or not known";
    QTest::newRow("pulse without time")
        << "pulse 3 --port /dev/ttyUSB1"
        << "pulse takes a channel and a time, for example: pulse 3 2";
    QTest::newRow("pulse of a range") << "pulse 3-4 2 --port /dev/ttyUSB1"
                                      << "pulse takes one channel, not 3-4";
    QTest::newRow("pulse too short")
        << "pulse 3 0.05 --port /dev/ttyUSB1"
        << "bad pulse time '0.05': give seconds from 0.1 to 86400, or a time such as 500ms, 2min "
           "or 1h";
    // The limit of 86400 seconds is 24 hours, and 25h would be 90000.
    QTest::newRow("pulse over a day") << "pulse 3 25h --port /dev/ttyUSB1"
                                      << "bad pulse time '25h'";
}

void TstCtlPlan::boardFileLineIsRefused()
{
    QFETCH(QString, arguments);
    QFETCH(QString, message);

    const auto planned = planWithBoardFile(arguments);
    const auto* error = std::get_if<UsageError>(&planned);
    QVERIFY2(error, "the line was accepted");
    // The message must begin with the row's text, so a row may stop early, as the one for 25h
    // does, but may not start in the middle.
    QVERIFY2(error->message.startsWith(message), qPrintable(error->message));
}

// Builds a main with a QCoreApplication and no GUI. The moc file is included below because the
// Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_GUILESS_MAIN(TstCtlPlan)
#include "tst_ctl_plan.moc"
