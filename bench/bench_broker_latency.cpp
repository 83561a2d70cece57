// SPDX-License-Identifier: MIT
// How long the broker's two hops take: a client's publish on a set topic ->
// the board's retained state back at the client, and relay-web's PUT -> its
// 200, each p50 and p99 over many switches, with a simulated board behind a
// real relay-mqtt and relay-web on a private mosquitto. Run twice: a broker
// as Debian installs it, and one with set_tcp_nodelay true. Other builds of
// relay-mqtt and relay-web may be named (--relay-mqtt, --relay-web) to put
// figures side by side. Prints figures, asserts nothing.

#include "support/mosquitto_broker.h"
#include "support/mqtt_listener.h"
#include "support/simulated_board.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Runs one measurement against two broker configurations and prints both results. main hands
// measure the broker's extra settings and the two program paths; measure builds its own broker,
// board, bridge and web server each time, so nothing carries over between the runs. It waits until
// relay-web has printed its address and the bridge is online, then times one switch after another,
// first over MQTT and then over HTTP, and passes the samples in milliseconds to report. A failed
// start ends the program with status 1, while a lost switch only leaves fewer samples.
constexpr int kSwitches = 200;

// Sorts its own copy, so the caller's samples keep their order. The rank is rounded to the
// nearest: with 200 samples p50 reads index 100 (99.5 + 0.5) and p99 reads index 197 (197.01 +
// 0.5, cut down), the third largest.
double percentile(std::vector<double> samples, double fraction)
{
    // With no samples, size() - 1 would wrap round to a huge unsigned number. The 0 returned here
    // can be told from a real figure by the n=0 that report prints.
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<std::size_t>(fraction * double(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

void report(const char* what, const std::vector<double>& samples)
{
    std::printf("  %-36s p50 %7.2f ms   p99 %7.2f ms   (n=%zu)\n", what, percentile(samples, 0.5),
                percentile(samples, 0.99), samples.size());
}

// relay-web's address, read from its "serving <url>" line.
QString servingUrl(QProcess& web)
{
    // The match ends in a slash, so callers append a path without a leading one.
    static const QRegularExpression serving(QStringLiteral("serving (https?://\\S+/)"));
    QString log;
    QElapsedTimer waited;
    waited.start();
    // waitForReadyRead watches standard output, the default read channel, so 200 ms is also about
    // how often the error text is looked at. The text is gathered in log, so a line split over two
    // reads still matches.
    while (waited.elapsed() < 30000) {
        web.waitForReadyRead(200);
        log += QString::fromLocal8Bit(web.readAllStandardError());
        if (const auto match = serving.match(log); match.hasMatch())
            return match.captured(1);
    }
    std::fprintf(stderr, "bench_broker_latency: relay-web did not serve: %s\n", qPrintable(log));
    return {};
}

bool measure(const char* title, const QString& brokerConfig, const QString& relayMqtt,
             const QString& relayWeb)
{
    std::printf("%s\n", title);
    MosquittoBroker broker;
    if (!broker.start(brokerConfig)) {
        std::fprintf(stderr, "bench_broker_latency: %s\n", qPrintable(broker.errorString()));
        return false;
    }
    QTemporaryDir dir;
    // The simulator and the bridge are given the same path. The folder is declared before both, so
    // it is removed after they are gone.
    const QString link = dir.filePath(QStringLiteral("board"));
    SimulatedBoard board;
    if (!board.start({QStringLiteral("--link"), link}))
        return false;
    QProcess bridge;
    bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A gap of 0 keeps the bridge's pacing between frames out of the figures.
    bridge.start(relayMqtt,
                 {QStringLiteral("--port"), link, QStringLiteral("--broker"), broker.url(),
                  QStringLiteral("--board-id"), QStringLiteral("lat"),
                  QStringLiteral("--no-discovery"), QStringLiteral("--gap"), QStringLiteral("0")});
    QProcess web;
    // Port 0 lets the system pick a free port, which is why the address has to be read back. The
    // error channel stays piped here, unlike the bridge's, because servingUrl reads it.
    web.start(relayWeb, {QStringLiteral("--broker"), broker.url(), QStringLiteral("--listen"),
                         QStringLiteral("127.0.0.1:0")});
    const QString url = servingUrl(web);
    MqttListener client(broker.port());
    if (url.isEmpty() || !client.start(QStringLiteral("relays/lat/#")) ||
        !client.waitFor(QStringLiteral("relays/lat/availability"), "online")) {
        std::fprintf(stderr, "bench_broker_latency: the bridge did not come online\n");
        return false;
    }

    // Publish -> retained state, one switch at a time, alternating.
    std::vector<double> publishToState;
    // Relay 3 is switched here and relay 4 by the PUTs below, so the two series never wait on the
    // same state topic.
    const QString set = QStringLiteral("relays/lat/3/set");
    const QString state = QStringLiteral("relays/lat/3/state");
    for (int i = 0; i < kSwitches; ++i) {
        const QByteArray wanted = i % 2 ? "OFF" : "ON";
        // Counted before publishing, because the wanted value alone proves nothing: at i = 2 the
        // ON from i = 0 is already in the list.
        const qsizetype seen = client.payloads(state).size();
        QElapsedTimer timer;
        timer.start();
        client.client().publish(set, wanted, 1, false);
        // A state missing for 10 s ends this series but not the run; the samples so far are still
        // reported.
        if (!QTest::qWaitFor(
                [&] {
                    const auto states = client.payloads(state);
                    return states.size() > seen && states.constLast() == wanted;
                },
                10000))
            break;
        publishToState.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    report("publish -> retained state", publishToState);

    // PUT -> 200 through relay-web: its publish, the bridge, the state back.
    QNetworkAccessManager network;
    std::vector<double> putToAnswer;
    int refused = 0;
    for (int i = 0; i < kSwitches; ++i) {
        QNetworkRequest request(QUrl(url + QStringLiteral("api/boards/lat/relays/4")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
        QElapsedTimer timer;
        timer.start();
        QNetworkReply* reply = network.put(request, i % 2 ? QByteArray("OFF") : QByteArray("ON"));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // wait would sit out its full 10 s if the reply had finished earlier, since the signal
        // would not come again.
        if (!reply->isFinished())
            finished.wait(10000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // A reply without an HTTP status reads as 0 here, so timeouts and failed connections count
        // as refused along with other statuses.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
            putToAnswer.push_back(ms);
        else
            ++refused;
        reply->deleteLater();
    }
    report("PUT -> 200", putToAnswer);
    if (refused > 0)
        std::printf("  (%d PUTs not answered 200)\n", refused);

    // Both are asked to stop before either is waited for, so their shutdowns overlap.
    web.terminate();
    bridge.terminate();
    web.waitForFinished(10000);
    bridge.waitForFinished(10000);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption mqttOption(QStringLiteral("relay-mqtt"),
                                        QStringLiteral("The relay-mqtt to measure."),
                                        QStringLiteral("path"), QStringLiteral(RELAY_MQTT_PATH));
    const QCommandLineOption webOption(QStringLiteral("relay-web"),
                                       QStringLiteral("The relay-web to measure."),
                                       QStringLiteral("path"), QStringLiteral(RELAY_WEB_PATH));
    parser.addOptions({mqttOption, webOption});
    parser.addHelpOption();
    // Prints the help or an option error and exits by itself, so the code below sees only valid
    // options. Without options the paths built in at compile time apply.
    parser.process(app);
    const QString relayMqtt = parser.value(mqttOption);
    const QString relayWeb = parser.value(webOption);
    std::printf("relay-mqtt %s\nrelay-web  %s\n", qPrintable(relayMqtt), qPrintable(relayWeb));
    if (!measure("broker as Debian installs it:", {}, relayMqtt, relayWeb))
        return 1;
    if (!measure("broker with set_tcp_nodelay true:", QStringLiteral("set_tcp_nodelay true\n"),
                 relayMqtt, relayWeb))
        return 1;
    return 0;
}
