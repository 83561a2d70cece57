// SPDX-License-Identifier: MIT
#include "os/secret_file.h"

#include <QFile>
#include <sys/stat.h>

namespace os {
namespace {

// Judges a file by the permission bits that stat reports, without opening it. Both public
// functions fetch the status here, and secretFileProblem() tests write access before falling back
// on the read check it shares with secretFileWarning().
std::optional<struct stat> fileStatus(const QString& path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// When both group and others have the bit, the wider audience is named.
QString whoCan(bool others)
{
    return others ? QStringLiteral("anyone on this machine") : QStringLiteral("its group");
}

QString modeText(const struct stat& status)
{
    // The mask drops the file type bits; four octal digits show a decimal 420 as 0644.
    return QStringLiteral("%1").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

std::optional<QString> readWarning(const QString& path, const struct stat& status)
{
    if ((status.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return std::nullopt;
    // The multi-argument arg() fills both %1 places in one pass, so a percent sign in the path is
    // not taken for a placeholder.
    return QStringLiteral("warning: %1 can be read by %2 (mode %3); make it yours alone with "
                          "chmod 600 %1")
        .arg(path, whoCan(status.st_mode & S_IROTH), modeText(status));
}

} // namespace

std::optional<QString> secretFileWarning(const QString& path)
{
    const auto status = fileStatus(path);
    return status ? readWarning(path, *status) : std::nullopt;
}

std::optional<SecretFileProblem> secretFileProblem(const QString& path)
{
    const auto status = fileStatus(path);
    if (!status)
        return std::nullopt;
    // Write access outranks read access: mode 0666 gives the refusal alone, 0644 goes on to the
    // warning.
    if (status->st_mode & (S_IWGRP | S_IWOTH))
        return SecretFileProblem{
            true, QStringLiteral("%1 can be changed by %2 (mode %3), so it is not used; make it "
                                 "yours alone with chmod 600 %1")
                      .arg(path, whoCan(status->st_mode & S_IWOTH), modeText(*status))};
    if (const auto warning = readWarning(path, *status))
        return SecretFileProblem{false, *warning};
    return std::nullopt;
}

} // namespace os
