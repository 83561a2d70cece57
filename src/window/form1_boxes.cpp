// The sixteen channel switches.

#include "window/form1.h"

#include "receive_view/receive_view.h"

#include <QCheckBox>
#include <QLineEdit>

void Form1::channelBoxClicked(int channel)
{
    QCheckBox* box = channelBox(channel);
    // Channel texts are lower-case hexadecimal without a leading zero: 1..f, 10.
    const QString channelText = QString::number(channel, 16);
    if (box->isChecked()) {
        Text3->setText(channelText);
        Text4->setText(QStringLiteral("aa"));
        box->setEnabled(false);
        iScanStep = 0;
        sendFrame();
    } else {
        iScanStep = 0;
        box->setEnabled(false);
        Text3->setText(channelText);
        Text4->setText(QStringLiteral("55"));
        sendFrame();
    }
    box->setEnabled(true);
}

void Form1::sendFrame()
{
    // While a scan has moved past channel 00 it sends the fields itself at its next step.
    if (iScanChannel != 0)
        return;
    Text7->clear();
    padChannel();
    makeCheck();
    transmitFrame();
}
