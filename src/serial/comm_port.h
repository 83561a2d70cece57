// SPDX-License-Identifier: MIT
#pragma once

#include "serial/line_room.h"
#include "serial/line_settings.h"
#include "serial/open_failure.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>

namespace serial {

// The program's one way to the serial line: a handful of properties set
// before the port opens, Output to write, and an OnComm notification, raised
// on the owning thread, with CommEvent and Input to read what arrived. The
// window's start-up sets every property in a fixed order; InputMode and
// OutBufferSize are kept only for that (Input always yields bytes, and
// writes wait for room instead of filling a buffer of fixed size).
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

    void setInputMode(qint32 mode) { inputMode_ = mode; }
    void setInBufferSize(qint16 size);
    void setOutBufferSize(qint16 size) { outBufferSize_ = size; }
    // Port number n names the platform's n-th serial port, unless a device
    // was named explicitly, which then takes precedence.
    void setCommPort(qint16 portNumber);
    void setDeviceName(const QString& device) { explicitDevice_ = device; }
    void setInBufferCount(qint16 count);
    void setOutBufferCount(qint16 count);
    bool setSettings(const QString& settings);
    void setRThreshold(qint16 threshold) { rThreshold_ = threshold; }
    void setInputLen(qint16 length) { inputLen_ = length; }
    void setSThreshold(qint16 threshold) { sThreshold_ = threshold; }
    // Whether failures to open advise command-line options or the window's chooser.
    void setFailureAdvice(Advice advice) { advice_ = advice; }
    bool setPortOpen(bool open);

    bool portOpen() const { return port_.isOpen(); }
    QString deviceName() const;
    // Why the last operation that returned false failed, as one line.
    QString errorString() const { return error_; }

    // Hands the bytes to the system, in order, as one whole: when the line
    // takes no byte for a while (a stalled board, a full buffer) none of them
    // go and Output fails with the port still open; once the first byte went,
    // the rest follow as the line takes them. Only a lost line closes the port.
    bool Output(QByteArrayView bytes);
    // Between these two, Output only gathers bytes, and endFrame hands them
    // to the system as one whole, so a frame written byte by byte never
    // leaves half of itself on the line.
    void beginFrame();
    bool endFrame();
    // Waits until the system has put every written byte on the line. Closing
    // the port puts the line settings found at open back at once, so a
    // program that exits right after Output calls this first lest its last
    // bytes leave at the wrong speed.
    bool drainOutput();
    // How long Output waits for a line that takes no bytes before it gives
    // the bytes up (kRoomWaitMs unless set).
    void setRoomWaitMs(int milliseconds) { roomWaitMs_ = milliseconds; }
    int roomWaitMs() const { return roomWaitMs_; }
    // The line takes a byte now; false while it is stalled or closed.
    bool lineTakesBytes() const;
    qint16 CommEvent() const { return commEvent_; }
    // The oldest waiting bytes, at most InputLen of them (all when InputLen is 0).
    QByteArray Input();
    qint64 InBufferCount() const;
    // Bytes written but not handed to the system yet: a line that takes
    // them slowly holds them back. An EventSend follows when they have gone
    // and SThreshold is 1.
    qint64 OutBufferCount() const;
    // The open line's descriptor, for a wait that must not hold up the
    // event loop (a drain on a thread of its own); -1 while closed.
    int descriptor() const;

  Q_SIGNALS:
    void OnComm();
    // setPortOpen(true) opened the device.
    void portOpened();
    // The port failed after it was opened (unplugged, read or write error) and is closed now.
    void portLost(const QString& reason);

  private:
    bool lockDescriptor();
    bool writeWhole(QByteArrayView bytes);
    bool waitForRoomOrFail(const QDeadlineTimer& deadline);
    bool lineStillThere() const;
    void onBytesWritten();
    void onError(QSerialPort::SerialPortError error);
    void raiseReceiveIfDue();
    void scheduleReceiveCheck();
    void fail(const QString& reason);

    QSerialPort port_;
    QString explicitDevice_;
    qint16 portNumber_ = 1;
    qint32 inputMode_ = InputModeText;
    qint16 outBufferSize_ = 512;
    LineSettings settings_;
    qint16 rThreshold_ = 0;
    qint16 inputLen_ = 0;
    qint16 sThreshold_ = 0;
    qint16 commEvent_ = 0;
    int roomWaitMs_ = kRoomWaitMs;
    Advice advice_ = Advice::CommandLine;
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
    QString lostReason_;
};

} // namespace serial
