#include "os/display_guard.h"

#include <QDebug>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace os {
namespace {

bool guarding = false;
QString guardedProgram;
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
    const QString reason = heldMessages.isEmpty() ? message : heldMessages.constFirst();
    const QString line = QStringLiteral("%1: cannot open the display (%2); run it on a desktop "
                                        "session or under a virtual X server such as xvfb-run.\n")
                             .arg(guardedProgram, reason.trimmed());
    std::fputs(qPrintable(line), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

DisplayGuard::DisplayGuard(const QString& programName)
{
    guardedProgram = programName;
    previousHandler = qInstallMessageHandler(guardedHandler);
    guarding = true;
}

DisplayGuard::~DisplayGuard()
{
    guarding = false;
    qInstallMessageHandler(previousHandler);
    for (const QString& held : std::exchange(heldMessages, {}))
        qWarning().noquote() << held;
}

} // namespace os
