// SPDX-License-Identifier: MIT
// The yardstick for the panel's start-up: the least a Qt widgets program does to put a
// window of the panel's size on the screen. It leaves once its first paint has gone out.
// With --with-text it also shows one label in the panel's captions, which is what it
// costs any window to bring up the system's fonts, Chinese fallback included.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace {

class LeavesAfterFirstPaint : public QWidget
{
  protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        // Quit from the event loop, not here: the painted pixels are sent to the display
        // only after this returns.
        if (!quitting_)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        quitting_ = true;
    }

  private:
    bool quitting_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    LeavesAfterFirstPaint window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(556, 251);
    if (app.arguments().contains(QStringLiteral("--with-text"))) {
        auto* caption = new QLabel(QStringLiteral("在线检测 清空接收区 aa 55"), &window);
        caption->move(16, 16);
    }
    window.show();
    return app.exec();
}
