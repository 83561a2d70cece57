// SPDX-License-Identifier: MIT
#pragma once

#include "serial/port.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace window {

// The window's serial line in the terms its procedures are written in: a
// handful of properties set before the port opens, Output to write, and an
// OnComm notification, raised on the owning thread, with CommEvent and Input
// to read what arrived. Load sets every property in a fixed order;
// InputMode and OutBufferSize are kept only for that (Input always yields
// bytes, and writes wait for room instead of filling a buffer of fixed
// size). Opening, locking, writing whole and noticing a lost line are the
// plain port's (line()).
class CommPort : public QObject
{
    Q_OBJECT

  public:
    // Codes of CommEvent.
    static constexpr qint16 EventSend = 1;    // the send queue drained below SThreshold
    static constexpr qint16 EventReceive = 2; // RThreshold or more bytes are waiting

    static constexpr qint32 InputModeText = 0;
    static constexpr qint32 InputModeBinary = 1;

    explicit CommPort(QObject* parent = nullptr);
    ~CommPort() override;

    serial::Port& line() { return line_; }

    void setInputMode(qint32 mode) { inputMode_ = mode; }
    void setInBufferSize(qint16 size) { line_.setReadBufferSize(size); }
    void setOutBufferSize(qint16 size) { outBufferSize_ = size; }
    // Port number n names the platform's n-th serial port, unless a device
    // was named explicitly, which then takes precedence.
    void setCommPort(qint16 portNumber) { line_.setPortNumber(portNumber); }
    void setDeviceName(const QString& device) { line_.setDeviceName(device); }
    // 0 empties the receive (send) queue of an open port.
    void setInBufferCount(qint16 count);
    void setOutBufferCount(qint16 count);
    bool setSettings(const QString& settings);
    void setRThreshold(qint16 threshold) { rThreshold_ = threshold; }
    void setInputLen(qint16 length) { inputLen_ = length; }
    void setSThreshold(qint16 threshold) { sThreshold_ = threshold; }
    bool setPortOpen(bool open);

    bool portOpen() const { return line_.isOpen(); }
    QString deviceName() const { return line_.deviceName(); }
    // Why the last operation that returned false failed, or why the line was lost, as one line.
    QString errorString() const { return error_; }

    // The bytes go to the line as one whole, or none of them (see serial::Port::write).
    bool Output(QByteArrayView bytes);
    // Between these two, Output only gathers bytes, and endFrame hands them
    // to the line as one whole, so a frame written byte by byte never
    // leaves half of itself on the line.
    void beginFrame();
    bool endFrame();
    void setRoomWaitMs(int milliseconds) { line_.setRoomWaitMs(milliseconds); }
    int roomWaitMs() const { return line_.roomWaitMs(); }
    bool lineTakesBytes() const { return line_.lineTakesBytes(); }

    qint16 CommEvent() const { return commEvent_; }
    // The oldest waiting bytes, at most InputLen of them (all when InputLen is 0).
    QByteArray Input();
    qint64 InBufferCount() const { return line_.bytesAvailable(); }
    // Bytes written but not handed to the system yet. An EventSend follows
    // when fewer than SThreshold of them are left.
    qint64 OutBufferCount() const { return line_.bytesToWrite(); }

  Q_SIGNALS:
    void OnComm();

  private:
    bool write(QByteArrayView bytes);
    bool failed();
    void onOpened();
    void onBytesWritten();
    void raiseReceiveIfDue();
    void scheduleReceiveCheck();

    serial::Port line_;
    qint32 inputMode_ = InputModeText;
    qint16 outBufferSize_ = 512;
    qint16 rThreshold_ = 0;
    qint16 inputLen_ = 0;
    qint16 sThreshold_ = 0;
    qint16 commEvent_ = 0;
    bool notifying_ = false;
    // One receive notification until Input takes bytes: the notification
    // means "bytes are waiting", and a handler still reading them (or one
    // nested in a scan's paced wait) must not be called again for them.
    bool receiveArmed_ = true;
    bool recheckScheduled_ = false;
    bool sendQueueAboveThreshold_ = false;
    bool gatheringFrame_ = false;
    QByteArray frame_;
    QString error_;
};

} // namespace window
