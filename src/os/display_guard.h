// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>

namespace os {

// Without a display Qt prints several lines and then aborts with a core
// dump. While it exists, this holds Qt's messages back; should the window
// system give up, it says why in one line on standard error and ends the
// program with status 1. Destroying it (once the application object
// exists) passes the held messages on and restores normal logging.
class DisplayGuard
{
  public:
    // Puts the one line into the user's language (context and English text
    // as QCoreApplication::translate takes them); without it the line is English.
    using Translate = std::function<QString(const char* context, const char* text)>;

    explicit DisplayGuard(const QString& programName, Translate translate = {});
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;
};

} // namespace os
