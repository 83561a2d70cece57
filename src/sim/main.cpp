// SPDX-License-Identifier: MIT
#include "cli/program_options.h"
#include "cli/seconds.h"
#include "language/language.h"
#include "os/display_guard.h"
#include "os/stop_signals.h"
#include "sim/board_window.h"
#include "sim/log_output.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kLongestWait = std::chrono::hours(24);

// A number of seconds for --restart-after and --away: a plain decimal
// number, at most a day; nothing for anything else.
std::optional<std::chrono::milliseconds> secondsOption(const QString& text)
{
    const auto seconds = cli::secondsValue(text);
    if (!seconds || *seconds > kLongestWait)
        return std::nullopt;
    return seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("relay-board-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_VERSION));

    // Decide on a window before Qt looks for a display, so that --headless
    // and --help work where there is none.
    bool windowless = false;
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"--headless", "--help", "-h", "--version", "-v"})
            windowless = windowless || qstrcmp(argv[i], option) == 0;
    }
    // With a window, the application object takes the toolkit's own options out of argv.
    std::unique_ptr<QCoreApplication> app;
    if (windowless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        const os::DisplayGuard guard(QStringLiteral("relay-board-sim"));
        app = std::make_unique<QApplication>(argc, argv);
    }
    // Ties the window to its menu entry, whose icon the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("relay-board-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated 16-channel relay board on a pseudo-terminal.\n"
                       "The first line of output is the device to open, at %1. Frames are AA AA "
                       "channel command check: command AA switches a relay on, 55 "
                       "off, 66 changes nothing; the check byte is channel XOR command.\n"
                       "This simulator answers every valid frame for channels 1 to 16 by sending "
                       "the same five "
                       "bytes back, so the panel can see which channels answer; frames it refuses "
                       "and channels "
                       "outside 1 to 16 get no answer.")
            .arg(QLatin1String(cli::kBoardLineText)));
    cli::prepareParser(parser);
    const QCommandLineOption headlessOption(
        QStringLiteral("headless"),
        QStringLiteral("Run without a window; log each frame to standard output."));
    const QCommandLineOption linkOption(
        QStringLiteral("link"),
        QStringLiteral("Keep a symbolic link at PATH pointing at the current pseudo-terminal, "
                       "like the stable /dev/serial/by-id name of a USB adapter."),
        QStringLiteral("PATH"));
    const QCommandLineOption restartOption(
        QStringLiteral("restart-after"),
        QStringLiteral("Play a replug once, SECONDS after start: close the pseudo-terminal, "
                       "remove the link, and open a new pseudo-terminal behind the link after "
                       "the --away time."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption awayOption(
        QStringLiteral("away"),
        QStringLiteral("How long a replug leaves the board unplugged (default 1 second)."),
        QStringLiteral("SECONDS"), QStringLiteral("1"));
    parser.addOption(headlessOption);
    parser.addOption(linkOption);
    parser.addOption(restartOption);
    parser.addOption(awayOption);
    if (!parser.parse(QCoreApplication::arguments()))
        return cli::reportUsageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        cli::printLine(stdout, cli::helpText(parser));
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        cli::printLine(stdout, cli::versionText());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return cli::reportUsageError(QStringLiteral("Unexpected argument '%1'.")
                                         .arg(parser.positionalArguments().constFirst()));
    const bool headless = parser.isSet(headlessOption);
    // The window speaks the system's language; the headless log stays English
    // for the scripts that read it.
    std::unique_ptr<language::Translations> translations;
    if (!headless) {
        translations = std::make_unique<language::Translations>(language::systemLanguage());
        translations->install();
    }
    std::optional<std::chrono::milliseconds> restartAfter;
    if (parser.isSet(restartOption)) {
        restartAfter = secondsOption(parser.value(restartOption));
        if (!restartAfter)
            return cli::reportUsageError(
                QStringLiteral("bad --restart-after \"%1\": give seconds, 0 or more")
                    .arg(parser.value(restartOption)));
    }
    const auto away = secondsOption(parser.value(awayOption));
    if (!away)
        return cli::reportUsageError(QStringLiteral("bad --away \"%1\": give seconds, 0 or more")
                                         .arg(parser.value(awayOption)));
    if (parser.isSet(linkOption) && parser.value(linkOption).isEmpty())
        return cli::reportUsageError(QStringLiteral("--link needs a path"));

    // Stopped by a signal, the board closes its pseudo-terminal and ends with status 0.
    os::StopSignals stopSignals;
    QObject::connect(&stopSignals, &os::StopSignals::stopRequested, app.get(),
                     &QCoreApplication::quit);
    sim::Simulator simulator;
    simulator.setLinkPath(parser.value(linkOption));
    if (!simulator.start()) {
        std::fprintf(stderr, "relay-board-sim: %s\n", qPrintable(simulator.errorString()));
        return 1;
    }
    cli::printLine(stdout, simulator.devicePath());

    std::unique_ptr<sim::BoardWindow> window;
    std::unique_ptr<sim::LogOutput> log;
    if (headless) {
        log = std::make_unique<sim::LogOutput>(STDOUT_FILENO);
        QObject::connect(&simulator, &sim::Simulator::logged, log.get(),
                         &sim::LogOutput::writeLine);
    } else {
        window = std::make_unique<sim::BoardWindow>();
        window->showDevicePath(simulator.devicePath());
        if (const auto line = simulator.lastLineSeen())
            window->showLine(*line);
        QObject::connect(&simulator, &sim::Simulator::logged, window.get(),
                         &sim::BoardWindow::appendLog);
        QObject::connect(&simulator, &sim::Simulator::lineSeenChanged, window.get(),
                         &sim::BoardWindow::showLine);
        QObject::connect(&simulator, &sim::Simulator::relaysChanged, window.get(),
                         [&] { window->showRelays(simulator.board().relays()); });
        QObject::connect(&simulator, &sim::Simulator::devicePathChanged, window.get(),
                         &sim::BoardWindow::showDevicePath);
        window->show();
    }
    if (restartAfter)
        QTimer::singleShot(*restartAfter, &simulator, [&] { simulator.replug(*away); });
    return app->exec();
}
