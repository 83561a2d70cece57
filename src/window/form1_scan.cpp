// SPDX-License-Identifier: MIT
// The online scan and its paced wait.

#include "window/form1.h"

#include "frame/byte_text.h"
#include "frame/check.h"
#include "frame/pacing.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <utility>

namespace window {

void Form1::Command3_Click()
{
    iScanStep = 1;
    scanChannels();
}

namespace {

// How long one scan step waits for a line that takes no bytes: short, so
// that the window and a stop signal are answered at once; a line that
// takes bytes at all has room for five of them well within it.
constexpr int kScanRoomWaitMs = 100;

} // namespace

void Form1::scanChannels()
{
    QPointer<Form1> alive(this);
    const int roomWait = MSComm1.roomWaitMs();
    MSComm1.setRoomWaitMs(kScanRoomWaitMs);
    for (;;) {
        if (iScanStep == 1) {
            if (iScanCount >= frame::kChannelCount)
                break;
            ++iScanCount;
            iScanChannel = iScanCount;
            Text3->setText(frame::hexText(static_cast<std::uint32_t>(iScanChannel)));
        } else {
            // A channel box wrote its own frame during the wait: send that first.
            iScanStep = 1;
        }
        padChannel();
        makeCheck();
        bool written = false;
        // Once the line stalls, the scan's steps fail at once, without a
        // wait and under the one message already shown, until it takes
        // bytes again.
        if (!scanLineStalled_ || MSComm1.lineTakesBytes()) {
            scanLineStalled_ = false;
            written = transmitFrame();
            scanLineStalled_ = !written && MSComm1.portOpen() && !MSComm1.lineTakesBytes();
        }
        // The frame a box wrote during the wait went out or failed at this
        // step; when it failed, the box goes back to what it showed before.
        if (const int held = std::exchange(heldChannel_, 0); held != 0 && !written)
            channelBox(held)->setChecked(!heldTicked_);
        pause(scanStep_);
        if (!alive)
            return;
        if (closing_)
            break;
    }
    MSComm1.setRoomWaitMs(roomWait);
    scanLineStalled_ = false;
    iScanChannel = 0;
    iScanCount = -1;
    heldChannel_ = 0;
}

void Form1::delay(float& rTime)
{
    // Written so that a time that is not a number is out of range as well.
    if (!(rTime >= frame::kShortestWait && rTime <= frame::kLongestWait))
        rTime = frame::kFallbackWait;
    pause(rTime);
}

void Form1::pause(float seconds)
{
    QElapsedTimer clock;
    clock.start();
    const auto wait = std::chrono::nanoseconds(static_cast<qint64>(double(seconds) * 1e9));

    QPointer<Form1> alive(this);
    // Events are processed at least once, however short the wait.
    QCoreApplication::processEvents();
    // Sleep until the next event or the deadline rather than polling: a
    // scan would otherwise hold a whole core for its 3.4 seconds.
    while (alive && !closing_ && std::chrono::nanoseconds(clock.nsecsElapsed()) < wait) {
        const auto left = wait - std::chrono::nanoseconds(clock.nsecsElapsed());
        QEventLoop loop;
        QTimer deadline;
        deadline.setTimerType(Qt::PreciseTimer);
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &Form1::closing, &loop, &QEventLoop::quit);
        deadline.start(std::chrono::ceil<std::chrono::milliseconds>(left));
        loop.exec();
    }
}

void Form1::closeEvent(QCloseEvent* event)
{
    // A scan under way sends nothing more once the window is closing.
    closing_ = true;
    Q_EMIT closing();
    QWidget::closeEvent(event);
}

} // namespace window
