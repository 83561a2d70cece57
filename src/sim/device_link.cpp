// SPDX-License-Identifier: MIT
#include "sim/device_link.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace sim {

DeviceLink::DeviceLink(QString path) : path_(std::move(path)) {}

DeviceLink::~DeviceLink()
{
    remove();
}

bool DeviceLink::pointAt(const QString& target)
{
    // No path means no link is wanted. That counts as success, and target_ stays empty, so remove
    // has nothing to do.
    if (path_.isEmpty())
        return true;
    const QByteArray link = QFile::encodeName(path_);
    // symlink fails on a name that exists, so the link is made beside the old one and renamed over
    // it, which replaces it in one step.
    const QByteArray fresh = link + ".new";
    ::unlink(fresh.constData());
    if (::symlink(QFile::encodeName(target).constData(), fresh.constData()) != 0 ||
        std::rename(fresh.constData(), link.constData()) != 0) {
        // The message is built before the unlink below, which could overwrite errno.
        error_ = QStringLiteral("Cannot point %1 at %2: %3")
                     .arg(path_, target, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(fresh.constData());
        return false;
    }
    // Set only after the rename, so after a failure target_ still names the device the old link
    // points at.
    target_ = target;
    return true;
}

void DeviceLink::remove()
{
    // Only a link this board made: never a file someone else put there since.
    if (target_.isEmpty())
        return;
    // symLinkTarget gives an absolute path, so the target is made absolute before the two are
    // compared.
    if (QFileInfo(path_).symLinkTarget() == QFileInfo(target_).absoluteFilePath())
        ::unlink(QFile::encodeName(path_).constData());
    // A second call, such as the destructor's, then returns at once.
    target_.clear();
}

} // namespace sim
