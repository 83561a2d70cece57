// SPDX-License-Identifier: MIT
// What the board sent before the panel started is not shown: the receive
// area starts with the first block that arrives afterwards.

#include "receive_view/receive_view.h"
#include "support/earlier_user.h"
#include "support/panel_fixture.h"
#include "support/quick_try.h"

#include <QTest>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

class TstWindowStartupInput : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void bytesWaitingBeforeStartUpAreDropped_data();
    void bytesWaitingBeforeStartUpAreDropped();
};

void TstWindowStartupInput::bytesWaitingBeforeStartUpAreDropped_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::newRow("five bytes 1 to 5") << QByteArray::fromHex("0102030405");
    QTest::newRow("three bytes, which would shift every block") << QByteArray::fromHex("010203");
    QTest::newRow("seven bytes") << QByteArray::fromHex("01020304050607");
}

void TstWindowStartupInput::bytesWaitingBeforeStartUpAreDropped()
{
    QFETCH(QByteArray, earlier);
    Panel panel;
    QVERIFY(panel.board.isValid());
    {
        EarlierUser user(panel.board.devicePath());
        QVERIFY(user.isValid());
        QVERIFY(panel.board.write(earlier));
        QUICK_TRY_COMPARE(user.waiting(), int(earlier.size()));
        QVERIFY2(panel.start(), qPrintable(panel.window->startupError()));
    }
    panel.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.window.get()));
    QCOMPARE(panel.window->port().InBufferCount(), 0);

    QVERIFY(panel.board.write(QByteArray::fromHex("aaaa05aaaf")));
    QUICK_TRY_VERIFY(!panel.window->Text7->isEmpty());
    QCOMPARE(panel.window->Text7->text(), "AA  AA  5  AA  AF");
    QCOMPARE(panel.window->iByte, 5);
}

QTEST_MAIN(TstWindowStartupInput)
#include "tst_window_startup_input.moc"
