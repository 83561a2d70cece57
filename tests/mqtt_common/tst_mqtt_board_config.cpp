// SPDX-License-Identifier: MIT
#include "mqtt_common/board_config.h"

#include <QTest>

using mqtt::BoardConfig;
using mqtt::ChannelNames;

Q_DECLARE_METATYPE(ChannelNames)

class TstMqttBoardConfig : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void entryIsRead_data();
    void entryIsRead();
    void namesFileIsRead_data();
    void namesFileIsRead();
    void unnamedChannelIsRelayN();
    void configTravelsAsJson();
    void rulesTravelWithTheConfig();
    void foreignConfigIsReadCarefully_data();
    void foreignConfigIsReadCarefully();
};

void TstMqttBoardConfig::entryIsRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("nameOrReason");
    QTest::newRow("5=Pump names channel 5") << "5=Pump" << 5 << "Pump";
    QTest::newRow("spaces round both are dropped") << " 16 =  Main light " << 16 << "Main light";
    QTest::newRow("Chinese name") << "3=水泵" << 3 << "水泵";
    QTest::newRow("= inside the name stays") << "2=a=b" << 2 << "a=b";
    QTest::newRow("no =") << "Pump" << 0 << "\"Pump\" is not N=TEXT, for example 5=Pump";
    QTest::newRow("channel 0") << "0=Pump" << 0 << "\"0=Pump\": the channel is 1 to 16";
    QTest::newRow("channel 17") << "17=Pump" << 0 << "\"17=Pump\": the channel is 1 to 16";
    QTest::newRow("channel +5") << "+5=Pump" << 0 << "\"+5=Pump\": the channel is 1 to 16";
    QTest::newRow("channel as hex") << "a=Pump" << 0 << "\"a=Pump\": the channel is 1 to 16";
    QTest::newRow("empty name") << "4= " << 0 << "\"4= \": the name is empty";
    QTest::newRow("control character")
        << "4=a\tb" << 0 << "\"4=a\tb\": the name holds a control character";
    QTest::newRow("65 characters")
        << "4=" + QString(65, u'x') << 0
        << "\"4=" + QString(65, u'x') + "\": the name is longer than 64 characters";
    QTest::newRow("64 characters pass") << "4=" + QString(64, u'x') << 4 << QString(64, u'x');
}

void TstMqttBoardConfig::entryIsRead()
{
    QFETCH(QString, text);
    QFETCH(int, channel);
    QFETCH(QString, nameOrReason);
    const auto entry = mqtt::channelNameEntry(text);
    if (channel == 0) {
        QVERIFY(std::holds_alternative<QString>(entry));
        QCOMPARE(std::get<QString>(entry), nameOrReason);
        return;
    }
    using Named = std::pair<int, QString>;
    QVERIFY(std::holds_alternative<Named>(entry));
    QCOMPARE(std::get<Named>(entry).first, channel);
    QCOMPARE(std::get<Named>(entry).second, nameOrReason);
}

void TstMqttBoardConfig::namesFileIsRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ChannelNames>("names");
    QTest::addColumn<QString>("reason");
    QTest::newRow("lines, comments and blank lines")
        << "# greenhouse\n1=Fan\n\n  # north\n5=Pump\n"
        << ChannelNames{{1, "Fan"}, {5, "Pump"}} << QString();
    QTest::newRow("Windows line ends") << "1=Fan\r\n2=Pump\r\n"
                                       << ChannelNames{{1, "Fan"}, {2, "Pump"}} << QString();
    QTest::newRow("the later line wins")
        << "1=Fan\n1=Heater" << ChannelNames{{1, "Heater"}} << QString();
    QTest::newRow("empty file names nothing") << "" << ChannelNames{} << QString();
    QTest::newRow("the bad line is named")
        << "1=Fan\n# x\n20=Pump\n"
        << ChannelNames{} << "line 3: \"20=Pump\": the channel is 1 to 16";
}

void TstMqttBoardConfig::namesFileIsRead()
{
    QFETCH(QString, text);
    QFETCH(ChannelNames, names);
    QFETCH(QString, reason);
    const auto read = mqtt::channelNamesFromText(text);
    if (!reason.isEmpty()) {
        QVERIFY(std::holds_alternative<QString>(read));
        QCOMPARE(std::get<QString>(read), reason);
        return;
    }
    QVERIFY(std::holds_alternative<ChannelNames>(read));
    QCOMPARE(std::get<ChannelNames>(read), names);
}

void TstMqttBoardConfig::unnamedChannelIsRelayN()
{
    const ChannelNames names{{5, "Pump"}};
    QCOMPARE(mqtt::channelName(names, 5), QStringLiteral("Pump"));
    QCOMPARE(mqtt::channelName(names, 6), QStringLiteral("Relay 6"));
    QCOMPARE(mqtt::channelName({}, 16), QStringLiteral("Relay 16"));
}

void TstMqttBoardConfig::configTravelsAsJson()
{
    const BoardConfig config{
        {{5, "Pump"}, {16, QStringLiteral("灯")}}, mqtt::boardModel(), "1.2.3"};
    const QByteArray payload = mqtt::configPayload(config);
    QCOMPARE(payload, QByteArray(R"({"model":"16-channel serial relay board",)"
                                 R"("names":{"16":"灯","5":"Pump"},"version":"1.2.3"})"));
    QCOMPARE(mqtt::configFromPayload(payload), config);
}

void TstMqttBoardConfig::rulesTravelWithTheConfig()
{
    using namespace std::chrono_literals;
    BoardConfig config{{{5, "Pump up"}}, mqtt::boardModel(), "1.2.3"};
    config.pulses = {{3, 2s}, {4, 150ms}};
    config.interlocks = {{5, 6}, {7, 8, 9}};
    config.deadTime = 500ms;
    const QByteArray payload = mqtt::configPayload(config);
    QCOMPARE(payload,
             QByteArray(R"({"dead-time":0.5,"interlock":[[5,6],[7,8,9]],)"
                        R"("model":"16-channel serial relay board","names":{"5":"Pump up"},)"
                        R"("pulse":{"3":2,"4":0.15},"version":"1.2.3"})"));
    QCOMPARE(mqtt::configFromPayload(payload), config);

    // What could not be a board's rule is left out.
    const auto foreign =
        mqtt::configFromPayload(R"({"pulse":{"17":1,"3":-1,"4":"2s","5":1e9,"6":0.25},)"
                                R"("interlock":[[5],[1,17],[2,"3",4],7],"dead-time":-2})");
    QVERIFY(foreign);
    QCOMPARE(foreign->pulses, (std::map<int, std::chrono::milliseconds>{{6, 250ms}}));
    QCOMPARE(foreign->interlocks, (std::vector<std::vector<int>>{{2, 4}}));
    QCOMPARE(foreign->deadTime, 0ms);
}

void TstMqttBoardConfig::foreignConfigIsReadCarefully_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("read");
    QTest::addColumn<ChannelNames>("names");
    QTest::newRow("not JSON") << QByteArray("Pump") << false << ChannelNames{};
    QTest::newRow("an array") << QByteArray("[1]") << false << ChannelNames{};
    QTest::newRow("no names") << QByteArray("{}") << true << ChannelNames{};
    QTest::newRow("channel 17 and a number name are left out")
        << QByteArray(R"({"names":{"17":"x","3":7,"4":"Fan"}})") << true
        << ChannelNames{{4, "Fan"}};
    QTest::newRow("control characters are left out")
        << QByteArray(R"({"names":{"1":"a\u0007b","2":" Pump "}})") << true
        << ChannelNames{{2, "Pump"}};
}

void TstMqttBoardConfig::foreignConfigIsReadCarefully()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, read);
    QFETCH(ChannelNames, names);
    const auto config = mqtt::configFromPayload(payload);
    QCOMPARE(config.has_value(), read);
    if (config)
        QCOMPARE(config->names, names);
}

QTEST_GUILESS_MAIN(TstMqttBoardConfig)
#include "tst_mqtt_board_config.moc"
