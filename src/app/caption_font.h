// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace app {

// The Debian package set-up installs for the window's Chinese captions.
inline constexpr char kCaptionFontPackage[] = "fonts-wqy-microhei";

// Whether any installed font writes Simplified Chinese, which the window's
// captions (清空接收区, 在线检测, 接收数据区) need. Needs the application object.
bool captionFontInstalled();

// Without such a font the captions show as boxes, silently: the one line on
// standard error that says so and names the package to install, or an empty
// text when a font is there.
QString missingCaptionFontMessage();

} // namespace app
