// SPDX-License-Identifier: MIT
// Help where the eye is: tooltips on the controls, and F1's help window.

#include "window/form1.h"

#include "frame/check.h"
#include "receive_view/receive_view.h"
#include "window/help_texts.h"
#include "window/help_window.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <array>

namespace window {

void Form1::addHelp()
{
    Command2->setToolTip(HelpTexts::clearButton());
    // The scan button names the command it would send now.
    const auto describeScan = [this] {
        Command3->setToolTip(HelpTexts::scanButton(Text4->text()));
    };
    connect(Text4, &QLineEdit::textChanged, this, describeScan);
    describeScan();
    const std::array<QLineEdit*, 5> frameFields{Text1, Text2, Text3, Text4, Text5};
    for (std::size_t index = 0; index < frameFields.size(); ++index)
        frameFields[index]->setToolTip(HelpTexts::frameField(static_cast<int>(index) + 1));
    Text7->setToolTip(HelpTexts::receiveArea());
    for (int channel = 1; channel <= frame::kChannelCount; ++channel)
        channelBox(channel)->setToolTip(HelpTexts::channelBox(channel));

    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, this, &Form1::showHelp);
}

void Form1::showHelp()
{
    if (!help_) {
        help_ = new HelpWindow(this);
        help_->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Shown beside the panel, never modal: a scan under way goes on.
    help_->show();
    help_->raise();
    help_->activateWindow();
}

} // namespace window
