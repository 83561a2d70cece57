// SPDX-License-Identifier: MIT
// What relay-mqtt looks up in files between its command line and its bridge:
// the board id's name from a by-id link, the channels' names from --names.

#include "mqtt/start.h"
#include "support/pty_pair.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using ChannelNames = mqtt::ChannelNames;
Q_DECLARE_METATYPE(ChannelNames)

class TstMqttStart : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void boardIdNameFollowsTheByIdLink_data();
    void boardIdNameFollowsTheByIdLink();
    void namesFileIsReadUnderTheLinesNames_data();
    void namesFileIsReadUnderTheLinesNames();
};

namespace {

const char kLinkName[] = "usb-1a86_USB2.0-Ser_-if00-port0";

} // namespace

void TstMqttStart::boardIdNameFollowsTheByIdLink_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("openedByLink");
    QTest::newRow("a device with a link") << true << false;
    QTest::newRow("the device opened by its link") << true << true;
    QTest::newRow("a device without a link") << false << false;
}

void TstMqttStart::boardIdNameFollowsTheByIdLink()
{
    QFETCH(bool, linked);
    QFETCH(bool, openedByLink);
    PtyPair pty;
    QVERIFY(pty.isValid());
    QTemporaryDir byId;
    const QString link = byId.filePath(QLatin1String(kLinkName));
    // Another adapter's link comes first and must not be taken.
    PtyPair other;
    QVERIFY(QFile::link(other.devicePath(), byId.filePath(QStringLiteral("usb-0000-other"))));
    if (linked)
        QVERIFY(QFile::link(pty.devicePath(), link));
    const QString device = openedByLink ? link : pty.devicePath();
    const QString name = mqtt::boardIdName(device, byId.path());
    QCOMPARE(name, linked ? QString::fromLatin1(kLinkName) : mqtt::deviceName(pty.devicePath()));
    QVERIFY(name != mqtt::deviceName(other.devicePath()));
}

void TstMqttStart::namesFileIsReadUnderTheLinesNames_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<mqtt::ChannelNames>("names");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("usageError");
    QTest::newRow("the line's name wins")
        << QByteArray("1=Light\n5=Heater\n") << mqtt::ChannelNames{{1, "Light"}, {5, "Pump"}} << ""
        << false;
    QTest::newRow("UTF-8 names") << QStringLiteral("2=水泵\n").toUtf8()
                                 << mqtt::ChannelNames{{2, QStringLiteral("水泵")}, {5, "Pump"}}
                                 << "" << false;
    QTest::newRow("a line that is not N=TEXT")
        << QByteArray("1=Light\n17=Fan\n") << mqtt::ChannelNames{{5, "Pump"}}
        << "bad --names file FILE, line 2: \"17=Fan\": the channel is 1 to 16" << true;
    QTest::newRow("no file") << QByteArray() << mqtt::ChannelNames{{5, "Pump"}}
                             << "cannot read the names file FILE: " << false;
}

void TstMqttStart::namesFileIsReadUnderTheLinesNames()
{
    QFETCH(QByteArray, contents);
    QFETCH(mqtt::ChannelNames, names);
    QFETCH(QString, failure);
    QFETCH(bool, usageError);
    QTemporaryDir dir;
    mqtt::Options options;
    options.names = {{5, QStringLiteral("Pump")}};
    options.namesFile = dir.filePath(QStringLiteral("names"));
    if (!contents.isEmpty()) {
        QFile file(options.namesFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
    }
    const auto read = mqtt::readNamesFile(options);
    QCOMPARE(options.names, names);
    if (failure.isEmpty()) {
        QVERIFY(!read);
        return;
    }
    QVERIFY(read);
    QCOMPARE(std::holds_alternative<cli::UsageError>(*read), usageError);
    const QString message =
        usageError ? std::get<cli::UsageError>(*read).message : std::get<QString>(*read);
    QVERIFY2(message.startsWith(failure.replace(QStringLiteral("FILE"), options.namesFile)),
             qPrintable(message));
}

QTEST_GUILESS_MAIN(TstMqttStart)
#include "tst_mqtt_start.moc"
