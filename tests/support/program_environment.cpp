// SPDX-License-Identifier: MIT
#include "support/program_environment.h"

#include <QTemporaryDir>

QProcessEnvironment programEnvironment()
{
    // Made readable by its owner only, as Qt asks of a runtime directory;
    // removed when the test ends.
    static const QTemporaryDir runtimeDir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    return environment;
}

QProcessEnvironment noDisplayEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}
