#include "app/startup_failure.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>

int reportStartupFailure(const QString& message)
{
    std::fprintf(stderr, "relay-panel: %s\n", qPrintable(message));
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Critical,
                    QCoreApplication::translate("StartupFailure", "Relay Panel"), message,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("startupFailure"));
    box.exec();
    return 1;
}
