// SPDX-License-Identifier: MIT
#include "sim/options.h"

#include <QCoreApplication>
#include <QTest>

using sim::Options;

namespace {

// Splits on spaces and puts the program name in front, where the parser expects it. Empty text
// gives the name alone. There is no quoting, so a value in the tables cannot contain a space.
QStringList commandLine(const QString& arguments)
{
    QStringList words = arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.prepend(QStringLiteral("relay-board-sim"));
    return words;
}

} // namespace

// Checks how the simulator reads its command line. optionsFromArguments() returns one of three
// things, options to run with, a usage error or information to print, and each has its own table
// of rows. needsWindowToolkit() is tested apart, as it looks at a raw line and only tells whether
// a window will be wanted.
class TstSimOptions : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void acceptedLineGivesOptions_data();
    void acceptedLineGivesOptions();
    void badLineIsRefused_data();
    void badLineIsRefused();
    void informationEndsTheLine_data();
    void informationEndsTheLine();
    void toolkitIsNeededOnlyForAWindow_data();
    void toolkitIsNeededOnlyForAWindow();
};

// The help and version texts are expected to carry this name and version, so both are set before
// any line is parsed.
void TstSimOptions::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("relay-board-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_VERSION));
}

void TstSimOptions::acceptedLineGivesOptions_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("listPorts");
    QTest::addColumn<bool>("headless");
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("restartAfterMs"); // -1: no replug
    QTest::addColumn<int>("awayMs");

    // With nothing given there is no replug, and the time away is still 1000 ms.
    QTest::newRow("nothing: a window, no link") << "" << false << false << "" << -1 << 1000;
    QTest::newRow("headless") << "--headless" << false << true << "" << -1 << 1000;
    QTest::newRow("link") << "--headless --link /tmp/board" << false << true << "/tmp/board" << -1
                          << 1000;
    QTest::newRow("link with =") << "--link=/tmp/b" << false << false << "/tmp/b" << -1 << 1000;
    // Seconds become whole milliseconds: 0.3 gives 300 and 0.5 gives 500.
    QTest::newRow("replug after a fraction")
        << "--restart-after 0.3 --away 0.5" << false << false << "" << 300 << 500;
    // Zero is a real value and must stay distinct from no replug at all, which the table writes as
    // -1.
    QTest::newRow("replug at once, back at once")
        << "--restart-after 0 --away 0" << false << false << "" << 0 << 0;
    // The upper limit is one day and is itself allowed; 86,400,000 ms still fits in an int.
    QTest::newRow("longest replug times")
        << "--restart-after 86400 --away 86400" << false << false << "" << 86'400'000 << 86'400'000;
    QTest::newRow("leading point") << "--restart-after .25" << false << false << "" << 250 << 1000;
    QTest::newRow("single dash spelling")
        << "-headless -link /tmp/x" << false << true << "/tmp/x" << -1 << 1000;
    QTest::newRow("list ports") << "--list-ports" << true << false << "" << -1 << 1000;
}

void TstSimOptions::acceptedLineGivesOptions()
{
    QFETCH(QString, arguments);
    QFETCH(bool, listPorts);
    QFETCH(bool, headless);
    QFETCH(QString, link);
    QFETCH(int, restartAfterMs);
    QFETCH(int, awayMs);

    const auto parsed = sim::optionsFromArguments(commandLine(arguments));
    // Looked at first so that a refused line fails with the parser's own message.
    if (const auto* error = std::get_if<cli::UsageError>(&parsed))
        QFAIL(qPrintable(error->message));
    const auto* options = std::get_if<Options>(&parsed);
    QVERIFY2(options, "the line ended with information");
    QCOMPARE(options->action == Options::Action::ListPorts, listPorts);
    // For a port listing only the action counts, so the remaining columns are not compared.
    if (listPorts)
        return;
    QCOMPARE(options->headless, headless);
    QCOMPARE(options->linkPath, link);
    QCOMPARE(options->restartAfter ? int(options->restartAfter->count()) : -1, restartAfterMs);
    QCOMPARE(int(options->away.count()), awayMs);
}

void TstSimOptions::badLineIsRefused_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("stray word") << "--headless now"
                                << "unexpected argument 'now'";
    QTest::newRow("unknown option") << "--fast"
                                    << "unknown option 'fast'";
    // Qt takes this option with its value as a separate word, so the form with an equals sign is
    // refused like any unknown option.
    QTest::newRow("toolkit spelling Qt does not take") << "-platform=offscreen"
                                                       << "unknown option 'platform'";
    QTest::newRow("option without its value") << "--headless --link"
                                              << "missing value after '--link'";
    QTest::newRow("empty link") << "--link="
                                << "--link needs a path, for example --link /tmp/relay-board";
    QTest::newRow("restart in words") << "--restart-after soon"
                                      << "bad --restart-after 'soon': give seconds from 0 to 86400";
    // The equals sign ties the value to its option, so -1 cannot be mistaken for an option.
    QTest::newRow("negative restart") << "--restart-after=-1"
                                      << "bad --restart-after '-1': give seconds from 0 to 86400";
    // Half a second past the limit is enough to be refused.
    QTest::newRow("restart past a day")
        << "--restart-after 86400.5"
        << "bad --restart-after '86400.5': give seconds from 0 to 86400";
    // 1e3 would be 1000 and within range; it is refused for the way it is written.
    QTest::newRow("away with an exponent") << "--away 1e3"
                                           << "bad --away '1e3': give seconds from 0 to 86400";
    QTest::newRow("away empty") << "--away="
                                << "bad --away '': give seconds from 0 to 86400";
}

void TstSimOptions::badLineIsRefused()
{
    QFETCH(QString, arguments);
    QFETCH(QString, message);

    const auto parsed = sim::optionsFromArguments(commandLine(arguments));
    // Null for both other outcomes, so a line that is accepted or that ends with information fails
    // here too.
    const auto* error = std::get_if<cli::UsageError>(&parsed);
    QVERIFY2(error, "the line was not refused");
    QCOMPARE(error->message, message);
}

void TstSimOptions::informationEndsTheLine_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("start");

    QTest::newRow("--help") << "--help"
                            << "Usage: relay-board-sim [options]";
    QTest::newRow("-h beside other options") << "--headless -h --away 3"
                                             << "Usage: relay-board-sim [options]";
    // Help comes before the bad value and wins, so the user gets the usage text and not an error
    // about 'never'.
    QTest::newRow("help before a bad value") << "--help --away never"
                                             << "Usage: relay-board-sim [options]";
    QTest::newRow("--version") << "--version"
                               << "relay-board-sim " RELAY_VERSION;
    QTest::newRow("-V") << "-V"
                        << "relay-board-sim " RELAY_VERSION;
}

void TstSimOptions::informationEndsTheLine()
{
    QFETCH(QString, arguments);
    QFETCH(QString, start);

    const auto parsed = sim::optionsFromArguments(commandLine(arguments));
    const auto* information = std::get_if<cli::Information>(&parsed);
    QVERIFY2(information, "the line did not end with information");
    // Only the beginning is compared, so the option list can change without touching these rows.
    QVERIFY2(information->text.startsWith(start), qPrintable(information->text));
}

void TstSimOptions::toolkitIsNeededOnlyForAWindow_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("needed");

    QTest::newRow("a window") << "" << true;
    QTest::newRow("a window with a replug") << "--link /tmp/b --restart-after 2" << true;
    // The toolkit's own options do not stand in the way of a window.
    QTest::newRow("toolkit options for a window") << "-platform offscreen -reverse" << true;
    QTest::newRow("headless") << "--headless --link /tmp/b" << false;
    QTest::newRow("list ports") << "--list-ports" << false;
    // The word after -platform is its value. It must be skipped, not taken for a stray word, for
    // --list-ports to be found.
    QTest::newRow("list ports after a toolkit option")
        << "-platform offscreen --list-ports" << false;
    QTest::newRow("help after a toolkit option") << "-style fusion --help" << false;
    QTest::newRow("version") << "-V" << false;
    // A mistake in the simulator's own options can be reported without a window, so the toolkit is
    // not needed even though --headless is absent.
    QTest::newRow("a bad value of its own") << "--away x" << false;
    QTest::newRow("a stray word") << "now" << false;
    // An unknown option cannot be judged here because the toolkit may accept it, so the answer is
    // yes. The stray word above is refused outright, since it is no option.
    QTest::newRow("an unknown word may be the toolkit's") << "-reverse" << true;
}

void TstSimOptions::toolkitIsNeededOnlyForAWindow()
{
    QFETCH(QString, arguments);
    QFETCH(bool, needed);

    QCOMPARE(sim::needsWindowToolkit(commandLine(arguments)), needed);
}

QTEST_GUILESS_MAIN(TstSimOptions)
#include "tst_sim_options.moc"
