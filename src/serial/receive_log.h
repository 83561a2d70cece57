#pragma once

#include <QByteArrayView>
#include <QString>

namespace serial {

// The text the receive area grows by when one block of received bytes is
// logged: one upper-case hexadecimal entry per byte without leading zero,
// entries two spaces apart, and no separator before the first entry of an
// empty area.
QString receiveEntries(QByteArrayView block, bool areaIsEmpty);

} // namespace serial
