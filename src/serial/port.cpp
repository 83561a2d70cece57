// SPDX-License-Identifier: MIT
#include "serial/port.h"

#include "serial/line_left_behind.h"
#include "serial/line_room.h"
#include "serial/open_failure.h"
#include "serial/port_holder.h"
#include "serial/port_names.h"
#include "serial/stale_lock.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/file.h>
#include <termios.h>
#endif

namespace serial {

Port::Port(QObject* parent) : QObject(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, &Port::readyRead);
    connect(&port_, &QSerialPort::bytesWritten, this, &Port::onBytesWritten);
    connect(&port_, &QSerialPort::errorOccurred, this, &Port::onError);
}

Port::~Port() = default;

QString Port::deviceName() const
{
    return explicitDevice_.isEmpty() ? devicePathForPortNumber(portNumber_) : explicitDevice_;
}

void Port::setReadBufferSize(qint64 size)
{
    port_.setReadBufferSize(size > 0 ? size : 0);
}

bool Port::open()
{
    if (port_.isOpen())
        return true;

    // One device, one lock, whatever name it was given: the serial port
    // layer's lock file is named after the device it opens, so it opens the
    // device's real path (a /dev/serial/by-id link and /dev/ttyUSB0 lock
    // the same LCK..ttyUSB0, as other serial programs expect).
    const QString realPath = QFileInfo(deviceName()).canonicalFilePath();
    // The line is set up before open(): re-applying a setting that is already
    // in force fails on some devices, pseudo-terminals among them.
    port_.setPortName(realPath.isEmpty() ? deviceName() : realPath);
    port_.setBaudRate(settings_.baudRate);
    port_.setParity(settings_.parity);
    port_.setDataBits(settings_.dataBits);
    port_.setStopBits(settings_.stopBits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Other serial programs write a lock as the process id alone, which the
    // serial port layer takes for stale and would take over: a lock of a live
    // process is honoured here, whoever wrote it. One that names no live
    // process is left from a crash or a power cut, and is taken over.
    if (const auto lock = portLock(deviceName());
        lock && lock->alive && lock->pid != QCoreApplication::applicationPid()) {
        error_ = openFailureMessage(
            diagnoseOpenFailure(deviceName(), QSerialPort::PermissionError, QString()), advice_);
        return false;
    }
    removeStaleLock(deviceName());
    bool ok = port_.open(QIODevice::ReadWrite);
    // A program killed while it held the line could not put it back; the
    // serial port layer refuses to re-apply settings already in force.
    if (!ok && port_.error() == QSerialPort::UnsupportedOperationError &&
        resetLineLeftBehind(deviceName(), settings_.baudRate)) {
        port_.clearError();
        ok = port_.open(QIODevice::ReadWrite);
    }
    if (!ok) {
        error_ = openFailureMessage(
            diagnoseOpenFailure(deviceName(), port_.error(), port_.errorString()), advice_);
        port_.clearError();
        return false;
    }
    if (!lockDescriptor()) {
        port_.close();
        port_.clearError();
        return false;
    }
    // Bytes that waited on the line from before this open answer nothing
    // this program sent and would shift every later block of five; every
    // open, the first and every later one (another port chosen, a
    // replugged device), starts with an empty receive queue.
    port_.clear(QSerialPort::Input);
    lostReason_.clear();
    Q_EMIT opened();
    return true;
}

void Port::close()
{
    port_.close();
}

bool Port::lockDescriptor()
{
#ifdef Q_OS_UNIX
    // The lock file keeps out the programs that honour lock files; the
    // exclusive lock on the device itself keeps out every program that
    // takes one, root's included, whatever name it opened the device by.
    while (::flock(int(port_.handle()), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return true; // a device that cannot be locked is used unlocked
        OpenFailure failure;
        failure.kind = OpenFailure::Kind::InUse;
        failure.device = deviceName();
        failure.holder = portHolder(deviceName());
        error_ = openFailureMessage(failure, advice_);
        return false;
    }
#endif
    return true;
}

bool Port::write(QByteArrayView bytes)
{
    if (!port_.isOpen()) {
        error_ = lostReason_.isEmpty()
                     ? tr("Cannot write to %1: the port is closed").arg(deviceName())
                     : lostReason_;
        return false;
    }
    if (bytes.isEmpty())
        return true;
    const QDeadlineTimer deadline(roomWaitMs_);
    // What an earlier write left queued goes first, so bytes keep their order.
    while (port_.bytesToWrite() > 0) {
        if (!waitForRoomOrFail(deadline))
            return false;
        port_.flush();
        if (!port_.isOpen())
            return false;
    }
    if (!waitForRoomOrFail(deadline))
        return false;
    // The line takes a byte now, so the first part goes at once; whatever
    // does not fit is queued and follows as the line drains.
    const qint64 taken = port_.write(bytes.data(), bytes.size());
    if (taken != bytes.size()) {
        // The serial port layer queues all it is given: taking less, or
        // nothing, means the port failed under it, and a frame cut short
        // would shift every later one.
        fail(tr("The connection on %1 was lost: %2").arg(deviceName(), port_.errorString()));
        return false;
    }
    port_.flush();
    return port_.isOpen();
}

bool Port::waitForRoomOrFail(const QDeadlineTimer& deadline)
{
    switch (waitForRoom(int(port_.handle()), deadline)) {
    case LineRoom::Ready:
        return true;
    case LineRoom::TimedOut:
        error_ = tr("The line on %1 is not taking bytes").arg(deviceName());
        return false;
    case LineRoom::Gone:
        break;
    }
    fail(tr("The connection on %1 was lost: the line hung up").arg(deviceName()));
    return false;
}

bool Port::lineTakesBytes() const
{
    return port_.isOpen() && port_.bytesToWrite() == 0 &&
           waitForRoom(int(port_.handle()), QDeadlineTimer(0)) == LineRoom::Ready;
}

bool Port::lineStillThere() const
{
    if (!port_.isOpen())
        return false;
    return waitForRoom(int(port_.handle()), QDeadlineTimer(0)) != LineRoom::Gone;
}

bool Port::drainOutput()
{
    if (!port_.isOpen())
        return false;
    // The tail of the last frame first; a line that takes none of it for
    // the whole wait is reported rather than waited on for ever.
    while (port_.bytesToWrite() > 0) {
        if (!waitForRoomOrFail(QDeadlineTimer(kRoomWaitMs)))
            return false;
        port_.flush();
        if (!port_.isOpen())
            return false;
    }
#ifdef Q_OS_UNIX
    while (::tcdrain(port_.handle()) != 0) {
        if (errno != EINTR)
            return false;
    }
#endif
    return true;
}

QByteArray Port::read(qint64 maxSize)
{
    return port_.isOpen() ? port_.read(maxSize) : QByteArray();
}

QByteArray Port::readAll()
{
    return port_.isOpen() ? port_.readAll() : QByteArray();
}

void Port::discardInput()
{
    if (port_.isOpen())
        port_.clear(QSerialPort::Input);
}

void Port::discardOutput()
{
    if (port_.isOpen())
        port_.clear(QSerialPort::Output);
}

int Port::descriptor() const
{
    return port_.isOpen() ? int(port_.handle()) : -1;
}

void Port::onBytesWritten(qint64 bytes)
{
    Q_EMIT bytesWritten(bytes);
    if (port_.isOpen() && port_.bytesToWrite() == 0)
        Q_EMIT allWritten();
}

void Port::onError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
        return;
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        return; // reported by open
    default:
        break;
    }
    if (!port_.isOpen())
        return;
    // A write that would block is back-pressure, not a loss: the queued
    // bytes go when the line takes them again.
    const bool lineThere = lineStillThere();
    if ((error == QSerialPort::WriteError || error == QSerialPort::ResourceError) && lineThere &&
        port_.bytesToWrite() > 0) {
        port_.clearError();
        return;
    }
    // A port whose device is gone keeps reporting errors as fast as it can
    // until it is closed, so close it at once. The port layer's own text for
    // a vanished device is whatever the last system call left behind
    // ("Unknown error", "Inappropriate ioctl for device"): say what happened.
    if (!lineThere) {
        fail(tr("The connection on %1 was lost: the device was unplugged or closed")
                 .arg(deviceName()));
        return;
    }
    fail(tr("The connection on %1 was lost: %2").arg(deviceName(), port_.errorString()));
}

void Port::fail(const QString& reason)
{
    error_ = reason;
    lostReason_ = reason;
    port_.close();
    port_.clearError();
    Q_EMIT lost(reason);
}

} // namespace serial
