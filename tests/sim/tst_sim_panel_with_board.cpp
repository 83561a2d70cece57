// SPDX-License-Identifier: MIT
#include "receive_view/receive_view.h"
#include "support/simulated_board.h"
#include "window/form1.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The panel and the simulated board together, as `relay-panel --simulate` runs them.
class TstSimPanelWithBoard : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();
    void tickedBoxLightsTheLampAndTheEchoIsShown();
    void scanLightsNothingAndGetsSixteenAnswers();
    void replugBehindTheBoardsLinkIsSurvived();

  private:
    std::unique_ptr<SimulatedBoard> board;
    std::unique_ptr<window::Form1> panel;
};

void TstSimPanelWithBoard::init()
{
    board = std::make_unique<SimulatedBoard>();
    QVERIFY2(board->start(), qPrintable(board->errorString()));
    panel = std::make_unique<window::Form1>(board->devicePath());
    QVERIFY2(panel->Load(), qPrintable(panel->startupError()));
}

void TstSimPanelWithBoard::cleanup()
{
    panel.reset();
    board.reset();
}

void TstSimPanelWithBoard::tickedBoxLightsTheLampAndTheEchoIsShown()
{
    panel->channelBox(5)->click();
    QVERIFY2(board->waitForLine(QStringLiteral("relay 5 on")), qPrintable(board->log()));
    QTRY_COMPARE(panel->Text7->text(), "AA  AA  5  AA  AF");
    QVERIFY(!board->log().contains(u"warning"));

    panel->channelBox(5)->click();
    QVERIFY(board->waitForLine(QStringLiteral("relay 5 off")));
    QTRY_COMPARE(panel->Text7->text(), "AA  AA  5  55  50");
}

void TstSimPanelWithBoard::scanLightsNothingAndGetsSixteenAnswers()
{
    panel->Command3->click();
    // The last answer arrives a little after the last wait.
    QTRY_COMPARE(panel->Text7->text().count(QStringLiteral("AA  AA")), 16);
    QVERIFY(panel->Text7->text().startsWith(u"AA  AA  1  55  54"));
    QVERIFY(panel->Text7->text().endsWith(u"AA  AA  10  55  45"));
    QVERIFY(!board->log().contains(u" on"));
}

void TstSimPanelWithBoard::replugBehindTheBoardsLinkIsSurvived()
{
    // This case starts its own board: one that keeps a link and replugs itself.
    panel.reset();
    board.reset();
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("relay-board"));
    board = std::make_unique<SimulatedBoard>();
    QVERIFY2(board->start({"--link", link, "--restart-after", "0.3", "--away", "0.5"}),
             qPrintable(board->errorString()));
    const QString firstDevice = board->devicePath();
    QCOMPARE(QFileInfo(link).symLinkTarget(), firstDevice);

    panel = std::make_unique<window::Form1>(link);
    QSignalSpy waiting(&panel->reconnect(), &serial::PortReconnect::waiting);
    QSignalSpy reconnected(&panel->reconnect(), &serial::PortReconnect::reconnected);
    QVERIFY2(panel->Load(), qPrintable(panel->startupError()));

    QVERIFY(waiting.wait(5000) || !waiting.isEmpty());
    QVERIFY(board->waitForLine(QStringLiteral("unplugged ") + firstDevice));
    QVERIFY(reconnected.wait(5000) || !reconnected.isEmpty());
    QVERIFY(board->waitForLine(QStringLiteral("plugged in again as /dev/")));
    // The system may hand out the same /dev/pts number again.
    const QString secondDevice = QFileInfo(link).symLinkTarget();
    QVERIFY(board->log().contains(QStringLiteral("plugged in again as ") + secondDevice));
    QCOMPARE(panel->port().deviceName(), link);
    QTRY_VERIFY(panel->frameMessage().isEmpty());

    panel->channelBox(7)->click();
    QVERIFY2(board->waitForLine(QStringLiteral("relay 7 on")), qPrintable(board->log()));
    QTRY_COMPARE(panel->Text7->text(), "AA  AA  7  AA  AD");
    // The board reads the line settings of each frame: 2400 baud, odd, 1 stop bit.
    QVERIFY2(!board->log().contains(u"warning"), qPrintable(board->log()));

    // The link is the board's: it goes when the board ends.
    panel.reset();
    board.reset();
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_MAIN(TstSimPanelWithBoard)
#include "tst_sim_panel_with_board.moc"
