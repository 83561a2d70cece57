// SPDX-License-Identifier: MIT
// Which port the window drives, its loss and its return, and a change of port.

#include "window/form1.h"

#include "serial/port_memory.h"
#include "window/port_chooser.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <utility>

namespace window {

void Form1::showPortStatus(const QString& text)
{
    portLine_->setText(text);
}

QString Form1::portStatus() const
{
    return portLine_->text();
}

void Form1::portLost(const QString& reason)
{
    if (boardStarter_ && MSComm1.deviceName() == startedDevice_) {
        // Its window was closed or it stopped: no cable to check.
        boardEnded_ = true;
        showMessage(tr("The simulated board has ended, so nothing more can be sent or received. "
                       "Press Ctrl+P to start it again."));
        showPortStatus(tr("Simulated board ended: press Ctrl+P or click here to start it again"));
        return;
    }
    // The reconnect watch has heard of the loss first: it was made before this window connected.
    if (!reconnect_.isWaiting()) {
        showMessage(tr("%1. Nothing more can be sent or received; check the cable and start the "
                       "program again.")
                        .arg(reason));
        showPortStatus(tr("Port %1 lost").arg(MSComm1.deviceName()));
        return;
    }
    showMessage(tr("%1. Waiting for the device to come back (check the cable); nothing is sent "
                   "until then.")
                    .arg(reason));
    showPortStatus(tr("Port %1 lost, waiting for it to come back").arg(MSComm1.deviceName()));
}

void Form1::portReconnected(const QString& device)
{
    // The loss message is over; a refusal of a field typed since then stands.
    if (!markedField_)
        clearFrameMessage();
    showPortStatus(tr("Port %1 open again").arg(device));
}

bool Form1::switchPort(const QString& device)
{
    portError_.clear();
    const QString previous = MSComm1.deviceName();
    const bool wasOpen = MSComm1.portOpen();
    MSComm1.setPortOpen(false);
    MSComm1.setDeviceName(device);
    if (MSComm1.setPortOpen(true)) {
        device_ = device;
        clearFrameMessage();
        showPortStatus(tr("Port %1").arg(device));
        return true;
    }
    portError_ = MSComm1.errorString();
    MSComm1.setDeviceName(previous);
    if (wasOpen && !MSComm1.setPortOpen(true))
        showPortStatus(tr("No port open: %1").arg(MSComm1.errorString()));
    return false;
}

void Form1::setBoardStarter(BoardStarter start, const QString& device)
{
    boardStarter_ = std::move(start);
    startedDevice_ = device;
}

bool Form1::restartBoard()
{
    QString error;
    const QString device = boardStarter_(error);
    if (device.isEmpty() || !switchPort(device)) {
        showMessage(tr("The simulated board could not be started again: %1")
                        .arg(device.isEmpty() ? error : portError_));
        return false;
    }
    startedDevice_ = device;
    boardEnded_ = false;
    showPortStatus(tr("Port %1 (the simulated board, started again)").arg(device));
    return true;
}

void Form1::choosePort()
{
    if (boardEnded_ && boardStarter_) {
        restartBoard();
        return;
    }
    if (chooser_) {
        chooser_->raise();
        chooser_->activateWindow();
        return;
    }
    // Shown with open(), never exec(): a nested event loop here would hold
    // a scan's paced wait for as long as the dialog stays open.
    auto* chooser = new PortChooser(PortChooser::Purpose::Switch, this);
    chooser_ = chooser;
    chooser->offerSystemPorts(MSComm1.deviceName());
    connect(chooser, &QDialog::finished, this, [this, chooser](int result) {
        if (result == QDialog::Accepted) {
            const QString device = chooser->chosenDevice();
            // A scan under way takes the new port from its next step on.
            if ((device == MSComm1.deviceName() && MSComm1.portOpen()) || switchPort(device)) {
                serial::rememberPort(device);
            } else {
                chooser->setProblem(portError_);
                chooser->open();
                return;
            }
        }
        chooser->deleteLater();
    });
    chooser->open();
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // The port line is the way in to the chooser.
    if (watched == portLine_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        portLine_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        choosePort();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::contextMenuEvent(QContextMenuEvent* event)
{
    // Only the background: fields and the receive area keep their own menus.
    if (childAt(event->pos()) && childAt(event->pos()) != portLine_ &&
        childAt(event->pos()) != messageLine_) {
        QWidget::contextMenuEvent(event);
        return;
    }
    event->accept();
    choosePort();
}

} // namespace window
