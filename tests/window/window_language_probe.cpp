// SPDX-License-Identifier: MIT
// Opens the panel the way relay-panel does, in the language the environment
// asks for, provokes each of its messages and prints them one a line as
// "name<TAB>text", for tst_window_language to judge. The language is read
// once per process, so each language needs a process of its own.

#include "language/language.h"
#include "receive_view/receive_view.h"
#include "support/pty_pair.h"
#include "window/form1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <memory>

namespace {

void print(const char* name, const QString& text)
{
    std::printf("%s\t%s\n", name, QString(text).replace(u'\n', u' ').toUtf8().constData());
}

bool waitFor(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

} // namespace

int main(int argc, char* argv[])
{
    language::Translations translations(language::systemLanguage());
    QApplication app(argc, argv);
    translations.install();
    print("qtTranslations", translations.hasQt() ? QStringLiteral("yes") : QStringLiteral("no"));

    window::Form1 missing(QStringLiteral("/dev/relay-test-missing"));
    if (missing.Load())
        return 2;
    print("startup", missing.startupError());

    PtyPair board;
    auto window = std::make_unique<window::Form1>(board.devicePath());
    if (!window->Load())
        return 2;
    print("device", board.devicePath());

    window->Text2->setText(QStringLiteral("zz"));
    window->channelBox(1)->click();
    print("refusal", window->frameMessage());
    window->Text2->setText(QStringLiteral("aa"));

    window->Text4->setText(QStringLiteral("aa"));
    print("scanTip", window->Command3->toolTip());
    print("clearTip", window->Command2->toolTip());
    print("receiveTip", window->Text7->toolTip());
    window->showHelp();
    if (const auto* help = window->findChild<QLabel*>(QStringLiteral("helpText")))
        print("help", help->text());

    std::unique_ptr<QMenu> menu(window->Text7->createStandardContextMenu());
    QStringList actions;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            actions << action->text();
    }
    print("menu", actions.join(u'|'));
    QMessageBox box(QMessageBox::Critical, QString(), QString(), QMessageBox::Ok);
    print("okButton", box.button(QMessageBox::Ok)->text());

    board.closeMaster();
    if (!waitFor([&] { return !window->port().portOpen(); }))
        return 3;
    print("lost", window->frameMessage());
    window->channelBox(4)->click();
    print("sendAfterLoss", window->frameMessage());
    std::fflush(stdout);
    return 0;
}
