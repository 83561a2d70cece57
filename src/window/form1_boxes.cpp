// SPDX-License-Identifier: MIT
// The sixteen channel switches.

#include "window/form1.h"

#include "receive_view/receive_view.h"

#include <QCheckBox>
#include <QLineEdit>

namespace window {

void Form1::channelBoxClicked(int channel)
{
    QCheckBox* box = channelBox(channel);
    // Disabling a box hands the keyboard focus on to the next one. A box that
    // had it gets it back, or the next Space would switch another channel.
    const bool hadFocus = focusWidget() == box;
    const bool ticked = box->isChecked();
    // Channel texts are lower-case hexadecimal without a leading zero: 1..f, 10.
    const QString channelText = QString::number(channel, 16);
    FrameOutcome outcome;
    if (ticked) {
        Text3->setText(channelText);
        Text4->setText(QStringLiteral("aa"));
        box->setEnabled(false);
        iScanStep = 0;
        outcome = sendFrame();
    } else {
        iScanStep = 0;
        box->setEnabled(false);
        Text3->setText(channelText);
        Text4->setText(QStringLiteral("55"));
        outcome = sendFrame();
    }
    box->setEnabled(true);
    settleBox(channel, ticked, outcome);
    if (hadFocus)
        box->setFocus(Qt::OtherFocusReason);
}

void Form1::settleBox(int channel, bool ticked, FrameOutcome outcome)
{
    switch (outcome) {
    case FrameOutcome::Sent:
        break;
    case FrameOutcome::HeldForScan:
        // Not refused: the scan sends it at its next step, and the box keeps
        // its state unless that step cannot write it.
        heldChannel_ = channel;
        heldTicked_ = ticked;
        break;
    case FrameOutcome::NotSent:
        // No frame switched the relay, so the box must not say it did.
        channelBox(channel)->setChecked(!ticked);
        break;
    }
}

Form1::FrameOutcome Form1::sendFrame()
{
    // While a scan has moved past channel 00 it sends the fields itself at its next step.
    if (iScanChannel != 0)
        return FrameOutcome::HeldForScan;
    Text7->clear();
    padChannel();
    makeCheck();
    return transmitFrame() ? FrameOutcome::Sent : FrameOutcome::NotSent;
}

} // namespace window
