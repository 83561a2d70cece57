// SPDX-License-Identifier: MIT
// One relay-mqtt serving every board of a board file: its memory (resident and
// proportional share) and its CPU while idle with 1, 16 and 100 simulated boards,
// beside 16 boards served by a relay-mqtt each; then how late a pulse's OFF reaches the line,
// against the ON's arrival plus the pulse's time. Prints figures, asserts nothing.
//
//   bench_mqtt_boards [IDLE_SECONDS] [PULSES]     (default 30 s and 200 pulses)

#include "bench_support.h"
#include "board_end.h"
#include "process_figures.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_listener.h"
#include "support/pty_pair.h"
#include "support/simulated_board.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Compares the cost of one bridge serving many boards with that of one bridge per board, then
// times pulses. main starts 100 simulated boards once and points the bridges at them in turn: a
// single one for the first 1, 16 and 100 boards, then 16 at once with a board each. Since these
// rounds share the ports, each stops its bridges before the next begins. One listener, subscribed
// before any bridge starts, hears the availability of every round, and each round has its own
// topic prefix to keep them apart. The pulses run last, on a pseudo-terminal the benchmark reads
// itself.
constexpr int kPulseMs = 300;
// Bounds both coming online and shutting down. The waits return as soon as they succeed, so a
// generous limit costs time only on failure.
constexpr int kTimeoutMs = 120000;

// A board file for the broker and these boards, each "bN" on its port.
QString writeBoardFile(const QTemporaryDir& dir, const QString& brokerUrl, const QString& prefix,
                       const QStringList& ports, const QByteArray& boardLines = {})
{
    QByteArray text = "[broker]\nurl = \"" + brokerUrl.toUtf8() + "\"\ntopic-prefix = \"" +
                      prefix.toUtf8() + "\"\n";
    // Index 0 becomes "b1", the numbering waitOnline expects. boardLines goes unchanged into every
    // board's table, so it has to be complete lines ending in a newline.
    for (int i = 0; i < ports.size(); ++i)
        text += "\n[[board]]\nid = \"b" + QByteArray::number(i + 1) + "\"\nport = \"" +
                ports[i].toUtf8() + "\"\n" + boardLines;
    const QString path = dir.filePath(prefix + QStringLiteral(".toml"));
    QFile file(path);
    // A file that cannot be opened or is written only in part gives an empty path instead of a
    // name.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    // The file is closed as the function returns, so its text is written out before the caller
    // starts a bridge on it.
    return path;
}

// Returns without waiting for the bridge to be ready; callers follow it with waitOnline. The
// caller owns the process and has to stop it.
void startBridge(QProcess& bridge, const QString& file)
{
    bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bridge.start(QStringLiteral(RELAY_MQTT_PATH), {QStringLiteral("--config"), file});
}

// Looks through everything received on each board's topic, not just the latest message, so a board
// that was online once counts. A prefix must therefore not be used twice: messages from an earlier
// round would pass for the new bridge's.
bool waitOnline(MqttListener& client, const QString& prefix, int boards)
{
    const auto online = [&] {
        for (int i = 1; i <= boards; ++i)
            if (!client.payloads(QStringLiteral("%1/b%2/availability").arg(prefix).arg(i))
                     .contains("online"))
                return false;
        return true;
    };
    return QTest::qWaitFor(online, kTimeoutMs);
}

// Memory and idle CPU of one bridge serving the first `boards` simulated boards.
void measureBoards(MosquittoBroker& broker, MqttListener& client, const QTemporaryDir& dir,
                   const QStringList& ports, int boards, int idleSeconds)
{
    const QString prefix = QStringLiteral("n%1").arg(boards);
    QProcess bridge;
    QElapsedTimer startUp;
    // Started before the board file is written, so the time to online also covers writing it and
    // launching the process.
    startUp.start();
    startBridge(bridge, writeBoardFile(dir, broker.url(), prefix, ports.mid(0, boards)));
    // Leaving early is enough to end the bridge, as QProcess kills a process still running when it
    // is destroyed.
    if (!waitOnline(client, prefix, boards)) {
        std::printf("%3d boards: not all online after %d s\n", boards, kTimeoutMs / 1000);
        return;
    }
    const double onlineSeconds = double(startUp.elapsed()) / 1000.0;
    // Idle from here on: the retained states and discovery messages have gone out.
    QTest::qWait(2000);
    const qint64 pid = bridge.processId();
    const long long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long long before = bench::cpuTicks(pid);
    QElapsedTimer idle;
    idle.start();
    QTest::qWait(idleSeconds * 1000);
    const long long ticks = bench::cpuTicks(pid) - before;
    // CPU seconds over wall seconds, in percent: 30 ticks at 100 per second over 30 s give 1 %.
    // The measured time is used rather than idleSeconds, because the wait may run over.
    const double idleShare =
        100.0 * double(ticks) / double(ticksPerSecond) / (double(idle.elapsed()) / 1000.0);
    std::printf("%3d boards: all online after %5.2f s; RSS %6lld kB (peak %6lld kB), "
                "PSS %6lld kB, %3s threads; idle CPU over %d s %.3f %% of a core (%lld "
                "ticks)\n",
                boards, onlineSeconds, bench::statusKilobytes(pid, "VmRSS"),
                bench::statusKilobytes(pid, "VmHWM"), bench::pssKilobytes(pid),
                bench::statusField(pid, "Threads").constData(), idleSeconds, idleShare, ticks);
    // Shows each row as soon as it is measured, even when the output goes to a pipe or a file.
    std::fflush(stdout);
    bridge.terminate();
    // The next round opens the same ports, so this bridge has to be gone first.
    bridge.waitForFinished(kTimeoutMs);
}

// The same boards as today's alternative: one relay-mqtt per board, their memory summed.
void measureOneProcessEach(MosquittoBroker& broker, MqttListener& client, const QStringList& ports,
                           int boards)
{
    // Prefix and ids give topics of the same form as the board files do, so waitOnline serves both
    // ways of running.
    const QString prefix = QStringLiteral("each%1").arg(boards);
    // QProcess can be neither copied nor moved, so the vector holds pointers and can grow.
    std::vector<std::unique_ptr<QProcess>> bridges;
    for (int i = 0; i < boards; ++i) {
        auto& bridge = bridges.emplace_back(std::make_unique<QProcess>());
        bridge->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bridge->start(QStringLiteral(RELAY_MQTT_PATH),
                      {QStringLiteral("--port"), ports[i], QStringLiteral("--broker"), broker.url(),
                       QStringLiteral("--topic-prefix"), prefix, QStringLiteral("--board-id"),
                       QStringLiteral("b%1").arg(i + 1)});
    }
    if (!waitOnline(client, prefix, boards)) {
        std::printf("%3d boards, one relay-mqtt each: not all online\n", boards);
        return;
    }
    // RSS counts a shared page in full for every process, while PSS divides it among them. A page
    // shared by all 16 bridges adds 16 pages to the RSS sum but one to the PSS sum.
    long long rss = 0;
    long long pss = 0;
    // All the bridges must still be running here: once some have ended, the rest carry a larger
    // share of the common pages and the PSS sum no longer fits the set.
    for (const auto& bridge : bridges) {
        rss += bench::statusKilobytes(bridge->processId(), "VmRSS");
        pss += bench::pssKilobytes(bridge->processId());
    }
    std::printf("%3d boards, one relay-mqtt each (as before board files): RSS %lld kB and PSS "
                "%lld kB summed\n",
                boards, rss, pss);
    std::fflush(stdout);
    // All are asked to stop before any is waited for, so the shutdowns overlap.
    for (auto& bridge : bridges)
        bridge->terminate();
    for (auto& bridge : bridges)
        bridge->waitForFinished(kTimeoutMs);
}

// How late each pulse's OFF reaches the line: its arrival minus the ON's arrival
// minus the pulse's time, on the benchmark's clock at the board's end.
void measurePulses(MosquittoBroker& broker, MqttListener& client, const QTemporaryDir& dir,
                   int pulses)
{
    PtyPair board;
    QProcess bridge;
    const QString prefix = QStringLiteral("pulse");
    // The extra lines give relay 1 a pulse of 300 ms and the board a gap of 0.05 s, well below the
    // pulse, so the gap after the ON has passed by the time the OFF is due.
    startBridge(bridge, writeBoardFile(dir, broker.url(), prefix, {board.devicePath()},
                                       "pulse = { 1 = \"" + QByteArray::number(kPulseMs) +
                                           "ms\" }\ngap = \"0.05s\"\n"));
    if (!waitOnline(client, prefix, 1)) {
        std::printf("pulses: the bridge did not come online\n");
        return;
    }
    // Relay 1's ON and OFF frames. Comparing all five bytes also catches a frame for the wrong
    // relay or one out of turn.
    const QByteArray on = QByteArray::fromHex("AAAA01AAAB");
    const QByteArray off = QByteArray::fromHex("AAAA015554");
    std::vector<double> lateness;
    int strays = 0;
    for (int i = 0; i < pulses; ++i) {
        // One clock covers both frames of a pulse. Only the difference between the arrivals
        // counts, so the time the command takes through the broker drops out.
        QElapsedTimer clock;
        clock.start();
        client.client().publish(prefix + QStringLiteral("/b1/1/set"), "ON", 0, false);
        QByteArray frame;
        const double onAt = bench::firstByteAfter(board, clock, &frame);
        if (onAt < 0 || frame != on) {
            ++strays;
            continue;
        }
        // Allows the pulse itself and 5 s more, 5300 ms, before the OFF counts as missing.
        const double offAt = bench::firstByteAfter(board, clock, &frame, kPulseMs + 5000);
        if (offAt < 0 || frame != off) {
            ++strays;
            continue;
        }
        // ON at 2.1 ms and OFF at 302.9 ms give 0.8 ms. An OFF that comes early gives a negative
        // value, which the printed minimum would show.
        lateness.push_back(offAt - onAt - kPulseMs);
        // The broker's acknowledgements, and the gap after the OFF.
        QTest::qWait(60);
    }
    std::printf("pulse of %d ms, OFF on the line after ON + pulse, over %zu pulses: p50 %.2f "
                "ms, p99 %.2f ms, max %.2f ms, min %.2f ms (%d not seen as ON then OFF)\n",
                kPulseMs, lateness.size(), bench::quantile(lateness, 0.5),
                bench::quantile(lateness, 0.99), bench::quantile(lateness, 1.0),
                bench::quantile(lateness, 0.0), strays);
    bridge.terminate();
    bridge.waitForFinished(kTimeoutMs);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number reads as 0, and 0 pulses skips the pulse loop.
    const int idleSeconds = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    const int pulses = argc > 2 ? QByteArray(argv[2]).toInt() : 200;

    // Other work on the machine shifts CPU and timing figures, so the load is printed beside them.
    // Without the file the run simply goes on.
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average at start: %s", load.readAll().constData());
    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "bench_mqtt_boards: %s\n", qPrintable(broker.errorString()));
        return 1;
    }
    MqttListener client(broker.port());
    QTemporaryDir dir;
    // Each + matches exactly one topic level, so this covers n16/b3/availability and
    // pulse/b1/availability alike.
    if (!client.start(QStringLiteral("+/+/availability")) || !dir.isValid()) {
        std::fprintf(stderr, "bench_mqtt_boards: cannot subscribe or make a folder\n");
        return 1;
    }

    // The largest count has to stay last, because back() decides how many simulators are started
    // and the smaller rounds use the first of them.
    const std::vector<int> counts{1, 16, 100};
    std::vector<std::unique_ptr<SimulatedBoard>> sims;
    QStringList ports;
    for (int i = 0; i < counts.back(); ++i) {
        ports << dir.filePath(QStringLiteral("board%1").arg(i + 1));
        auto& sim = sims.emplace_back(std::make_unique<SimulatedBoard>());
        // The bridges are given these paths later, so every simulator is started before the first
        // round.
        if (!sim->start({QStringLiteral("--link"), ports.back()})) {
            std::fprintf(stderr, "bench_mqtt_boards: simulated board %d did not start: %s\n", i + 1,
                         qPrintable(sim->errorString()));
            return 1;
        }
    }
    std::printf("%zu simulated boards, one relay-mqtt --config for the first 1, 16 and 100 "
                "(discovery on, mosquitto on %s)\n",
                sims.size(), qPrintable(broker.url()));
    for (const int boards : counts)
        measureBoards(broker, client, dir, ports, boards, idleSeconds);
    // 16 is also one of the counts above, so the two rows can be compared directly.
    measureOneProcessEach(broker, client, ports, 16);
    // The simulators have no part in the pulses; dropping them first keeps them from competing for
    // the processor while lateness is timed.
    sims.clear();

    measurePulses(broker, client, dir, pulses);
    return 0;
}
