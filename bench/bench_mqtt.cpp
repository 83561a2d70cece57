// SPDX-License-Identifier: MIT
// relay-mqtt between a private mosquitto and a pseudo-terminal that plays the
// board: how long from a client's publish to the frame's first byte handed to
// the system, beside the broker's own round trip to a client and relayctl
// started as a process for the same switch; then the bridge's CPU while idle
// and its peak memory. Prints figures, asserts nothing.

#include "bench_support.h"
#include "board_end.h"
#include "process_figures.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_listener.h"
#include "support/pty_pair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kCommands = 200;
// Commands come this far apart, beyond the bridge's gap, so none waits for pacing.
constexpr int kSpacingMs = 120;
constexpr char kGap[] = "0.05";

void report(const char* what, const std::vector<double>& samples, int asked)
{
    std::printf("%-34s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu of %d arrived)\n", what,
                bench::quantile(samples, 0.5), bench::quantile(samples, 0.99),
                bench::quantile(samples, 1.0), samples.size(), asked);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;

    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "bench_mqtt: %s\n", qPrintable(broker.errorString()));
        return 1;
    }
    PtyPair board;
    QProcess bridge;
    bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bridge.start(QStringLiteral(RELAY_MQTT_PATH),
                 {QStringLiteral("--port"), board.devicePath(), QStringLiteral("--broker"),
                  broker.url(), QStringLiteral("--board-id"), QStringLiteral("bench"),
                  QStringLiteral("--gap"), QString::fromLatin1(kGap)});
    MqttListener client(broker.port());
    if (!client.start(QStringLiteral("relays/bench/availability")) ||
        !client.waitFor(QStringLiteral("relays/bench/availability"), "online")) {
        std::fprintf(stderr, "bench_mqtt: the bridge did not come online\n");
        return 1;
    }
    std::printf("relay-mqtt on %s, mosquitto on %s, gap %s s, %d commands %d ms apart\n",
                qPrintable(board.devicePath()), qPrintable(broker.url()), kGap, kCommands,
                kSpacingMs);

    // The first command pays once for what every later one finds ready (code and pages
    // touched for the first time in the bridge and the broker): shown, not counted.
    {
        QElapsedTimer start;
        start.start();
        client.client().publish(QStringLiteral("relays/bench/16/set"), "OFF", 0, false);
        std::printf("%-34s %7.2f ms (not counted)\n", "first command",
                    bench::firstByteAfter(board, start));
        QTest::qWait(kSpacingMs);
    }
    std::vector<double> bridgeSamples;
    for (int i = 0; i < kCommands; ++i) {
        const int channel = i % 16 + 1;
        QElapsedTimer start;
        start.start();
        client.client().publish(QStringLiteral("relays/bench/%1/set").arg(channel),
                                i % 2 ? "OFF" : "ON", 0, false);
        const double ms = bench::firstByteAfter(board, start);
        if (ms >= 0)
            bridgeSamples.push_back(ms);
        QTest::qWait(kSpacingMs);
    }
    report("publish -> first byte (relay-mqtt)", bridgeSamples, kCommands);

    // The broker's share on this machine: a publish to a topic the bench
    // itself subscribes to, waited for in the event loop as the bridge
    // waits: two hops through the broker and one wake-up, no serial line.
    MqttListener echo(broker.port());
    if (echo.start(QStringLiteral("bench/echo"))) {
        std::vector<double> echoSamples;
        // Round 0 is the first message on this connection: not counted, as above.
        for (int i = 0; i <= kCommands; ++i) {
            QEventLoop arrived;
            QObject::connect(&echo.client(), &mqtt::MosquittoClient::messageReceived, &arrived,
                             &QEventLoop::quit);
            QTimer::singleShot(5000, &arrived, &QEventLoop::quit);
            const qsizetype before = echo.messages().size();
            QElapsedTimer start;
            start.start();
            client.client().publish(QStringLiteral("bench/echo"), "ON", 0, false);
            arrived.exec();
            if (i > 0 && echo.messages().size() > before)
                echoSamples.push_back(static_cast<double>(start.nsecsElapsed()) / 1e6);
            QTest::qWait(kSpacingMs);
        }
        report("publish -> echo (mosquitto alone)", echoSamples, kCommands);
    }

    // relayctl needs the port the bridge holds.
    const qint64 pid = bridge.processId();
    const long long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long long before = bench::cpuTicks(pid);
    QElapsedTimer idle;
    idle.start();
    QTest::qWait(idleSeconds * 1000);
    const long long after = bench::cpuTicks(pid);
    const double idleShare =
        100.0 * double(after - before) / double(ticksPerSecond) / (double(idle.elapsed()) / 1000.0);
    std::printf("relay-mqtt idle CPU over %d s: %.3f %% of a core (%lld ticks at %lld/s)\n",
                idleSeconds, idleShare, after - before, ticksPerSecond);
    std::printf("relay-mqtt peak memory (VmHWM): %s, now (VmRSS): %s\n",
                bench::statusField(pid, "VmHWM").constData(),
                bench::statusField(pid, "VmRSS").constData());
    bridge.terminate();
    bridge.waitForFinished(10000);

    // Between two relayctl runs nobody holds the line open and the board's end
    // would see a hang-up, not bytes; hold it open here.
    const int holder = ::open(board.devicePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    const int relayctlRuns = kCommands;
    std::vector<double> relayctlSamples;
    for (int i = 0; i < relayctlRuns; ++i) {
        QProcess relayctl;
        relayctl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer start;
        start.start();
        relayctl.start(QStringLiteral(RELAYCTL_PATH),
                       {QStringLiteral("--port"), board.devicePath(),
                        i % 2 ? QStringLiteral("off") : QStringLiteral("on"),
                        QString::number(i % 16 + 1)});
        const double ms = bench::firstByteAfter(board, start);
        if (ms >= 0)
            relayctlSamples.push_back(ms);
        relayctl.waitForFinished(10000);
    }
    report("start -> first byte (relayctl on N)", relayctlSamples, relayctlRuns);
    if (holder >= 0)
        ::close(holder);
    return 0;
}
