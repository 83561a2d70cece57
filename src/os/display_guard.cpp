// SPDX-License-Identifier: MIT
#include "os/display_guard.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace os {
namespace {

// Installs a Qt message handler that queues messages while guarding is set and turns a fatal one
// into a single line on standard error and exit status 1. Qt takes the handler as a plain function
// pointer, so its state lives at file scope and serves one guard at a time.
bool guarding = false;
QString guardedProgram;
DisplayGuard::Translate translateLine;
QStringList heldMessages;
QtMessageHandler previousHandler = nullptr;

void guardedHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!guarding) {
        previousHandler(type, context, message);
        return;
    }
    if (type != QtFatalMsg) {
        heldMessages << message;
        return;
    }
    // The earliest held message gives the reason; the fatal text stands in when nothing was held.
    const QString reason = heldMessages.isEmpty() ? message : heldMessages.constFirst();
    const char* text =
        QT_TRANSLATE_NOOP("StartupFailure", "cannot open the display (%1); run it on a desktop "
                                            "session or under a virtual X server such as xvfb-run");
    const QString said =
        translateLine ? translateLine("StartupFailure", text) : QString::fromLatin1(text);
    const QString line =
        guardedProgram + QStringLiteral(": ") + said.arg(reason.trimmed()) + QLatin1Char('\n');
    std::fputs(qPrintable(line), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

DisplayGuard::DisplayGuard(const QString& programName, Translate translate)
{
    guardedProgram = programName;
    translateLine = std::move(translate);
    previousHandler = qInstallMessageHandler(guardedHandler);
    guarding = true;
}

DisplayGuard::~DisplayGuard()
{
    guarding = false;
    qInstallMessageHandler(previousHandler);
    translateLine = nullptr;
    // The list is emptied first and the previous handler is already back, so these reach normal
    // logging, each as a warning whatever its original type.
    for (const QString& held : std::exchange(heldMessages, {}))
        qWarning().noquote() << held;
}

} // namespace os
