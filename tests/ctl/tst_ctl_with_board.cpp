// SPDX-License-Identifier: MIT
#include "support/simulated_board.h"

#include <QProcess>
#include <QTest>

namespace {

constexpr int kFinishMs = 30000;

} // namespace

// relayctl against the simulated board, which echoes every valid frame for
// channels 1 to 16: the two programs must agree on line and frames.
class TstCtlWithBoard : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void switchesChannelsAndHearsTheEcho();
    void scanFindsEveryChannel();

  private:
    QByteArray runRelayctl(const QStringList& arguments);

    SimulatedBoard board_;
    QString device_;
};

void TstCtlWithBoard::initTestCase()
{
    QVERIFY2(board_.start(), qPrintable(board_.errorString()));
    device_ = board_.devicePath();
    QVERIFY2(device_.startsWith(QStringLiteral("/dev/")), qPrintable(device_));
}

QByteArray TstCtlWithBoard::runRelayctl(const QStringList& arguments)
{
    // Without the board's device relayctl would fall back to port 1, the console here.
    if (device_.isEmpty())
        return QByteArray("no simulated board");
    QProcess relayctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RELAY_PORT"), device_);
    relayctl.setProcessEnvironment(env);
    relayctl.start(QStringLiteral(RELAYCTL_PATH), arguments);
    if (!relayctl.waitForFinished(kFinishMs) || relayctl.exitCode() != 0) {
        qWarning("relayctl: %s", relayctl.readAllStandardError().constData());
        return QByteArray("failed with status ") + QByteArray::number(relayctl.exitCode());
    }
    return relayctl.readAllStandardOutput();
}

void TstCtlWithBoard::switchesChannelsAndHearsTheEcho()
{
    QCOMPARE(runRelayctl({"--port", device_, "on", "3", "5", "--wait-reply", "10"}),
             QByteArray("AA AA 03 AA A9\n"
                        "AA AA 05 AA AF\n"));
}

void TstCtlWithBoard::scanFindsEveryChannel()
{
    QCOMPARE(runRelayctl({"scan", "--gap", "0.05"}),
             QByteArray("answered: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"));
}

QTEST_GUILESS_MAIN(TstCtlWithBoard)
#include "tst_ctl_with_board.moc"
