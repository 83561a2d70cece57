// SPDX-License-Identifier: MIT
// A fleet on one broker: N simulated boards, each with its own relay-mqtt,
// all on one private mosquitto. Every board is told to switch all sixteen
// channels at once; the figures say how long until every frame reached its
// board and every state came back, and what the broker and the bridges cost.
// Prints figures, asserts nothing.

#include "process_figures.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_listener.h"
#include "support/simulated_board.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Counts the log lines that contain "  accepted", one per frame the board took.
int acceptedFrames(const SimulatedBoard& board)
{
    return static_cast<int>(board.lines().filter(QStringLiteral("  accepted")).size());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number turns into 0, and the run then goes through with no boards.
    const int boards = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const long long ticksPerSecond = ::sysconf(_SC_CLK_TCK);

    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "bench_mqtt_fleet: %s\n", qPrintable(broker.errorString()));
        return 1;
    }
    // Subscribed before the first bridge starts, so availability and state messages are seen as
    // they are published. The same client later sends the commands.
    MqttListener client(broker.port());
    if (!client.start(QStringLiteral("fleet/#"))) {
        std::fprintf(stderr, "bench_mqtt_fleet: cannot subscribe\n");
        return 1;
    }

    QElapsedTimer startUp;
    startUp.start();
    // Declared before bridges, so it is destroyed after them: on an early return each QProcess is
    // killed while its board still exists.
    std::vector<std::unique_ptr<SimulatedBoard>> sims;
    std::vector<std::unique_ptr<QProcess>> bridges;
    for (int i = 0; i < boards; ++i) {
        auto sim = std::make_unique<SimulatedBoard>();
        if (!sim->start()) {
            std::fprintf(stderr, "bench_mqtt_fleet: simulated board %d did not start\n", i + 1);
            return 1;
        }
        auto bridge = std::make_unique<QProcess>();
        bridge->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // start() does not wait for the process; a bridge that fails to launch shows up only as a
        // board missing from the online count. Ids begin at 1, so i = 0 gives b1 and topics under
        // fleet/b1/.
        bridge->start(QStringLiteral(RELAY_MQTT_PATH),
                      {QStringLiteral("--port"), sim->devicePath(), QStringLiteral("--broker"),
                       broker.url(), QStringLiteral("--topic-prefix"), QStringLiteral("fleet"),
                       QStringLiteral("--board-id"), QStringLiteral("b%1").arg(i + 1),
                       QStringLiteral("--gap"), QStringLiteral("0.05")});
        sims.push_back(std::move(sim));
        bridges.push_back(std::move(bridge));
    }
    // contains() adds 0 or 1, so a board counts once however often it announced itself.
    const auto online = [&] {
        int count = 0;
        for (int i = 0; i < boards; ++i)
            count += client.payloads(QStringLiteral("fleet/b%1/availability").arg(i + 1))
                         .contains("online");
        return count;
    };
    (void)QTest::qWaitFor([&] { return online() == boards; }, 120000);
    // The wait's result is dropped: after 120 s the run goes on with whatever is online, and the
    // printed count shows the shortfall.
    std::printf("%d boards, %d bridges online after %.1f s (one mosquitto on %s)\n", boards,
                online(), double(startUp.elapsed()) / 1000.0, qPrintable(broker.url()));

    // Taken once the wait for the bridges is over, to keep the cost of their connecting out of the
    // switching figure.
    const long long brokerBefore = bench::cpuTicks(broker.processId());
    QElapsedTimer switching;
    switching.start();
    for (int i = 0; i < boards; ++i)
        client.client().publish(QStringLiteral("fleet/b%1/all/set").arg(i + 1), "ON", 1, false);
    const int frames = boards * 16;
    const auto arrived = [&] {
        int count = 0;
        for (auto& sim : sims)
            count += acceptedFrames(*sim);
        return count;
    };
    // The payload test leaves out states other than ON, such as those reported before the switch.
    const auto states = [&] {
        int count = 0;
        for (const auto& message : client.messages())
            count += message.topic.endsWith(QStringLiteral("/state")) && message.payload == "ON";
        return count;
    };
    (void)QTest::qWaitFor([&] { return arrived() >= frames; }, 120000);
    const double framesSeconds = double(switching.elapsed()) / 1000.0;
    (void)QTest::qWaitFor([&] { return states() >= frames; }, 60000);
    // Read from the same clock as framesSeconds, so it includes that time and is never the smaller
    // one.
    const double statesSeconds = double(switching.elapsed()) / 1000.0;
    const long long brokerTicks = bench::cpuTicks(broker.processId()) - brokerBefore;

    // A total can hide an uneven split: 15 and 17 frames add up to 32, yet neither board counts as
    // complete here.
    int complete = 0;
    for (auto& sim : sims)
        complete += acceptedFrames(*sim) == 16;
    std::printf("all on: %d of %d frames accepted by the boards after %.2f s (%d of %d boards "
                "got all 16)\n",
                arrived(), frames, framesSeconds, complete, boards);
    // Sixteen frames have fifteen gaps between them: 15 * 0.05 = 0.75 s.
    std::printf("        %d of %d retained states ON after %.2f s (16 frames at 0.05 s gap "
                "take at least %.2f s a board)\n",
                states(), frames, statesSeconds, 15 * 0.05);
    // VmHWM is the peak over the broker's whole life, start-up included, unlike the CPU figure
    // beside it.
    std::printf("mosquitto: %.2f s CPU while switching, peak memory %lld kB\n",
                double(brokerTicks) / double(ticksPerSecond),
                bench::statusKilobytes(broker.processId(), "VmHWM"));
    // Must be read while the bridges still run. Resident memory includes shared library pages, so
    // the sum counts those once per bridge.
    long long bridgeMemory = 0;
    for (auto& bridge : bridges)
        bridgeMemory += bench::statusKilobytes(bridge->processId(), "VmRSS");
    std::printf("relay-mqtt: %lld kB resident for all %d bridges (%lld kB each)\n", bridgeMemory,
                boards, boards > 0 ? bridgeMemory / boards : 0);

    // All are asked to stop before the first wait, so they shut down side by side and not one
    // after another.
    for (auto& bridge : bridges)
        bridge->terminate();
    for (auto& bridge : bridges)
        bridge->waitForFinished(10000);
    return 0;
}
