// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

// How the programs name the board's channels to a person, from the one
// channel count, so that a board with another count reads right everywhere.
namespace frame {

// The channels as people number them on the board: "1 to 16", or with
// another word between the two ends, "1-16".
QString channelRange(QStringView between = u" to ");

// The kind of board the programs drive: "16-channel".
QString boardKind();

// The last channel a scan sends to, as two hexadecimal digits: "10"
// (a scan goes from 00 to it).
QString lastScanChannelText();

} // namespace frame
