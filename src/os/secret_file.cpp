// SPDX-License-Identifier: MIT
#include "os/secret_file.h"

#include <QFile>
#include <sys/stat.h>

namespace os {

std::optional<QString> secretFileWarning(const QString& path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    const mode_t open = status.st_mode & (S_IRWXG | S_IRWXO);
    if ((open & (S_IRGRP | S_IROTH)) == 0)
        return std::nullopt;
    const QString who =
        (open & S_IROTH) ? QStringLiteral("anyone on this machine") : QStringLiteral("its group");
    return QStringLiteral("warning: %1 can be read by %2 (mode %3); make it yours alone with "
                          "chmod 600 %1")
        .arg(path, who)
        .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

} // namespace os
