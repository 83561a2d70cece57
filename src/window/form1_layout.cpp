// SPDX-License-Identifier: MIT
// The window's controls, places and start-up texts.

#include "window/form1.h"

#include "receive_view/receive_view.h"
#include "window/window_manager_hints.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QValidator>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace window {

namespace {

constexpr int px(int twips)
{
    return twips / Form1::kTwipsPerPixel;
}

QRect twipRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

// Limits what the user types or pastes, but not what the program writes:
// QLineEdit's own maximum length would cut the program's texts as well.
class TypedLengthLimit : public QValidator
{
  public:
    TypedLengthLimit(int limit, QLineEdit* field) : QValidator(field), field_(field), limit_(limit)
    {
    }
    State validate(QString& input, int& pos) const override
    {
        const qsizetype excess = input.size() - limit_;
        if (excess <= 0)
            return Acceptable;
        // The program's own texts come with setText, which starts a new undo
        // history; they are kept whole (and count as too long for typing).
        if (!field_->isUndoAvailable())
            return Invalid;
        // What the user typed or pasted ends at the cursor. Keep as much of
        // its beginning as there is room for, as a length limit would: "a5f"
        // pasted over the whole field leaves "a5".
        if (pos < excess)
            return Invalid;
        input.remove(pos - excess, excess);
        pos -= static_cast<int>(excess);
        return Acceptable;
    }

  private:
    QLineEdit* field_;
    int limit_;
};

QColor desktopColour()
{
#ifdef Q_OS_WIN
    const COLORREF c = GetSysColor(COLOR_DESKTOP);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
#else
    // Other systems have no desktop colour to ask for: a fixed blue stands in.
    return QColor(0x3A, 0x6E, 0xA5);
#endif
}

} // namespace

Form1::Form1(const QString& device, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      device_(device)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(px(8340), px(3765));

    QPalette desktop = palette();
    desktop.setColor(QPalette::Window, desktopColour());
    setPalette(desktop);
    setAutoFillBackground(true);

    createControls();
    indexControls();
    addHelp();

    MSComm1.setObjectName(QStringLiteral("MSComm1"));
    // The window's messages point to its port chooser, not to options.
    MSComm1.line().setFailureAdvice(serial::Advice::Window);
    connect(&MSComm1, &CommPort::OnComm, this, &Form1::MSComm1_OnComm);
    // After the reconnect watch's own connection: by the time portLost runs
    // it has decided whether the device is waited for.
    connect(&MSComm1.line(), &serial::Port::lost, this, &Form1::portLost);
    connect(&reconnect_, &serial::PortReconnect::reconnected, this, &Form1::portReconnected);
    auto* portShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(portShortcut, &QShortcut::activated, this, &Form1::choosePort);
}

Form1::~Form1() = default;

QLineEdit* Form1::addField(const char* name, int left, int top, int width, int height)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(twipRect(left, top, width, height));
    return field;
}

QLabel* Form1::addLabel(const char* name, const QString& caption, int left, int top, int width,
                        int height)
{
    auto* label = new QLabel(caption, this);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(twipRect(left, top, width, height));
    return label;
}

void Form1::createControls()
{
    Text1 = addField("Text1", 240, 960, 375, 270);
    Text2 = addField("Text2", 930, 960, 375, 270);
    Text3 = addField("Text3", 1620, 960, 375, 270);
    Text4 = addField("Text4", 2280, 960, 375, 270);
    Text5 = addField("Text5", 3000, 960, 345, 270);
    for (QLineEdit* header : {Text1, Text2}) {
        header->setReadOnly(true);
        header->setEnabled(false);
    }
    for (QLineEdit* field : {Text1, Text2, Text4, Text5})
        field->setValidator(new TypedLengthLimit(2, field));

    Text7 = new receive_view::ReceiveView(this);
    Text7->setObjectName(QStringLiteral("Text7"));
    Text7->setGeometry(twipRect(5760, 1440, 2055, 975));
    Text7->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text7->setAccessibleName(QStringLiteral("接收数据区"));
    Label8 = addLabel("Label8", QStringLiteral("接收数据区"), 8040, 1440, 255, 975);
    Label8->setWordWrap(true);
    Label8->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The caption stands one character a line in a column sized for a small
    // system font; shrink it until all five lines show.
    QFont captionFont = Label8->font();
    if (QFontMetrics(captionFont).lineSpacing() * 5 > Label8->height()) {
        for (int pixels = 12; pixels > 8; --pixels) {
            captionFont.setPixelSize(pixels);
            if (QFontMetrics(captionFont).lineSpacing() * 5 <= Label8->height())
                break;
        }
    }
    Label8->setFont(captionFont);

    Command2 = new QPushButton(QStringLiteral("清空接收区"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(twipRect(480, 1560, 1215, 375));
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    Command3 = new QPushButton(QStringLiteral("在线检测"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setGeometry(twipRect(2160, 1560, 1095, 375));
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);

    for (int channel = 1; channel <= frame::kChannelCount; ++channel) {
        const QString name = QStringLiteral("Check%1").arg(channel + 1);
        auto* box = new QCheckBox(name, this);
        box->setObjectName(name);
        box->setGeometry(twipRect(480 * channel, 2520, 255, 255));
        box->setAccessibleName(tr("Channel %1").arg(channel));
        connect(box, &QCheckBox::clicked, this, [this, channel] { channelBoxClicked(channel); });
        channelBoxes_[channel - 1] = box;
    }
    Label2 = addLabel("Label2", QStringLiteral("1"), 480, 3000, 135, 255);
    Label3 = addLabel("Label3", QStringLiteral("5"), 2400, 3000, 255, 255);
    Label4 = addLabel("Label4", QStringLiteral("A"), 4800, 3000, 255, 255);
    Label5 = addLabel("Label5", QStringLiteral("10"), 7680, 2880, 255, 255);

    // Scratch fields hold intermediate values as text; they lie below the
    // client area and stay hidden even when the window is made taller.
    Text6 = addField("Text6", 0, 9480, 375, 270);
    Text8 = addField("Text8", 0, 9840, 495, 270);
    Text9 = addField("Text9", 600, 9840, 495, 270);
    Text10 = addField("Text10", 1200, 9840, 855, 270);
    Text10->setEnabled(false);
    for (QLineEdit* scratch : {Text6, Text8, Text9, Text10})
        scratch->hide();

    // Refused frames are explained in the empty band above the frame fields.
    messageLine_ = new QLabel(this);
    messageLine_->setObjectName(QStringLiteral("frameMessage"));
    messageLine_->setGeometry(twipRect(240, 120, 7860, 780));
    messageLine_->setWordWrap(true);
    messageLine_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    messageLine_->setStyleSheet(
        QStringLiteral("QLabel { background: #fff4d6; color: #8a1c1c; padding: 2px 6px; }"));
    messageLine_->hide();

    // Which device the window drives stands in the same band, under any message.
    portLine_ = new QLabel(this);
    portLine_->setObjectName(QStringLiteral("portStatus"));
    portLine_->setGeometry(messageLine_->geometry());
    portLine_->setWordWrap(true);
    portLine_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    portLine_->setStyleSheet(QStringLiteral("QLabel { color: white; padding: 2px 6px; }"));
    portLine_->lower();
    portLine_->setCursor(Qt::PointingHandCursor);
    portLine_->setToolTip(tr("Click here, press Ctrl+P or right-click the window to choose "
                             "another port."));
    portLine_->installEventFilter(this);
    messageLine_->raise();
}

void Form1::indexControls()
{
    const auto children = findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (!child->objectName().isEmpty())
            controlsByName_.insert(child->objectName().toLower(), child);
    }
}

QWidget* Form1::controlNamed(const QString& name) const
{
    return controlsByName_.value(name.toLower(), nullptr);
}

bool Form1::Load()
{
    iScanStep = 0;
    iDigit = 0;
    iScanCount = -1;
    iScanChannel = 0;

    Text1->setText(QStringLiteral("aa"));
    Text2->setText(QStringLiteral("aa"));
    Text3->setText(QStringLiteral("00"));
    Text4->setText(QStringLiteral("55"));
    Text5->clear();
    Text6->clear();
    Text7->clear();
    Text8->clear();
    Text9->clear();
    Text10->clear();

    MSComm1.setInputMode(CommPort::InputModeBinary);
    MSComm1.setInBufferSize(1024);
    MSComm1.setOutBufferSize(512);
    MSComm1.setCommPort(1);
    if (!device_.isEmpty())
        MSComm1.setDeviceName(device_);
    MSComm1.setInBufferCount(0);
    MSComm1.setOutBufferCount(0);
    if (!MSComm1.setSettings(QString::fromLatin1(serial::kBoardSettings))) {
        startupError_ = MSComm1.errorString();
        return false;
    }
    MSComm1.setRThreshold(5);
    MSComm1.setInputLen(5);
    MSComm1.setSThreshold(5);
    if (!MSComm1.setPortOpen(true)) {
        startupError_ = MSComm1.errorString();
        showPortStatus(tr("No port open: %1").arg(startupError_));
        return false;
    }
    // Emptying the receive buffer above found the port still closed. Bytes
    // that waited on the line from before start-up answer nothing this panel
    // sent and would shift every later block of five: drop them now.
    MSComm1.setInBufferCount(0);
    showPortStatus(portNotice_.isEmpty()
                       ? tr("Port %1").arg(MSComm1.deviceName())
                       : tr("Port %1 — %2").arg(MSComm1.deviceName(), portNotice_));
    return true;
}

void Form1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The toolkit's own hints always offer the window manager a move; the
    // window stays where it is put. The snap-back below covers the window
    // managers that ignore these hints.
    applyMotifHints(*this, fixedPlaceHints());
    // Pin the window where the system placed it once placement has settled.
    QTimer::singleShot(0, this, [this] {
        pinnedPos_ = pos();
        pinned_ = true;
    });
}

void Form1::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The window is not meant to be dragged about; put it back where it was.
    if (pinned_ && event->spontaneous() && pos() != pinnedPos_)
        QTimer::singleShot(0, this, [this] {
            if (pos() != pinnedPos_)
                move(pinnedPos_);
        });
}

} // namespace window
