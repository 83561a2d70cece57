// SPDX-License-Identifier: MIT
#include "window/help_window.h"

#include "window/help_texts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace window {

// Builds a dialog with one rich-text label above a Close button; the text comes from
// HelpTexts::help, which is given the documentation folder fixed at build time.
HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(tr("Relay Panel help"));
    auto* text = new QLabel(HelpTexts::help(docFolder()), this);
    text->setObjectName(QStringLiteral("helpText"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected; close() then lets the
    // delete-on-close attribute set in Form1::showHelp free the window.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
    // Wide enough for the port rule to read as a paragraph, not a column.
    text->setMinimumWidth(fontMetrics().averageCharWidth() * 64);
}

QString HelpWindow::docFolder()
{
    return QStringLiteral(RELAY_INSTALL_DOCDIR);
}

} // namespace window
