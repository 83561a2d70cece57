// SPDX-License-Identifier: MIT
// The programs under fire, in figures: relay-mqtt on a stalled line flooded
// with commands, two bridges given one board id, and relayctl --wait-port
// stopped by each stop signal. Prints what it measures; asserts nothing.
#include "process_figures.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_listener.h"
#include "support/pty_pair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>

namespace {

// Puts the programs through three scenarios in turn, all on one broker and one temporary folder: a
// command flood on a blocked line, two bridges sharing a board id, and a waiting relayctl hit by
// signals. Each scenario starts its own processes and uses its own link names, and the two MQTT
// ones use separate board ids, so one's topics do not reach the other's listener. waitUntil polls
// a condition while keeping the event loop running and gives up silently at its deadline, so a
// scenario goes on and prints what it got. Only a failed setup changes the exit status.
void waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
}

// SigCgt is a hexadecimal mask in which signal n is bit n - 1: SIGTERM, 15, is bit 14, or 0x4000.
// A field that cannot be read or parsed counts as not caught, so a caller that polls simply tries
// again.
bool catches(qint64 pid, int signalNumber)
{
    bool ok = false;
    const qulonglong mask = bench::statusField(pid, "SigCgt").toULongLong(&ok, 16);
    return ok && ((mask >> (signalNumber - 1)) & 1U);
}

// Frames such as AA AA 01 AA AB hold no zero byte, so dropping zeros leaves them whole and flood
// can count them by dividing the length by five.
QByteArray framesOnly(QByteArray bytes)
{
    return bytes.replace(QByteArray(1, '\0'), QByteArray());
}

// The order makes the test: the bridge must be online before the line is blocked, and the line
// must stay blocked until all commands are out, or frames would leave during the flood and no
// backlog would build up.
void flood(const MosquittoBroker& broker, const QString& folder)
{
    constexpr int kCommands = 20000;
    PtyPair stalled;
    const QString link = folder + QStringLiteral("/stalled");
    QFile::link(stalled.devicePath(), link);
    MqttListener listener(broker.port());
    listener.start(QStringLiteral("relays/flood/#"));
    QProcess bridge;
    bridge.start(QStringLiteral(RELAY_MQTT_PATH),
                 {QStringLiteral("--port"), link, QStringLiteral("--broker"), broker.url(),
                  QStringLiteral("--board-id"), QStringLiteral("flood"),
                  QStringLiteral("--no-discovery")});
    listener.waitFor(QStringLiteral("relays/flood/availability"), "online");
    stalled.fillUntilBlocked();
    QElapsedTimer publishing;
    publishing.start();
    for (int i = 0; i < kCommands; ++i) {
        const int channel = i % 16 + 1;
        // Each round of 16 flips every channel: channel 1 gets OFF at i = 0 (0 + 1 is odd) and ON
        // at i = 16 (1 + 1 is even). Neighbouring channels get opposite commands.
        listener.client().publish(QStringLiteral("relays/flood/%1/set").arg(channel),
                                  (i / 16 + channel) % 2 == 0 ? "ON" : "OFF", 1, false);
        // Lets the event loop run after every 500 commands, 40 times in all.
        if (i % 500 == 499)
            QTest::qWait(1);
    }
    // The publishing time includes this wait, so it covers handing over the whole flood and not
    // just the calls to publish.
    waitUntil([&] { return listener.client().allPublished(); }, 60000);
    const qint64 publishMs = publishing.elapsed();
    // Gives the bridge time to take in the last commands while its line is still blocked.
    QTest::qWait(2000);
    QByteArray line = framesOnly(stalled.drain());
    // At the default 0.2 s a frame: ten seconds hold 50 frames of a backlog.
    const QDeadlineTimer window(10000);
    while (!window.hasExpired()) {
        QTest::qWait(50);
        line += framesOnly(stalled.readAvailable());
    }
    // Peak memory is read before the bridge is stopped, since its /proc entry goes away with the
    // process.
    std::printf("stalled-line flood: %d commands published in %lld ms; %lld frames on the line "
                "in the 10 s after the drain; relay-mqtt peak memory %s\n",
                kCommands, publishMs, static_cast<long long>(line.size() / 5),
                bench::statusField(bridge.processId(), "VmHWM").constData());
    bridge.terminate();
    bridge.waitForFinished(10000);
}

// Each bridge has a line of its own, so the board id is all they compete for. The older one must
// be online first; the clock then starts just before the newer one does.
void duplicateBoardId(const MosquittoBroker& broker, const QString& folder)
{
    PtyPair first;
    PtyPair second;
    const QString firstLink = folder + QStringLiteral("/first");
    const QString secondLink = folder + QStringLiteral("/second");
    QFile::link(first.devicePath(), firstLink);
    QFile::link(second.devicePath(), secondLink);
    MqttListener listener(broker.port());
    listener.start(QStringLiteral("relays/twin/#"));
    const auto arguments = [&](const QString& link) {
        return QStringList{QStringLiteral("--port"),        link,
                           QStringLiteral("--broker"),      broker.url(),
                           QStringLiteral("--board-id"),    QStringLiteral("twin"),
                           QStringLiteral("--no-discovery")};
    };
    QProcess older;
    older.start(QStringLiteral(RELAY_MQTT_PATH), arguments(firstLink));
    listener.waitFor(QStringLiteral("relays/twin/availability"), "online");
    QElapsedTimer settling;
    settling.start();
    QProcess newer;
    newer.start(QStringLiteral(RELAY_MQTT_PATH), arguments(secondLink));
    // If the older bridge is still there after 30 s, the line printed says that no bridge ended
    // and gives -1 as status.
    const bool olderEnded = older.waitForFinished(30000);
    const qint64 settledMs = settling.elapsed();
    // qWait keeps handling events, so an exit of the newer bridge in these 3 s shows in its state.
    QTest::qWait(3000);
    std::printf("duplicate board id: %s after %.2f s (status %d); the newer bridge %s 3 s later\n",
                olderEnded ? "the older bridge ended" : "no bridge ended",
                static_cast<double>(settledMs) / 1000.0, olderEnded ? older.exitCode() : -1,
                newer.state() == QProcess::Running ? "still runs" : "has ended");
    for (QProcess* bridge : {&older, &newer}) {
        bridge->terminate();
        bridge->waitForFinished(10000);
    }
}

// The port does not exist and the wait is set to an hour, so within a run it is the signal that
// should end relayctl. Every figure comes from a fresh process.
void waitPortSignals(const QString& folder)
{
    constexpr int kRuns = 5;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        QString figures;
        for (int run = 0; run < kRuns; ++run) {
            QProcess relayctl;
            relayctl.start(QStringLiteral(RELAYCTL_PATH),
                           {QStringLiteral("--port"), folder + QStringLiteral("/absent"),
                            QStringLiteral("--wait-port"), QStringLiteral("3600"),
                            QStringLiteral("on"), QStringLiteral("3")});
            relayctl.waitForStarted();
            // A signal sent before the handler is installed would kill the process by default, and
            // the figure would say nothing about how relayctl stops.
            waitUntil([&] { return catches(relayctl.processId(), signalNumber); }, 10000);
            QTest::qWait(100);
            QElapsedTimer sinceSignal;
            sinceSignal.start();
            ::kill(static_cast<pid_t>(relayctl.processId()), signalNumber);
            const bool ended = relayctl.waitForFinished(5000);
            figures += ended
                           ? QStringLiteral(" %1").arg(sinceSignal.nsecsElapsed() / 1e6, 0, 'f', 1)
                           : QStringLiteral(" >5000");
            // A run that outlasts 5 s is killed outright and collected, so it cannot linger into
            // the next one.
            if (!ended) {
                relayctl.kill();
                relayctl.waitForFinished();
            }
        }
        std::printf("relayctl --wait-port, %s to exit (ms):%s\n",
                    qPrintable(signalNumber == SIGINT    ? QStringLiteral("SIGINT")
                               : signalNumber == SIGTERM ? QStringLiteral("SIGTERM")
                                                         : QStringLiteral("SIGHUP")),
                    qPrintable(figures));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    MosquittoBroker broker;
    if (!folder.isValid() || !broker.start()) {
        std::fprintf(stderr, "bench_hold: %s\n", qPrintable(broker.errorString()));
        return 1;
    }
    flood(broker, folder.path());
    duplicateBoardId(broker, folder.path());
    waitPortSignals(folder.path());
    return 0;
}
