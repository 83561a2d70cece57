// SPDX-License-Identifier: MIT
#include "frame/byte_text.h"
#include "mqtt/wish_queue.h"

#include <QTest>

using mqtt::QueuedFrame;
using mqtt::WishQueue;

namespace {

QueuedFrame command(int channel, bool on)
{
    return QueuedFrame{*frame::commandFrame(static_cast<std::uint8_t>(channel),
                                            on ? frame::kCommandOn : frame::kCommandOff),
                       mqtt::Switch{channel, on}, false};
}

QueuedFrame raw(int channel, std::uint8_t command)
{
    frame::Frame bytes{0xAA, 0xAA, static_cast<std::uint8_t>(channel), command, 0x00};
    if (const auto check = frame::checkByte(bytes[2], command))
        bytes[4] = *check;
    return QueuedFrame{bytes, mqtt::switchOfFrame(bytes), true};
}

// "5 ON", "raw AA AA 06 66 60", in the order the line would get them.
QStringList drained(WishQueue& queue)
{
    QStringList order;
    while (!queue.empty()) {
        const QueuedFrame next = queue.takeFront();
        if (next.raw)
            order << QStringLiteral("raw ") + frame::frameText(next.bytes);
        else
            order << QStringLiteral("%1 %2")
                         .arg(next.state->channel)
                         .arg(next.state->on ? "ON" : "OFF");
    }
    return order;
}

} // namespace

class TstMqttWishQueue : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void latestWishTakesTheOldOnesPlace();
    void allReplacesTheSixteen();
    void floodStaysBounded();
    void rawFramesKeepTheirTurn();
    void commandAfterRawQueuesBehindIt();
    void rawFramesAreCapped();
    void clearSaysHowManyWaited();
};

void TstMqttWishQueue::latestWishTakesTheOldOnesPlace()
{
    WishQueue queue;
    QCOMPARE(queue.add(command(3, true)), WishQueue::Added::Queued);
    QCOMPARE(queue.add(command(7, true)), WishQueue::Added::Queued);
    QCOMPARE(queue.add(command(3, false)), WishQueue::Added::Replaced);
    QCOMPARE(queue.add(command(9, false)), WishQueue::Added::Queued);
    QCOMPARE(queue.add(command(7, false)), WishQueue::Added::Replaced);
    QCOMPARE(drained(queue), (QStringList{"3 OFF", "7 OFF", "9 OFF"}));
}

void TstMqttWishQueue::allReplacesTheSixteen()
{
    WishQueue queue;
    queue.add(command(12, false));
    queue.add(command(2, true));
    for (int channel = 1; channel <= 16; ++channel)
        queue.add(command(channel, true));
    for (int channel = 1; channel <= 16; ++channel)
        queue.add(command(channel, false));
    QCOMPARE(queue.size(), std::size_t{16});
    QStringList expected{"12 OFF", "2 OFF", "1 OFF"};
    for (int channel = 3; channel <= 16; ++channel) {
        if (channel != 12)
            expected << QStringLiteral("%1 OFF").arg(channel);
    }
    QCOMPARE(drained(queue), expected);
}

void TstMqttWishQueue::floodStaysBounded()
{
    WishQueue queue;
    for (int i = 0; i < 20000; ++i)
        queue.add(command(i % 16 + 1, (i / 16) % 2 == 0));
    QCOMPARE(queue.size(), std::size_t{16});
    // 20000 commands are 1250 rounds of sixteen: the last round switched off.
    QStringList expected;
    for (int channel = 1; channel <= 16; ++channel)
        expected << QStringLiteral("%1 OFF").arg(channel);
    QCOMPARE(drained(queue), expected);
}

void TstMqttWishQueue::rawFramesKeepTheirTurn()
{
    WishQueue queue;
    queue.add(command(1, true));
    QCOMPARE(queue.add(raw(6, frame::kCommandThird)), WishQueue::Added::Queued);
    QCOMPARE(queue.add(raw(6, frame::kCommandThird)), WishQueue::Added::Queued);
    queue.add(command(1, false));
    QCOMPARE(drained(queue), (QStringList{"1 OFF", "raw AA AA 06 66 60", "raw AA AA 06 66 60"}));
}

void TstMqttWishQueue::commandAfterRawQueuesBehindIt()
{
    // Replacing the first command would leave the raw frame's OFF last.
    WishQueue queue;
    queue.add(command(5, true));
    queue.add(raw(5, frame::kCommandOff));
    QCOMPARE(queue.add(command(5, true)), WishQueue::Added::Queued);
    QCOMPARE(queue.add(command(5, false)), WishQueue::Added::Replaced);
    QCOMPARE(queue.add(command(5, true)), WishQueue::Added::Replaced);
    QCOMPARE(drained(queue), (QStringList{"5 ON", "raw AA AA 05 55 50", "5 ON"}));
}

void TstMqttWishQueue::rawFramesAreCapped()
{
    WishQueue queue;
    for (std::size_t i = 0; i < WishQueue::kMaxRawFrames; ++i)
        QCOMPARE(queue.add(raw(6, frame::kCommandThird)), WishQueue::Added::Queued);
    QCOMPARE(queue.add(raw(6, frame::kCommandThird)), WishQueue::Added::Refused);
    // Commands still find room, and a raw frame does again once one has gone.
    QCOMPARE(queue.add(command(2, true)), WishQueue::Added::Queued);
    queue.takeFront();
    QCOMPARE(queue.add(raw(6, frame::kCommandThird)), WishQueue::Added::Queued);
    QCOMPARE(queue.size(), WishQueue::kMaxRawFrames + 1);
}

void TstMqttWishQueue::clearSaysHowManyWaited()
{
    WishQueue queue;
    for (std::size_t i = 0; i < WishQueue::kMaxRawFrames; ++i)
        queue.add(raw(6, frame::kCommandThird));
    queue.add(command(2, true));
    QCOMPARE(queue.clear(), WishQueue::kMaxRawFrames + 1);
    QVERIFY(queue.empty());
    QCOMPARE(queue.add(raw(6, frame::kCommandThird)), WishQueue::Added::Queued);
}

QTEST_GUILESS_MAIN(TstMqttWishQueue)
#include "tst_mqtt_wish_queue.moc"
