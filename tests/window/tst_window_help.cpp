// SPDX-License-Identifier: MIT
#include "receive_view/receive_view.h"
#include "serial/port_rule.h"
#include "support/panel_fixture.h"
#include "support/quick_try.h"
#include "window/help_window.h"

#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolTip>

// Tests what the window tells its user: the tooltips, the help window and how F1 opens it. Every
// test starts with a new panel already on screen, because tooltips and key presses need a shown
// window. The scan button's tooltip is the one that changes, following the command typed in Text4,
// so it is read again after typing. The help text is searched for the facts it must state and not
// compared word for word.
class TstWindowHelp : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void scanButtonNamesTheCommandInTheField_data();
    void scanButtonNamesTheCommandInTheField();
    void eachControlExplainsItself();
    void aControlWithoutHelpShowsNoTooltip();
    void f1OpensOneHelpBesideTheWindow();
    void helpStatesThePortRuleVersionAndLicence();

  private:
    std::unique_ptr<Panel> panel;
};

void TstWindowHelp::init()
{
    panel = std::make_unique<Panel>();
    QVERIFY(panel->start());
    panel->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel->window.get()));
}

void TstWindowHelp::cleanup()
{
    // Qt has one tooltip for the whole application, so one left showing would make a later test
    // believe that its own control had raised it.
    QToolTip::hideText();
    panel.reset();
}

void TstWindowHelp::scanButtonNamesTheCommandInTheField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("mustHold");
    QTest::newRow("aa switches every relay on") << "aa" << QStringList{"now AA", "every relay on"};
    QTest::newRow("55 switches every relay off")
        << "55" << QStringList{"now 55", "every relay off"};
    QTest::newRow("66 switches none") << "66" << QStringList{"now 66", "no relay"};
    QTest::newRow("another byte goes out as it stands")
        << "12" << QStringList{"now 12", "check field holds it"};
    // The tooltip shows what was typed in capitals even when it is not a byte.
    QTest::newRow("no byte sends nothing") << "zz" << QStringList{"now ZZ", "sends nothing"};
    QTest::newRow("an empty field sends nothing")
        << "" << QStringList{"now empty", "sends nothing"};
}

void TstWindowHelp::scanButtonNamesTheCommandInTheField()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, mustHold);
    window::Form1& w = *panel->window;
    // At start-up the field holds 55.
    QVERIFY2(w.Command3->toolTip().contains(u"now 55"), qPrintable(w.Command3->toolTip()));
    w.Text4->setFocus();
    w.Text4->selectAll();
    // The field is emptied and filled with keys, so the tooltip must follow a user's edits. In the
    // row with no text this key press is the only change.
    QTest::keyClick(w.Text4, Qt::Key_Delete);
    QTest::keyClicks(w.Text4, typed);
    const QString tip = w.Command3->toolTip();
    for (const QString& part : mustHold)
        QVERIFY2(tip.contains(part), qPrintable(tip + " lacks " + part));
    // The range is hexadecimal and holds whatever the command is: a full scan in the port tests
    // sends 17 frames, the last for channel 10, which is 16.
    QVERIFY2(tip.contains(u"00 to 10"), qPrintable(tip));
    // Only the tooltip changed: the caption is the button's own.
    QCOMPARE(w.Command3->text(), QString::fromUtf8("在线检测"));
}

void TstWindowHelp::eachControlExplainsItself()
{
    window::Form1& w = *panel->window;
    const QList<QWidget*> explained{w.Command2, w.Command3, w.Text1, w.Text3,
                                    w.Text4,    w.Text5,    w.Text7, w.channelBox(5)};
    // A set drops duplicates, so two controls sharing one text would make it smaller than the list
    // of eight. Text2 is not in the list, so its tooltip is not checked here.
    QSet<QString> tips;
    for (QWidget* control : explained) {
        QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
        tips.insert(control->toolTip());
    }
    QCOMPARE(tips.size(), explained.size());
    QCOMPARE(w.Command2->text(), QString::fromUtf8("清空接收区"));
    QVERIFY2(w.channelBox(5)->toolTip().contains(u"Relay 5"),
             qPrintable(w.channelBox(5)->toolTip()));
}

void TstWindowHelp::aControlWithoutHelpShowsNoTooltip()
{
    // A tooltip the window itself held would show over every control that
    // has none of its own, such as the channel labels.
    window::Form1& w = *panel->window;
    QCOMPARE(w.toolTip(), QString());
    const QPoint inside = w.Label3->rect().center();
    QHelpEvent help(QEvent::ToolTip, inside, w.Label3->mapToGlobal(inside));
    // Qt passes a tooltip event that a control does not use on to its parents. sendEvent returns
    // when that is done, so the result can be checked at once.
    QApplication::sendEvent(w.Label3, &help);
    QVERIFY2(!QToolTip::isVisible(), qPrintable(QToolTip::text()));
}

void TstWindowHelp::f1OpensOneHelpBesideTheWindow()
{
    window::Form1& w = *panel->window;
    w.activateWindow();
    QTest::keyClick(&w, Qt::Key_F1);
    // The help window is found as a child of the panel window, so it must keep that parent for
    // this search and the count below to work.
    auto* help = w.findChild<window::HelpWindow*>();
    QVERIFY(help);
    QUICK_TRY_VERIFY(help->isVisible());
    QVERIFY(!help->isModal());
    // F1 again brings the same window forward rather than a second one.
    w.activateWindow();
    QTest::keyClick(&w, Qt::Key_F1);
    QCOMPARE(w.findChildren<window::HelpWindow*>().size(), 1);
    // The panel goes on working beside it.
    w.channelBox(3)->click();
    QCOMPARE(panel->board.read(5), QByteArray::fromHex("aaaa03aaa9"));
}

void TstWindowHelp::helpStatesThePortRuleVersionAndLicence()
{
    window::Form1& w = *panel->window;
    w.showHelp();
    auto* text = w.findChild<QLabel*>(QStringLiteral("helpText"));
    QVERIFY(text);
    const QString shown = text->text();
    // The label holds HTML source, so the port rule is escaped before the search; otherwise a
    // character such as < in it would not match.
    for (const QString& part :
         {QStringLiteral("Ctrl+P"), QStringLiteral("F1"), QStringLiteral("Space"),
          serial::portRuleText().toHtmlEscaped(), QStringLiteral("man relay-panel"),
          window::HelpWindow::docFolder(), QStringLiteral(RELAY_VERSION), QStringLiteral("MIT")})
        QVERIFY2(shown.contains(part), qPrintable(part));
}

QTEST_MAIN(TstWindowHelp)
#include "tst_window_help.moc"
