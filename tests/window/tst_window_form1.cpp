// SPDX-License-Identifier: MIT
#include "frame/check.h"
#include "receive_view/receive_view.h"
#include "support/panel_fixture.h"
#include "support/quick_try.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TstWindowForm1 : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void startsWithTheDefaultFrameAndSendsNothing();
    void opensTheLineAt2400OddOneStop();
    void controlsStandWhereTheyBelong_data();
    void controlsStandWhereTheyBelong();
    void fieldsLimitWhatTheUserTypes();
    void resizingMovesNothing();
    void controlsAreFoundByNameIgnoringCase_data();
    void controlsAreFoundByNameIgnoringCase();
    void missingPortFailsStartUp();

    void boxSendsItsFrame_data();
    void boxSendsItsFrame();
    void typedChannelAndCommandAreReplacedByTheBox();
    void scratchFieldsHoldTheLastFrame();
    void toggledBoxAlternatesOnAndOff();
    void badHeaderRefusesTheWholeFrame_data();
    void badHeaderRefusesTheWholeFrame();

    void receivedBytesAppearAsHex();
    void entriesFollowEarlierAndTypedText();
    void fewerThanFiveBytesShowNothingYet();
    void sevenWaitingShowFive();
    void sendNotificationLeavesWaitingBytesAlone();
    void clearButtonEmptiesTheArea();
    void boxClickEmptiesTheAreaFirst();
    void lostBoardIsReportedInTheWindow();

  private:
    std::unique_ptr<Panel> panel;
    // Usable only between init and cleanup, since it dereferences the panel they make and drop.
    window::Form1& w() { return *panel->window; }
    // Takes the frames off the line as it reads them, so a strayBytes check made afterwards sees
    // just what came beyond them.
    QByteArray sent(int frames = 1) { return panel->board.read(5 * frames); }
};

// A check that fails here makes Qt Test skip the test function, so no test goes on with a window
// whose port did not open.
void TstWindowForm1::init()
{
    panel = std::make_unique<Panel>();
    QVERIFY(panel->board.isValid());
    QVERIFY2(panel->start(), qPrintable(w().startupError()));
}

void TstWindowForm1::cleanup()
{
    panel.reset();
}

void TstWindowForm1::startsWithTheDefaultFrameAndSendsNothing()
{
    QCOMPARE(w().Text1->text(), "aa");
    QCOMPARE(w().Text2->text(), "aa");
    QCOMPARE(w().Text3->text(), "00");
    QCOMPARE(w().Text4->text(), "55");
    QCOMPARE(w().Text5->text(), "");
    QVERIFY(w().Text7->isEmpty());
    for (QLineEdit* scratch : {w().Text6, w().Text8, w().Text9, w().Text10}) {
        QCOMPARE(scratch->text(), "");
        QVERIFY(!scratch->isVisible());
    }
    for (int channel = 1; channel <= frame::kChannelCount; ++channel) {
        QVERIFY(!w().channelBox(channel)->isChecked());
        QVERIFY(w().channelBox(channel)->isEnabled());
    }
    // No scan is running: the port tests expect the same channel 0 and count -1 once a scan has
    // ended.
    QCOMPARE(w().iScanChannel, 0);
    QCOMPARE(w().iScanCount, -1);
    QCOMPARE(w().iScanStep, 0);
    // Anything queued during start-up gets its chance to run before the line is checked for bytes.
    QCoreApplication::processEvents();
    QCOMPARE(panel->board.strayBytes(), QByteArray());
}

void TstWindowForm1::opensTheLineAt2400OddOneStop()
{
    const termios line = panel->board.lineSettings();
    QCOMPARE(cfgetospeed(&line), speed_t(B2400));
    // Only the odd flag is tested, not PARENB, because a pseudo-terminal does not keep the parity
    // enable flag.
    QVERIFY(line.c_cflag & PARODD);
    QVERIFY(!(line.c_cflag & CSTOPB));
}

void TstWindowForm1::controlsStandWhereTheyBelong_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips"); // left, top, width, height
    QTest::addColumn<QString>("caption");
    QTest::newRow("Text1") << "Text1" << QRect(240, 960, 375, 270) << "aa";
    QTest::newRow("Text2") << "Text2" << QRect(930, 960, 375, 270) << "aa";
    QTest::newRow("Text3") << "Text3" << QRect(1620, 960, 375, 270) << "00";
    QTest::newRow("Text4") << "Text4" << QRect(2280, 960, 375, 270) << "55";
    QTest::newRow("Text5") << "Text5" << QRect(3000, 960, 345, 270) << "";
    QTest::newRow("Text7") << "Text7" << QRect(5760, 1440, 2055, 975) << "";
    QTest::newRow("Label8") << "Label8" << QRect(8040, 1440, 255, 975) << "接收数据区";
    QTest::newRow("Command2") << "Command2" << QRect(480, 1560, 1215, 375) << "清空接收区";
    QTest::newRow("Command3") << "Command3" << QRect(2160, 1560, 1095, 375) << "在线检测";
    QTest::newRow("Check2") << "Check2" << QRect(480, 2520, 255, 255) << "Check2";
    // Box names run one ahead of the channels: Check11 stands above the label A, which is
    // hexadecimal for 10, as Check17 stands above the label 10, which is 16.
    QTest::newRow("Check11") << "Check11" << QRect(4800, 2520, 255, 255) << "Check11";
    QTest::newRow("Check17") << "Check17" << QRect(7680, 2520, 255, 255) << "Check17";
    QTest::newRow("Label2") << "Label2" << QRect(480, 3000, 135, 255) << "1";
    QTest::newRow("Label3") << "Label3" << QRect(2400, 3000, 255, 255) << "5";
    QTest::newRow("Label4") << "Label4" << QRect(4800, 3000, 255, 255) << "A";
    // This label is expected at 2880, 120 twips higher than the other three labels of its row.
    // Lining it up with them in the window would fail this row.
    QTest::newRow("Label5") << "Label5" << QRect(7680, 2880, 255, 255) << "10";
    QTest::newRow("Text6") << "Text6" << QRect(0, 9480, 375, 270) << "";
    QTest::newRow("Text8") << "Text8" << QRect(0, 9840, 495, 270) << "";
    QTest::newRow("Text9") << "Text9" << QRect(600, 9840, 495, 270) << "";
    QTest::newRow("Text10") << "Text10" << QRect(1200, 9840, 855, 270) << "";
}

void TstWindowForm1::controlsStandWhereTheyBelong()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    QWidget* control = w().controlNamed(name);
    QVERIFY(control);
    QCOMPARE(control->objectName(), name);
    const int t = window::Form1::kTwipsPerPixel;
    // This is integer division, so a remainder is dropped, and position and size are divided
    // separately. A window that divided the right or bottom edge instead could differ by a pixel.
    QCOMPARE(control->geometry(),
             QRect(twips.x() / t, twips.y() / t, twips.width() / t, twips.height() / t));
    // Each kind of control keeps its text behind a different class. QAbstractButton serves the
    // push buttons and the check boxes alike.
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        text = edit->text();
    else if (auto* label = qobject_cast<QLabel*>(control))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        text = button->text();
    else if (auto* area = qobject_cast<receive_view::ReceiveView*>(control))
        text = area->text();
    QCOMPARE(text, caption);
}

void TstWindowForm1::fieldsLimitWhatTheUserTypes()
{
    w().show();
    QVERIFY(QTest::qWaitForWindowExposed(&w()));
    QCOMPARE(w().windowTitle(), "Form1");
    QCOMPARE(w().size(), QSize(556, 251));
    QVERIFY(!(w().windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w().windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w().windowFlags() & Qt::WindowCloseButtonHint);

    for (QLineEdit* header : {w().Text1, w().Text2}) {
        QVERIFY(!header->isEnabled());
        QVERIFY(header->isReadOnly());
        QCOMPARE(header->focusPolicy() == Qt::NoFocus || !header->isEnabled(), true);
    }
    // Typing abc leaves ab, as the third key is not taken. Text3 below has no such limit and keeps
    // all four characters.
    for (QLineEdit* field : {w().Text4, w().Text5}) {
        field->clear();
        QTest::keyClicks(field, "abc");
        QCOMPARE(field->text(), "ab");
    }
    w().Text3->clear();
    QTest::keyClicks(w().Text3, "0005");
    QCOMPARE(w().Text3->text(), "0005");
}

void TstWindowForm1::resizingMovesNothing()
{
    w().show();
    const QRect before = w().Text3->geometry();
    const QRect area = w().Text7->geometry();
    w().resize(900, 700);
    QCoreApplication::processEvents();
    QCOMPARE(w().Text3->geometry(), before);
    QCOMPARE(w().Text7->geometry(), area);
    // Qt counts a shown child as visible even where it lies outside the window's edge, so this
    // holds only because the field itself is hidden, however large the window grows.
    QVERIFY(!w().Text6->isVisible());
}

void TstWindowForm1::controlsAreFoundByNameIgnoringCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");
    QTest::newRow("text3") << "text3"
                           << "Text3";
    QTest::newRow("TEXT10") << "TEXT10"
                            << "Text10";
    QTest::newRow("text1 is not text10") << "text1"
                                         << "Text1";
    QTest::newRow("check17") << "check17"
                             << "Check17";
    QTest::newRow("command3") << "cOMMAND3"
                              << "Command3";
    // An empty expected name stands for a null result, which the test turns into an empty string
    // before comparing.
    QTest::newRow("unknown") << "text11"
                             << "";
}

void TstWindowForm1::controlsAreFoundByNameIgnoringCase()
{
    QFETCH(QString, name);
    QFETCH(QString, found);
    QWidget* control = w().controlNamed(name);
    QCOMPARE(control ? control->objectName() : QString(), found);
}

void TstWindowForm1::missingPortFailsStartUp()
{
    // A second window is needed here, because the one from init has already opened its port.
    window::Form1 window(QStringLiteral("/dev/relay-panel-test-missing"));
    QVERIFY(!window.Load());
    QVERIFY(window.startupError().contains(u"/dev/relay-panel-test-missing"));
}

void TstWindowForm1::boxSendsItsFrame_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("tick"); // false: tick first, then clear
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("bytes");
    // The check byte for channel 1 switched on: aa ^ aa is 00, 00 ^ 01 is 01, and 01 ^ aa is ab.
    // The check field shows it in capitals, while the channel and command fields use lower case.
    QTest::newRow("tick 1") << 1 << true << QStringList{"01", "aa", "AB"}
                            << QByteArray::fromHex("aaaa01aaab");
    QTest::newRow("tick 2") << 2 << true << QStringList{"02", "aa", "A8"}
                            << QByteArray::fromHex("aaaa02aaa8");
    QTest::newRow("tick 10 pads a to 0a")
        << 10 << true << QStringList{"0a", "aa", "A0"} << QByteArray::fromHex("aaaa0aaaa0");
    QTest::newRow("tick 16") << 16 << true << QStringList{"10", "aa", "BA"}
                             << QByteArray::fromHex("aaaa10aaba");
    // Channel 16 is 10 in hexadecimal and clearing a box sends command 55, so the check byte is 10
    // ^ 55 = 45.
    QTest::newRow("clear 16") << 16 << false << QStringList{"10", "55", "45"}
                              << QByteArray::fromHex("aaaa105545");
    QTest::newRow("clear 5") << 5 << false << QStringList{"05", "55", "50"}
                             << QByteArray::fromHex("aaaa055550");
}

void TstWindowForm1::boxSendsItsFrame()
{
    QFETCH(int, channel);
    QFETCH(bool, tick);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, bytes);
    QCheckBox* box = w().channelBox(channel);
    // A box starts clear, so it must be ticked before it can be cleared. The frame of that first
    // click is read away here, or the read further down would return it in place of the one under
    // test.
    if (!tick) {
        box->click();
        QCOMPARE(sent().size(), 5);
    }
    box->click();
    QCOMPARE(box->isChecked(), tick);
    QVERIFY(box->isEnabled());
    QCOMPARE((QStringList{w().Text3->text(), w().Text4->text(), w().Text5->text()}), fields);
    QCOMPARE(w().Text1->text() + w().Text2->text(), "aaaa");
    QCOMPARE(sent(), bytes);
    QCOMPARE(panel->board.strayBytes(), QByteArray());
    QCOMPARE(w().frameMessage(), QString());
}

void TstWindowForm1::typedChannelAndCommandAreReplacedByTheBox()
{
    // Had these typed values been used, the frame would have been aaaa7f126d.
    w().Text3->setText("7f");
    w().Text4->setText("12");
    w().channelBox(3)->click();
    QCOMPARE(w().Text3->text(), "03");
    QCOMPARE(w().Text4->text(), "aa");
    QCOMPARE(sent(), QByteArray::fromHex("aaaa03aaa9"));
}

void TstWindowForm1::scratchFieldsHoldTheLastFrame()
{
    w().channelBox(16)->click();
    QCOMPARE(sent(), QByteArray::fromHex("aaaa10aaba"));
    // This is the check byte BA in decimal, 11 * 16 + 10. Its low digit A is the 10 expected in
    // iDigit.
    QCOMPARE(w().Text6->text(), "186");
    QCOMPARE(w().Text8->text(), "1");
    QCOMPARE(w().Text9->text(), "0");
    QCOMPARE(w().iDigit, 10);
    QCOMPARE(w().iByte, 6);
    QCOMPARE(w().sFieldText, "BA");
}

void TstWindowForm1::toggledBoxAlternatesOnAndOff()
{
    QCheckBox* box = w().channelBox(7);
    for (int i = 0; i < 4; ++i)
        box->click();
    // Nothing was read between the clicks, so all 20 bytes are waiting. Reading them in one go
    // checks the order of the frames as well as their content.
    QCOMPARE(sent(4), QByteArray::fromHex("aaaa07aaad"
                                          "aaaa075552"
                                          "aaaa07aaad"
                                          "aaaa075552"));
    for (int channel = 1; channel <= frame::kChannelCount; ++channel)
        QVERIFY(w().channelBox(channel)->isEnabled());
}

void TstWindowForm1::badHeaderRefusesTheWholeFrame_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("first header not hex")
        << "text1"
        << "zz"
        << "header byte \"zz\" is not a hexadecimal byte (00-FF) — frame not sent";
    // These are hexadecimal digits, but 1aa is 426 and a byte ends at 255.
    QTest::newRow("second header above FF")
        << "text2"
        << "1aa"
        << "header byte \"1aa\" is not a hexadecimal byte (00-FF) — frame not sent";
    QTest::newRow("second header empty") << "text2"
                                         << ""
                                         << "header byte is empty — frame not sent";
}

void TstWindowForm1::badHeaderRefusesTheWholeFrame()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    // The header fields are disabled and read-only, which keeps the user out but does not stop
    // setText.
    qobject_cast<QLineEdit*>(w().controlNamed(field))->setText(text);
    w().channelBox(1)->click();
    QCOMPARE(w().frameMessage(), message);
    QCOMPARE(panel->board.strayBytes(), QByteArray());
    QVERIFY(w().channelBox(1)->isEnabled());
    // No frame switched the relay on, so the box does not claim it.
    QVERIFY(!w().channelBox(1)->isChecked());

    // The next good frame goes out whole and takes the message away.
    qobject_cast<QLineEdit*>(w().controlNamed(field))->setText("aa");
    // The refused click left the box clear, so this one ticks it and sends command aa. Had the
    // tick stayed, this click would clear the box and send aaaa015554.
    w().channelBox(1)->click();
    QCOMPARE(sent(), QByteArray::fromHex("aaaa01aaab"));
    QCOMPARE(w().frameMessage(), QString());
}

void TstWindowForm1::receivedBytesAppearAsHex()
{
    panel->board.write(QByteArray::fromHex("000aff1005"));
    // Bytes show without a leading zero and with two spaces between them, so 0a is A. They arrive
    // through the event loop, which is why the text is waited for and not compared at once.
    QUICK_TRY_COMPARE(w().Text7->text(), "0  A  FF  10  5");
    QCOMPARE(w().iByte, 5);
}

void TstWindowForm1::entriesFollowEarlierAndTypedText()
{
    w().Text7->setText("typed");
    panel->board.write(QByteArray::fromHex("aaaa05aaaf"));
    QUICK_TRY_COMPARE(w().Text7->text(), "typed  AA  AA  5  AA  AF");
    panel->board.write(QByteArray::fromHex("5501020304"));
    QUICK_TRY_COMPARE(w().Text7->text(), "typed  AA  AA  5  AA  AF  55  1  2  3  4");
}

void TstWindowForm1::fewerThanFiveBytesShowNothingYet()
{
    panel->board.write(QByteArray::fromHex("aaaa05aa"));
    // Waiting for the count proves that the four bytes have arrived. Without it the area could be
    // empty merely because nothing had been read yet.
    QUICK_TRY_COMPARE(w().port().InBufferCount(), 4);
    QVERIFY(w().Text7->isEmpty());
    panel->board.write(QByteArray::fromHex("af"));
    QUICK_TRY_COMPARE(w().Text7->text(), "AA  AA  5  AA  AF");
}

void TstWindowForm1::sevenWaitingShowFive()
{
    panel->board.write(QByteArray::fromHex("01020304050607"));
    QUICK_TRY_COMPARE(w().Text7->text(), "1  2  3  4  5");
    // Bytes 6 and 7 stay in the port's buffer. Three more complete a second group of five, which
    // shows as 6 to A.
    QCOMPARE(w().port().InBufferCount(), 2);
    panel->board.write(QByteArray::fromHex("08090a"));
    QUICK_TRY_COMPARE(w().Text7->text(), "1  2  3  4  5  6  7  8  9  A");
}

void TstWindowForm1::sendNotificationLeavesWaitingBytesAlone()
{
    panel->board.write(QByteArray::fromHex("01020304"));
    QUICK_TRY_COMPARE(w().port().InBufferCount(), 4);
    // More than the line takes at once, so the port's send queue backs up
    // and raises its send notification as the board reads it away.
    QVERIFY(w().port().Output(QByteArray(64 * 1024, char(0x55))));
    bool sendEventSeen = false;
    // The flag is only ever raised, so a later event with another code cannot take back what was
    // seen.
    connect(&w().port(), &window::CommPort::OnComm, this,
            [&] { sendEventSeen |= w().port().CommEvent() == window::CommPort::EventSend; });
    // Each try reads the board before it looks at the flag, because the send queue drains only as
    // the board reads. The inner parentheses keep the comma from splitting the macro's arguments.
    QUICK_TRY_VERIFY_WITH_TIMEOUT((panel->board.readAvailable(), sendEventSeen), 10000);
    QVERIFY(w().Text7->isEmpty());
    QCOMPARE(w().port().InBufferCount(), 4);
}

void TstWindowForm1::clearButtonEmptiesTheArea()
{
    panel->board.write(QByteArray::fromHex("0102030405"));
    QUICK_TRY_VERIFY(!w().Text7->isEmpty());
    w().Command2->click();
    QVERIFY(w().Text7->isEmpty());
    w().Command2->click();
    QVERIFY(w().Text7->isEmpty());
    QCOMPARE(panel->board.strayBytes(), QByteArray());
}

void TstWindowForm1::boxClickEmptiesTheAreaFirst()
{
    w().Text7->setText("AA  AA  5  AA  AF");
    w().channelBox(2)->click();
    QVERIFY(w().Text7->isEmpty());
    QCOMPARE(sent(), QByteArray::fromHex("aaaa02aaa8"));
}

void TstWindowForm1::lostBoardIsReportedInTheWindow()
{
    // Closing the board's end stands for a device pulled out. The window learns of it while events
    // are processed, so the closed port is waited for.
    panel->board.closeMaster();
    QUICK_TRY_VERIFY(!w().port().portOpen());
    QVERIFY(w().frameMessage().contains(u"lost"));
    w().channelBox(4)->click();
    QVERIFY(w().frameMessage().contains(u"frame not sent"));
    QVERIFY(w().channelBox(4)->isEnabled());
}

QTEST_MAIN(TstWindowForm1)
#include "tst_window_form1.moc"
