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

// The programs' one way to the board's serial line: open a device with the
// board's line settings, write frames whole, read what comes back. The
// device is locked against every other program for as long as it is open,
// bytes that waited on the line from before an open are dropped, and a line
// that goes away closes the port and says so through lost().
class Port : public QObject
{
    Q_OBJECT

  public:
    explicit Port(QObject* parent = nullptr);
    ~Port() override;

    // Port number n names the platform's n-th serial port, unless a device
    // was named explicitly, which then takes precedence.
    void setPortNumber(qint16 portNumber) { portNumber_ = portNumber; }
    void setDeviceName(const QString& device) { explicitDevice_ = device; }
    QString deviceName() const;
    // Applied at the next open.
    void setSettings(const LineSettings& settings) { settings_ = settings; }
    const LineSettings& settings() const { return settings_; }
    // How many received bytes the port holds for reading (0: no limit).
    // Bytes beyond it wait in the system until reading makes room; none are dropped.
    void setReadBufferSize(qint64 size);
    // Whether failures to open advise command-line options or the window's chooser.
    void setFailureAdvice(Advice advice) { advice_ = advice; }

    bool open();
    void close();
    bool isOpen() const { return port_.isOpen(); }
    // Why the last operation that returned false failed, as one line.
    QString errorString() const { return error_; }

    // Hands the bytes to the system, in order, as one whole: when the line
    // takes no byte for a while (a stalled board, a full buffer) none of them
    // go and write fails with the port still open; once the first byte went,
    // the rest follow as the line takes them. Only a lost line closes the port.
    bool write(QByteArrayView bytes);
    // Bytes written but not handed to the system yet: a line that takes
    // them slowly holds them back. allWritten() follows when they have gone.
    qint64 bytesToWrite() const { return port_.isOpen() ? port_.bytesToWrite() : 0; }
    // Waits until the system has put every written byte on the line. Closing
    // the port puts the line settings found at open back at once, so a
    // program that exits right after a write calls this first lest its last
    // bytes leave at the wrong speed.
    bool drainOutput();
    // How long write waits for a line that takes no bytes before it gives
    // the bytes up (kRoomWaitMs unless set).
    void setRoomWaitMs(int milliseconds) { roomWaitMs_ = milliseconds; }
    int roomWaitMs() const { return roomWaitMs_; }
    // The line takes a byte now; false while it is stalled or closed.
    bool lineTakesBytes() const;

    qint64 bytesAvailable() const { return port_.isOpen() ? port_.bytesAvailable() : 0; }
    // The oldest waiting bytes, at most maxSize of them.
    QByteArray read(qint64 maxSize);
    QByteArray readAll();
    // Forgets the bytes received and not read yet, and those still to write.
    void discardInput();
    void discardOutput();
    // The open line's descriptor, for a wait that must not hold up the
    // event loop (a drain on a thread of its own); -1 while closed.
    int descriptor() const;

  Q_SIGNALS:
    // Bytes arrived and wait to be read.
    void readyRead();
    // Some written bytes went to the system.
    void bytesWritten(qint64 bytes);
    // The last written bytes went to the system: none wait in the port.
    void allWritten();
    // open() opened the device.
    void opened();
    // The port failed after it was opened (unplugged, read or write error) and is closed now.
    void lost(const QString& reason);

  private:
    bool lockDescriptor();
    bool waitForRoomOrFail(const QDeadlineTimer& deadline);
    bool lineStillThere() const;
    void onBytesWritten(qint64 bytes);
    void onError(QSerialPort::SerialPortError error);
    void fail(const QString& reason);

    QSerialPort port_;
    QString explicitDevice_;
    qint16 portNumber_ = 1;
    LineSettings settings_;
    int roomWaitMs_ = kRoomWaitMs;
    Advice advice_ = Advice::CommandLine;
    QString error_;
    QString lostReason_;
};

} // namespace serial
