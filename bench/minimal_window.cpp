// The yardstick for the panel's start-up: the least a Qt widgets program does to put a
// window of the panel's size on the screen. It leaves once its first paint has gone out.
#include <QApplication>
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
    window.show();
    return app.exec();
}
