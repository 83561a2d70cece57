// SPDX-License-Identifier: MIT
#pragma once

#include "ctl/plan.h"
#include "serial/port.h"

#include <QByteArray>
#include <QObject>
#include <QTextStream>
#include <chrono>
#include <functional>
#include <optional>

namespace ctl {

// The port work of one relayctl run: opens the board's line, sends the
// planned frames and reads what comes back. Every method returns the exit
// status and has written its one error line when it is not 0.
class BoardSession : public QObject
{
    Q_OBJECT

  public:
    // After the last scan frame the board still gets this long to answer.
    static constexpr std::chrono::milliseconds kScanGrace{500};

    BoardSession(QTextStream& out, QTextStream& err, QObject* parent = nullptr);

    int sendFrames(const Plan& plan);
    int scan(const Plan& plan);
    int listen(const Plan& plan);

    // Ends a listen at the next turn of the event loop; a run that sends
    // finishes the frame under way and sends nothing more.
    void requestStop(int signalNumber);

  Q_SIGNALS:
    void received();
    void stopRequested();

  private:
    enum class WaitEnd { TimeUp, Done, PortLost, Stopped };

    // Opens the plan's device, waiting for it to appear when the plan says so.
    bool open(const Plan& plan);
    // Sends frame number index of count; the exit status when it could not.
    std::optional<int> sendOne(const frame::Frame& bytes, std::size_t index, std::size_t count);
    // The exit status when a wait ended the run, after sent of count frames.
    std::optional<int> afterWait(WaitEnd end, std::size_t sent, std::size_t count);
    int cutShort(const QString& reason, std::size_t sent, std::size_t count);
    // A stop after sent frames: the OFF of every pulse under way goes out,
    // then the run ends with status 1.
    int stopWithPulsesEnded(const Plan& plan, std::size_t sent);
    QString stopReason() const;
    // Whether what came holds a whole, well-checked frame for sent's channel.
    std::optional<frame::Frame> answerTo(const frame::Frame& sent) const;
    int finishSending();
    // Runs the event loop until done() holds (checked whenever bytes
    // arrive), the time is up (never when limit is empty), the port is lost
    // or a stop is requested.
    WaitEnd waitUntil(std::optional<std::chrono::milliseconds> limit,
                      const std::function<bool()>& done = {});
    void collect();
    int failure(const QString& message);

    QTextStream& out_;
    QTextStream& err_;
    serial::Port port_;
    QByteArray received_;
    bool verbose_ = false;
    bool lost_ = false;
    bool stopped_ = false;
    int stopSignal_ = 0;
};

} // namespace ctl
