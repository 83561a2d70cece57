// SPDX-License-Identifier: MIT
// Completing the frame in its fields and writing it to the port.

#include "window/form1.h"

#include "frame/byte_text.h"
#include "frame/check.h"
#include "frame/field_value.h"

#include <QLabel>
#include <QLineEdit>

namespace window {

namespace {

const char* const kFrameFieldRoles[] = {QT_TRANSLATE_NOOP("window::Form1", "header byte"),
                                        QT_TRANSLATE_NOOP("window::Form1", "header byte"),
                                        QT_TRANSLATE_NOOP("window::Form1", "channel"),
                                        QT_TRANSLATE_NOOP("window::Form1", "command"),
                                        QT_TRANSLATE_NOOP("window::Form1", "check byte")};

QString describeBadField(int fieldNumber, const QString& text)
{
    const QString role = Form1::tr(kFrameFieldRoles[fieldNumber - 1]);
    if (text.isEmpty())
        return Form1::tr("%1 is empty — frame not sent").arg(role);
    return Form1::tr("%1 \"%2\" is not a hexadecimal byte (00-FF) — frame not sent")
        .arg(role, text);
}

} // namespace

void Form1::padChannel()
{
    Text3->setText(frame::paddedChannel(Text3->text()));
}

void Form1::makeCheck()
{
    // A command with no value runs no check; the frame is refused when sent.
    const auto command = frame::fieldValue(Text4->text());
    if (!command)
        return;
    if (*command == frame::kCommandOff)
        check55();
    else if (*command == frame::kCommandOn)
        checkAA();
    else if (*command == frame::kCommandThird)
        check66();
}

void Form1::check55()
{
    computeCheck(*frame::commandDigit(frame::kCommandOff));
}

void Form1::checkAA()
{
    computeCheck(*frame::commandDigit(frame::kCommandOn));
}

void Form1::check66()
{
    computeCheck(*frame::commandDigit(frame::kCommandThird));
}

void Form1::computeCheck(int commandDigit)
{
    Text8->clear();
    Text9->clear();
    Text5->clear();

    // The board checks the channel's first and last characters one by one;
    // a channel that does not begin and end with a hexadecimal digit leaves
    // the check field empty, and the frame is refused when it is sent.
    const QString channel = Text3->text();
    if (channel.isEmpty())
        return;
    const auto first = frame::digitValue(channel.front());
    if (!first)
        return;
    Text8->setText(QString::number(*first));
    const auto last = frame::digitValue(channel.back());
    if (!last)
        return;
    Text9->setText(QString::number(*last));

    QString check;
    for (iDigit = 8; iDigit <= 9; ++iDigit) {
        const auto* scratch =
            qobject_cast<QLineEdit*>(controlNamed(QStringLiteral("text%1").arg(iDigit)));
        const int digit = scratch->text().toInt();
        check += frame::hexText(frame::checkDigit(digit, commandDigit));
    }
    Text5->setText(check);
}

bool Form1::frameFieldsHoldBytes()
{
    // Validate the whole frame first: a board that receives half a frame
    // stays out of step with the frames that follow.
    for (int field = 1; field <= 5; ++field) {
        auto* edit = qobject_cast<QLineEdit*>(controlNamed(QStringLiteral("text%1").arg(field)));
        if (!frame::byteValue(edit->text())) {
            refuseFrame(edit, describeBadField(field, edit->text()));
            return false;
        }
    }
    return true;
}

bool Form1::transmitFrame()
{
    clearFrameMessage();
    if (!frameFieldsHoldBytes())
        return false;

    // The five bytes go to the line as one whole: a stalled line gets none of
    // them rather than a frame cut short that would put the board out of step.
    MSComm1.beginFrame();
    char buffer[1];
    for (iByte = 1; iByte <= 5; ++iByte) {
        const auto* field =
            qobject_cast<QLineEdit*>(controlNamed(QStringLiteral("text%1").arg(iByte)));
        sFieldText = field->text();
        Text6->setText(QString::number(*frame::fieldValue(sFieldText)));
        buffer[0] = static_cast<char>(Text6->text().toInt());
        MSComm1.Output(QByteArrayView(buffer, 1));
    }
    if (!MSComm1.endFrame()) {
        showMessage(tr("%1 — frame not sent").arg(MSComm1.errorString()));
        return false;
    }
    return true;
}

void Form1::refuseFrame(QLineEdit* field, const QString& message)
{
    showMessage(message);
    markedField_ = field;
    QPalette marked = field->palette();
    marked.setColor(QPalette::Base, QColor(0xFF, 0xD0, 0xD0));
    field->setPalette(marked);
}

void Form1::clearFrameMessage()
{
    messageLine_->clear();
    messageLine_->hide();
    if (markedField_) {
        markedField_->setPalette(QPalette());
        markedField_ = nullptr;
    }
}

void Form1::showMessage(const QString& message)
{
    messageLine_->setText(message);
    messageLine_->show();
}

QString Form1::frameMessage() const
{
    return messageLine_->text();
}

} // namespace window
