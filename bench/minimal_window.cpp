// SPDX-License-Identifier: MIT
// The yardstick for the panel's start-up: the least a Qt widgets program does to put a
// window of the panel's size on the screen. Like the panel it stays until it is sent
// SIGTERM: a window that closed itself at its first paint could be gone before the
// watcher had read whose window it was, and its paint then went unseen.
// With --with-text it also shows one label in the panel's captions, which is what it
// costs any window to bring up the system's fonts, Chinese fallback included.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(556, 251);
    if (app.arguments().contains(QStringLiteral("--with-text"))) {
        auto* caption = new QLabel(QStringLiteral("在线检测 清空接收区 aa 55"), &window);
        caption->move(16, 16);
    }
    window.show();
    return app.exec();
}
