// SPDX-License-Identifier: MIT
#include "window/help_texts.h"

#include "frame/channel_texts.h"
#include "frame/check.h"
#include "frame/field_value.h"
#include "frame/pacing.h"
#include "serial/port_rule.h"

namespace window {

// What a command does to the relays it reaches.
QString HelpTexts::commandEffect(const QString& commandText)
{
    // An empty result means the text is no byte; it must be ruled out before *command is read
    // below.
    const auto command = frame::byteValue(commandText);
    if (!command)
        return tr("The command field holds no hexadecimal byte (00-FF), so the scan sends "
                  "nothing.");
    switch (*command) {
    case frame::kCommandOn:
        return tr("Command AA switches every relay on.");
    case frame::kCommandOff:
        return tr("Command 55 switches every relay off.");
    case frame::kCommandThird:
        return tr("Command 66 switches no relay.");
    default:
        return tr("The board knows AA (on), 55 (off) and 66; any other command goes out with "
                  "the check byte as the check field holds it.");
    }
}

// Form1::addHelp calls this at start-up and after each change to Text4, so the tooltip follows the
// field as it is edited.
QString HelpTexts::scanButton(const QString& commandText)
{
    // Upper case is for display alone: a typed aa shows as AA, while commandEffect gets the text
    // untouched.
    const QString command = commandText.toUpper();
    const QString what =
        tr("Online detection: sends the command in the command field, now %1, "
           "to channels 00 to %2 (hex), one frame every %3 s; channels that "
           "answer show in the receive area.")
            .arg(command.isEmpty() ? tr("empty") : command, frame::lastScanChannelText())
            .arg(frame::kFrameGapSeconds);
    //: Two sentences one after the other: Chinese puts no space between them.
    return tr("%1 %2").arg(what, commandEffect(commandText));
}

QString HelpTexts::clearButton()
{
    return tr("Clears the receive area.");
}

// Fields count from 1: addHelp passes its array index plus one, so Text1 is 1 and Text5 is 5.
QString HelpTexts::frameField(int field)
{
    switch (field) {
    case 1:
    case 2:
        return tr("Header byte: every frame starts with AA AA.");
    case 3:
        return tr("Channel, in hex: 01 to %1 for relays 1 to %2. A channel box writes its own "
                  "channel here.")
            .arg(frame::lastScanChannelText())
            .arg(frame::kChannelCount);
    case 4:
        return tr("Command: AA switches the relay on, 55 off. A channel box writes its own "
                  "command here; the online detection sends the one standing here.");
    // Takes 5, and also a number outside 1 to 4, so that each path returns a text. By the rule it
    // states, channel 01 with command AA gives AB.
    default:
        return tr("Check byte: channel XOR command, worked out when a frame with command AA, 55 "
                  "or 66 is sent.");
    }
}

QString HelpTexts::receiveArea()
{
    // Five matches the RThreshold and InputLen that Form1::Load sets; a change there makes this
    // text wrong.
    return tr("What the board sends back, in hex, five bytes at a time. It is cleared before "
              "each channel box's frame.");
}

// The number is the relay's, not the one in the box's object name: Check2 carries channel 1 and so
// reads Relay 1.
QString HelpTexts::channelBox(int channel)
{
    return tr("Relay %1: tick to switch it on (command AA), clear to switch it off (55).")
        .arg(channel);
}

QString HelpTexts::help(const QString& docFolder)
{
    // The keys named here are bound in Form1: F1 in addHelp, Ctrl+P in the constructor. Change
    // both places together.
    const QString keys =
        tr("<h3>Keys</h3>"
           "<p><b>Tab</b> and <b>Shift+Tab</b> move between the boxes, fields and buttons; "
           "<b>Space</b> switches the channel box that has the focus, again and again.<br>"
           "<b>Ctrl+P</b> (or a click on the port line, or a right-click on the window) "
           "chooses the port.<br><b>F1</b> opens this help.</p>");
    const QString port =
        tr("<h3>Which port</h3><p>%1</p>").arg(serial::portRuleText().toHtmlEscaped());
    // The folder is escaped before the code tags go round it, so the tags stay markup and an
    // ampersand in the path shows as itself.
    const QString docs =
        tr("<h3>Documentation</h3><p>The manual page: <code>man relay-panel</code>. "
           "The guides (the panel, ports, the simulated board, relayctl, MQTT, the web page) "
           "are in %1, and in <code>docs/</code> beside the source.</p>")
            .arg(QStringLiteral("<code>%1</code>").arg(docFolder.toHtmlEscaped()));
    const QString about = tr("<h3>Version and licence</h3><p>Relay Panel %1. MIT licence: "
                             "free to use, change and share, without warranty.</p>")
                              .arg(QStringLiteral(RELAY_VERSION));
    return keys + port + docs + about;
}

} // namespace window
