// SPDX-License-Identifier: MIT
// The receive log.

#include "window/form1.h"

#include "frame/byte_text.h"
#include "receive_view/receive_view.h"

namespace window {

// Each receive event moves one block from the port into the log as text, and the clear button
// empties that log.
void Form1::MSComm1_OnComm()
{
    if (MSComm1.CommEvent() != CommPort::EventReceive)
        return;
    const QByteArray block = MSComm1.Input();
    if (block.isEmpty())
        return;
    // Read before the log changes, as it decides both the entries' form and whether they replace
    // or follow.
    const bool areaWasEmpty = Text7->isEmpty();
    const QString entries = frame::receiveEntries(block, areaWasEmpty);
    if (areaWasEmpty)
        Text7->setText(entries);
    else
        Text7->append(entries);
    iByte = static_cast<qint16>(block.size());
}

void Form1::Command2_Click()
{
    Text7->clear();
}

} // namespace window
