// SPDX-License-Identifier: MIT
#include "window/port_chooser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kDeviceRole = Qt::UserRole;

// The second line of an entry: what the system says about the port.
QString details(const serial::PortEntry& port)
{
    serial::PortEntry rest = port;
    rest.device.clear();
    QString line = serial::portLine(rest).trimmed();
    return line.isEmpty() ? PortChooser::tr("no description") : line;
}

} // namespace

PortChooser::PortChooser(Purpose purpose, QWidget* parent) : QDialog(parent), purpose_(purpose)
{
    setObjectName(QStringLiteral("portChooser"));
    setWindowTitle(tr("Serial port"));

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("QLabel { color: #8a1c1c; }"));
    problem_->hide();

    auto* caption = new QLabel(tr("Port of the relay board:"), this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("ports"));
    caption->setBuddy(list_);
    auto* otherCaption = new QLabel(tr("Or another device:"), this);
    other_ = new QLineEdit(this);
    other_->setObjectName(QStringLiteral("otherDevice"));
    other_->setPlaceholderText(QStringLiteral("/dev/serial/by-id/..., /dev/ttyUSB0, COM5"));
    otherCaption->setBuddy(other_);

    auto* buttons = new QDialogButtonBox(this);
    open_ = buttons->addButton(tr("Open"), QDialogButtonBox::AcceptRole);
    close_ = buttons->addButton(purpose == Purpose::StartUp ? tr("Quit") : tr("Cancel"),
                                QDialogButtonBox::RejectRole);
    open_->setObjectName(QStringLiteral("open"));
    close_->setObjectName(purpose == Purpose::StartUp ? QStringLiteral("quit")
                                                      : QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // At start-up Return keeps meaning "give up", as the plain error did.
    QPushButton* byDefault = purpose == Purpose::StartUp ? close_ : open_;
    open_->setAutoDefault(false);
    close_->setAutoDefault(false);
    byDefault->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(problem_);
    layout->addWidget(caption);
    layout->addWidget(list_);
    layout->addWidget(otherCaption);
    layout->addWidget(other_);
    layout->addWidget(buttons);
    resize(520, 320);

    connect(list_, &QListWidget::itemSelectionChanged, this, &PortChooser::updateOpenButton);
    connect(other_, &QLineEdit::textChanged, this, &PortChooser::updateOpenButton);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        other_->clear();
        if (!chosenDevice().isEmpty())
            accept();
    });
    updateOpenButton();
    if (purpose == Purpose::StartUp)
        close_->setFocus();
}

void PortChooser::setPorts(const QList<serial::PortEntry>& ports, const QString& current)
{
    list_->clear();
    QList<serial::PortEntry> offered = ports;
    const bool known = std::any_of(ports.begin(), ports.end(), [&](const serial::PortEntry& port) {
        return port.device == current || port.stableName == current;
    });
    if (!current.isEmpty() && !known) {
        serial::PortEntry own;
        own.device = current;
        offered.prepend(own);
    }
    for (const serial::PortEntry& port : offered) {
        QString first = port.device;
        const bool inUseHere =
            !current.isEmpty() && (port.device == current || port.stableName == current);
        if (inUseHere && purpose_ == Purpose::Switch)
            first += tr("  — this panel's port");
        else if (inUseHere)
            first += tr("  — failed");
        else if (!port.heldBy.isEmpty())
            first += tr("  — in use by %1").arg(port.heldBy);
        serial::PortEntry rest = port;
        rest.heldBy.clear();
        auto* item = new QListWidgetItem(first + QLatin1Char('\n') + details(rest), list_);
        // The stable name survives a replug under another ttyUSBn.
        item->setData(kDeviceRole, port.stableName.isEmpty() ? port.device : port.stableName);
        if (inUseHere || !port.heldBy.isEmpty())
            item->setForeground(QColor(0x70, 0x70, 0x70));
        item->setToolTip(serial::portLine(port));
    }
    updateOpenButton();
}

void PortChooser::setProblem(const QString& problem)
{
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
}

QString PortChooser::problem() const
{
    return problem_->text();
}

QString PortChooser::chosenDevice() const
{
    const QString typed = other_->text().trimmed();
    if (!typed.isEmpty())
        return typed;
    const auto selected = list_->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(kDeviceRole).toString();
}

void PortChooser::updateOpenButton()
{
    open_->setEnabled(!chosenDevice().isEmpty());
}
