// SPDX-License-Identifier: MIT
#pragma once

// Reading Form1 for the first time
//
// The window's controls keep fixed names: Text1 to Text10, Check2 to Check17,
// Command2, Command3, Label2 to Label5, Label8 and MSComm1. They are the
// controls' object names too, so the code, the tests and the look-up by name
// (controlNamed, "text3" finds Text3) all speak of the same thing; the gaps
// in the numbering are names that were never given, not lost controls.
// The handlers are named after control and event (Command3_Click,
// MSComm1_OnComm), and the form-level variables carry their type in front
// (s for a string, i for a 16-bit integer, r for a single-precision number).
//
// The procedures pass values through the window, not through arguments:
// - The frame that goes out is read back from the five frame fields when it
//   is sent, so whatever the user typed into the channel, command or check
//   field is what the board gets, and the shown frame is the sent frame.
// - Intermediate values are written as text into the scratch fields (Text6,
//   Text8, Text9, Text10, below the visible part of the window) and read
//   back from there; the tests read them to follow each step.
// - transmitFrame and computeCheck reach their fields by a name built from a
//   number ("text" and the field's number) on every call, through the same
//   look-up the tests use, so a field is always the one the window shows
//   under that name.
// - iByte is shared by transmitFrame (its loop index: 6 after a send) and
//   the receive log (the size of the block just logged); the two never run
//   at the same time.
// - MSComm1 raises its receive notification once and not again until Input
//   has taken bytes, and Input takes at most five: the receive log appends
//   whole blocks of five, in order, even while a scan's paced wait runs
//   other handlers nested inside it.
// Do not "simplify" these into arguments, cached pointers or local
// variables: each is behaviour that a user or a test can see.

#include "frame/check.h"
#include "frame/pacing.h"
#include "serial/port_reconnect.h"
#include "window/comm_port.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace receive_view {
class ReceiveView;
}

namespace window {

class HelpWindow;
class PortChooser;

// The relay panel's one window. Its procedures talk to each other through
// the texts of the fields (see the top of this file): the frame that goes
// out is exactly what the five frame fields show.
class Form1 : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int kTwipsPerPixel = 15;

    // An empty device opens serial port 1.
    explicit Form1(const QString& device = QString(), QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up: variables, field texts, then the serial port. Returns false
    // when the port cannot be configured or opened; startupError() says why.
    bool Load();
    QString startupError() const { return startupError_; }

    // The paced wait of the online scan: keeps the window responsive for
    // rTime seconds. A time outside 0.01..300 s becomes 3 s, and the caller
    // sees the 3.
    void delay(float& rTime);
    // For tests only: the scan's pause after each frame, in seconds, so that
    // a test can walk many scans quickly; it may be shorter than delay takes.
    // The program always pauses frame::kFrameGapSeconds, the board's own pace.
    void setScanStep(float seconds) { scanStep_ = seconds; }

    // A control by name, ignoring case ("text3" finds Text3); null if none.
    QWidget* controlNamed(const QString& name) const;
    QCheckBox* channelBox(int channel) const { return channelBoxes_.at(channel - 1); }
    QString frameMessage() const;
    CommPort& port() { return MSComm1; }
    serial::PortReconnect& reconnect() { return reconnect_; }

    // Closes the port and opens device with the same line settings and
    // thresholds; nothing else changes. A scan under way goes on: its next
    // step goes out on device, 0.2 s after the one before. When
    // device cannot be opened the port open before is opened again and
    // portError() says why.
    bool switchPort(const QString& device);
    QString portError() const { return portError_; }
    // The line that tells which device the window drives, shown above the
    // frame fields while no message stands there.
    QString portStatus() const;
    // Why the port opened at start-up is not the one remembered: shown on
    // the port line with the port.
    void setPortNotice(const QString& notice) { portNotice_ = notice; }
    // Lets the user pick another port (a click on the port line, a
    // right-click on the window's background, or Ctrl+P); the port picked
    // is remembered for next time. The chooser holds up nothing: a scan
    // under way goes on while it is open.
    void choosePort();

    // Starts the board again and returns its device, or an empty string
    // with the reason in error.
    using BoardStarter = std::function<QString(QString& error)>;
    // The board on device is one this program started itself (the
    // simulated board): when its line ends the window says the board has
    // ended, not that a cable may be loose, and the ways to choose a port
    // (Ctrl+P, a click on the port line, a right-click) start it again
    // through start instead.
    void setBoardStarter(BoardStarter start, const QString& device);
    // F1: the short help, beside the window.
    void showHelp();

    // Frame fields, the receive area and the scratch fields.
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QLineEdit* Text4 = nullptr;
    QLineEdit* Text5 = nullptr;
    QLineEdit* Text6 = nullptr;
    receive_view::ReceiveView* Text7 = nullptr;
    QLineEdit* Text8 = nullptr;
    QLineEdit* Text9 = nullptr;
    QLineEdit* Text10 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label8 = nullptr;

    // Form-level state, shared by the procedures below.
    QString sFieldText;
    qint16 iByte = 0;
    qint16 iDigit = 0;
    qint16 iScanChannel = 0;
    qint16 iScanStep = 0;
    qint16 iScanCount = -1;

  Q_SIGNALS:
    // The window is closing: every paced wait under way ends now.
    void closing();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Layout
    void createControls();
    QLineEdit* addField(const char* name, int left, int top, int width, int height);
    QLabel* addLabel(const char* name, const QString& caption, int left, int top, int width,
                     int height);
    void indexControls();

    // Channel switches
    enum class FrameOutcome { Sent, HeldForScan, NotSent };
    void channelBoxClicked(int channel);
    FrameOutcome sendFrame();
    void settleBox(int channel, bool ticked, FrameOutcome outcome);

    // Frame
    void padChannel();
    void makeCheck();
    void check55();
    void checkAA();
    void check66();
    void computeCheck(int commandDigit);
    // False when the frame was refused or could not be written whole.
    bool transmitFrame();
    bool frameFieldsHoldBytes();
    void refuseFrame(QLineEdit* field, const QString& message);
    void clearFrameMessage();
    void showMessage(const QString& message);

    // Receive log
    void MSComm1_OnComm();
    void Command2_Click();

    // The port: which device, its loss and its return
    void portLost(const QString& reason);
    void portReconnected(const QString& device);
    void showPortStatus(const QString& text);
    bool restartBoard();

    // Help where the eye is
    void addHelp();

    // Online scan
    void Command3_Click();
    // delay's wait without its range rule: keeps the window responsive for
    // the given seconds, and ends early when the window closes.
    void pause(float seconds);
    void scanChannels();

    CommPort MSComm1;
    serial::PortReconnect reconnect_{MSComm1.line()};
    QLabel* portLine_ = nullptr;
    QString portError_;
    QPointer<PortChooser> chooser_;
    QPointer<HelpWindow> help_;
    BoardStarter boardStarter_;
    QString startedDevice_;
    // The started board's line ended and it has not been started again.
    bool boardEnded_ = false;
    // A scan step found the line taking no bytes: the scan's later steps
    // send nothing until it takes bytes again.
    bool scanLineStalled_ = false;
    std::array<QCheckBox*, frame::kChannelCount> channelBoxes_{};
    // The box whose frame waits in the fields for the scan's next step, and
    // the state it claims; 0 when none waits.
    int heldChannel_ = 0;
    bool heldTicked_ = false;
    QLabel* messageLine_ = nullptr;
    QLineEdit* markedField_ = nullptr;
    QHash<QString, QWidget*> controlsByName_;
    QString device_;
    QString startupError_;
    QString portNotice_;
    bool closing_ = false;
    float scanStep_ = frame::kFrameGapSeconds;
    bool pinned_ = false;
    QPoint pinnedPos_;
};

} // namespace window
