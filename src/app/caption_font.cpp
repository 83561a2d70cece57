// SPDX-License-Identifier: MIT
#include "app/caption_font.h"

#include <QCoreApplication>
#include <QFontDatabase>

namespace app {

// Asks Qt's font database which families cover Simplified Chinese and, when it lists none, builds
// a one-line warning that starts with the application name and ends with the package to install.
bool captionFontInstalled()
{
    return !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
}

QString missingCaptionFontMessage()
{
    if (captionFontInstalled())
        return {};
    return QStringLiteral("%1: %2").arg(
        QCoreApplication::applicationName(),
        QCoreApplication::translate("app::CaptionFont",
                                    "no installed font shows the window's Chinese "
                                    "captions, so they appear as boxes; install the "
                                    "Debian package %1")
            .arg(QLatin1String(kCaptionFontPackage)));
}

} // namespace app
