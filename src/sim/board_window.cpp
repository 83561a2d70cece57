// SPDX-License-Identifier: MIT
#include "sim/board_window.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QVBoxLayout>

namespace sim {

namespace {

constexpr int kLampSize = 36;
constexpr int kLampsPerRow = 8;

// A radius of half the fixed lamp size, 36 / 2 = 18, turns the square label into a disc.
QString lampStyle(bool lit)
{
    return QStringLiteral("QLabel { border-radius: %1px; border: 1px solid #333;"
                          " background: %2; color: %3; font-weight: bold; }")
        .arg(kLampSize / 2)
        .arg(lit ? QStringLiteral("#ffcc33") : QStringLiteral("#555"))
        .arg(lit ? QStringLiteral("black") : QStringLiteral("#ddd"));
}

} // namespace

BoardWindow::BoardWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(tr("Relay board simulator"));

    auto* lampGrid = new QGridLayout;
    // Lamps are appended in relay order, so lamps_[i] is relay i + 1, the same numbering as the
    // bits showRelays gets. The window is their parent and deletes them.
    for (int relay = 1; relay <= frame::kChannelCount; ++relay) {
        auto* lamp = new QLabel(QString::number(relay), this);
        lamp->setObjectName(QStringLiteral("relay%1").arg(relay));
        lamp->setAlignment(Qt::AlignCenter);
        lamp->setFixedSize(kLampSize, kLampSize);
        // The property records what the style sheet shows. showRelays compares against it, so the
        // two must be set together.
        lamp->setProperty("lit", false);
        lamp->setStyleSheet(lampStyle(false));
        // Relay 8 lands in row 0, column 7, and relay 9 in row 1, column 0.
        lampGrid->addWidget(lamp, (relay - 1) / kLampsPerRow, (relay - 1) % kLampsPerRow);
        lamps_ << lamp;
    }

    device_ = new QLabel(this);
    device_->setObjectName(QStringLiteral("devicePath"));
    device_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // This text stands until the first call of showLine.
    line_ = new QLabel(tr("not set up yet"), this);
    line_->setObjectName(QStringLiteral("lineSettings"));
    line_->setWordWrap(true);
    auto* details = new QFormLayout;
    details->addRow(tr("Connect to:"), device_);
    details->addRow(tr("Line:"), line_);

    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("frameLog"));
    log_->setReadOnly(true);
    // Past 5000 lines the oldest are dropped, so a board left running does not fill memory with
    // its log.
    log_->setMaximumBlockCount(5000);
    log_->setFont(QFont(QStringLiteral("monospace")));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lampGrid);
    layout->addLayout(details);
    // The stretch factor gives the log the extra height when the window grows; lamps and details
    // keep theirs.
    layout->addWidget(log_, 1);
    resize(560, 420);
}

void BoardWindow::showDevicePath(const QString& path)
{
    device_->setText(path);
}

// Takes the state of all relays, not a change, so calling it again with the same bits does no
// harm.
void BoardWindow::showRelays(std::bitset<frame::kChannelCount> relays)
{
    for (int i = 0; i < frame::kChannelCount; ++i) {
        const bool lit = relays.test(i);
        // Setting a style sheet makes Qt work out the label's style and repaint it, so lamps that
        // keep their state are passed over.
        if (lamps_[i]->property("lit").toBool() == lit)
            continue;
        lamps_[i]->setProperty("lit", lit);
        lamps_[i]->setStyleSheet(lampStyle(lit));
    }
}

void BoardWindow::showLine(const LineReading& line)
{
    // The warning already contains the description of the line, so it replaces it and nothing is
    // lost.
    const auto warning = lineWarning(line);
    line_->setText(warning ? *warning : describeLine(line));
    // The empty style sheet takes the red away again once the line suits the board.
    line_->setStyleSheet(warning ? QStringLiteral("color: #b00;") : QString());
}

void BoardWindow::appendLog(const QString& line)
{
    log_->appendPlainText(line);
}

} // namespace sim
