// SPDX-License-Identifier: MIT
// Pasting into the two-character frame fields of the shown window: what does
// not fit is cut off, as a length limit would, rather than the paste refused.

#include "support/panel_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

// Checks that text pasted into Text4 and Text5 is cut to the room left in them. Each row gives a
// field, its starting text, whether that text is selected, the text to paste and the expected
// result. The test drives a shown window with a mouse click, the clipboard and key strokes, so the
// paste takes the route a user's would. One more typed key then confirms that the field is full.
class TstWindowFieldPaste : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void pasteIsCutToTheFieldsLength_data();
    void pasteIsCutToTheFieldsLength();
};

void TstWindowFieldPaste::pasteIsCutToTheFieldsLength_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    QTest::newRow("a5f over the whole command field leaves a5") << "Text4"
                                                                << "55" << true << "a5f"
                                                                << "a5";
    QTest::newRow("a5f into the empty check field leaves a5") << "Text5"
                                                              << "" << false << "a5f"
                                                              << "a5";
    // One character is there already and two are the limit, so only the a of a5f still fits,
    // behind the 7.
    QTest::newRow("a5f after one character of the check field leaves 7a") << "Text5"
                                                                          << "7" << false << "a5f"
                                                                          << "7a";
    QTest::newRow("a5f after a full command field adds nothing") << "Text4"
                                                                 << "55" << false << "a5f"
                                                                 << "55";
    QTest::newRow("aa pasted over the whole command field is kept") << "Text4"
                                                                    << "55" << true << "aa"
                                                                    << "aa";
}

void TstWindowFieldPaste::pasteIsCutToTheFieldsLength()
{
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(bool, selectAll);
    QFETCH(QString, pasted);
    QFETCH(QString, after);

    Panel panel;
    QVERIFY2(panel.start(), qPrintable(panel.window->startupError()));
    window::Form1& w = *panel.window;
    w.show();
    w.activateWindow();
    // A field can become the application's focus object only in an active window, and the keys
    // below go to whatever holds the focus.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* edit = qobject_cast<QLineEdit*>(w.controlNamed(field));
    QVERIFY(edit);
    edit->setText(before);

    QGuiApplication::clipboard()->setText(pasted);
    QTest::mouseClick(edit, Qt::LeftButton);
    QCOMPARE(QGuiApplication::focusObject(), edit);
    // The click leaves the cursor wherever it lands in the text. End moves it behind the last
    // character, so that 7 becomes 7a and not a7.
    QTest::keyClick(w.windowHandle(), Qt::Key_End);
    if (selectAll)
        QTest::keyClick(w.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), after);

    // Typing on into the full field adds nothing either.
    QTest::keyClick(w.windowHandle(), Qt::Key_End);
    QTest::keyClick(w.windowHandle(), Qt::Key_B);
    QCOMPARE(edit->text(), after);
}

QTEST_MAIN(TstWindowFieldPaste)
#include "tst_window_field_paste.moc"
