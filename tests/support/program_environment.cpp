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
