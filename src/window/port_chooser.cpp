// SPDX-License-Identifier: MIT
#include "window/port_chooser.h"

#include "serial/port_listing.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace window {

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

// A device path has no spaces to wrap at: let it break after each slash,
// and inside any run of characters too long for one line.
QString breakableText(const QString& text)
{
    constexpr qsizetype kLongestRun = 40;
    const QChar zeroWidthSpace(0x200B);
    QString shown;
    qsizetype run = 0;
    for (const QChar c : text) {
        shown += c;
        run = c.isSpace() ? 0 : run + 1;
        if (c == QLatin1Char('/') || run >= kLongestRun) {
            shown += zeroWidthSpace;
            run = 0;
        }
    }
    return shown;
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
    // A long device name wraps inside the dialog instead of widening it.
    problem_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    problem_->setMinimumWidth(1);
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
    // What the user did last is what Open (and Return) takes: an entry picked
    // in the list empties the field, typing in the field drops the entry.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!list_->selectedItems().isEmpty())
            other_->clear();
    });
    connect(other_, &QLineEdit::textEdited, list_, &QListWidget::clearSelection);
    // Typed characters belong in the field: the list's search-as-you-type
    // would otherwise pick whichever port starts with "/" and open it.
    list_->installEventFilter(this);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        other_->clear();
        if (!chosenDevice().isEmpty())
            accept();
    });
    updateOpenButton();
    other_->setFocus();
}

bool PortChooser::eventFilter(QObject* watched, QEvent* event)
{
    // Tabbing into the list picks the entry it shows as current, so that
    // Return then opens what the user sees highlighted.
    if (watched == list_ && event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
            list_->selectedItems().isEmpty()) {
            if (!list_->currentItem() && list_->count() > 0)
                list_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
            if (list_->currentItem())
                list_->currentItem()->setSelected(true);
        }
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool typed =
            !key->text().isEmpty() && key->text().front().isPrint() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typed) {
            list_->clearSelection();
            other_->setFocus(Qt::OtherFocusReason);
            other_->end(false);
            other_->insert(key->text());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PortChooser::keyPressEvent(QKeyEvent* event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!returnKey || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    // A button that has the focus answers Return itself.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
        button->click();
        return;
    }
    // Return opens what was just typed or picked; with nothing there it
    // quits (at start-up) or cancels, so that nothing opens by accident.
    if (chosenDevice().isEmpty())
        reject();
    else
        accept();
}

void PortChooser::showEvent(QShowEvent* event)
{
    fitToScreen();
    QDialog::showEvent(event);
}

void PortChooser::fitToScreen()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    setMaximumWidth(room.width());
    if (width() > room.width())
        resize(room.width(), height());
}

void PortChooser::setPorts(const QList<serial::PortEntry>& ports, const QString& current)
{
    list_->clear();
    current_ = current;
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
        auto* item = new QListWidgetItem(list_);
        // The stable name survives a replug under another ttyUSBn.
        item->setData(kDeviceRole, port.stableName.isEmpty() ? port.device : port.stableName);
        showPort(item, port);
    }
    updateOpenButton();
}

void PortChooser::showPort(QListWidgetItem* item, const serial::PortEntry& port) const
{
    QString first = port.device;
    const bool inUseHere =
        !current_.isEmpty() && (port.device == current_ || port.stableName == current_);
    if (inUseHere && purpose_ == Purpose::Switch)
        first += tr("  — this panel's port");
    else if (inUseHere)
        first += tr("  — failed");
    else if (!port.heldBy.isEmpty())
        first += tr("  — in use by %1").arg(port.heldBy);
    serial::PortEntry rest = port;
    rest.heldBy.clear();
    item->setText(first + QLatin1Char('\n') + details(rest));
    if (inUseHere || !port.heldBy.isEmpty())
        item->setForeground(QColor(0x70, 0x70, 0x70));
    else
        item->setData(Qt::ForegroundRole, QVariant());
    item->setToolTip(serial::portLine(port));
}

void PortChooser::offerPorts(const QList<serial::PortEntry>& ports, const QString& current)
{
    setPorts(ports, current);
    // Finding who holds a port reads every process's open files: long
    // enough on a busy machine to hold up a scan's paced steps.
    delete holderSearch_;
    holderSearch_ = new QFutureWatcher<QList<serial::PortEntry>>(this);
    auto* search = holderSearch_;
    connect(search, &QFutureWatcher<QList<serial::PortEntry>>::finished, this, [this, search] {
        if (search != holderSearch_)
            return;
        showHolders(search->result());
        Q_EMIT holdersShown();
    });
    search->setFuture(QtConcurrent::run(&serial::withHolders, ports));
}

void PortChooser::offerSystemPorts(const QString& current)
{
    offerPorts(serial::listedPortEntries(), current);
}

void PortChooser::showHolders(const QList<serial::PortEntry>& ports)
{
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const QString device = item->data(kDeviceRole).toString();
        for (const serial::PortEntry& port : ports) {
            if (port.device == device || port.stableName == device) {
                showPort(item, port);
                break;
            }
        }
    }
}

void PortChooser::setProblem(const QString& problem)
{
    problemText_ = problem;
    problem_->setText(breakableText(problem));
    problem_->setVisible(!problem.isEmpty());
}

QString PortChooser::problem() const
{
    return problemText_;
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

} // namespace window
