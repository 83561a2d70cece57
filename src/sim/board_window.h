// SPDX-License-Identifier: MIT
#pragma once

#include "sim/board.h"
#include "sim/line_reading.h"

#include <QLabel>
#include <QList>
#include <QPlainTextEdit>
#include <QWidget>
#include <bitset>

namespace sim {

// Shows the board: sixteen relay lamps, the device to connect to, the line
// settings the other end chose and what arrived. It only displays.
class BoardWindow : public QWidget
{
    Q_OBJECT

  public:
    explicit BoardWindow(QWidget* parent = nullptr);

    void showDevicePath(const QString& path);
    void showRelays(std::bitset<frame::kChannelCount> relays);
    void showLine(const LineReading& line);
    void appendLog(const QString& line);

  private:
    QList<QLabel*> lamps_;
    QLabel* device_ = nullptr;
    QLabel* line_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
};

} // namespace sim
