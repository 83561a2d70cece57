// SPDX-License-Identifier: MIT
#include "cli/parsed.h"

#include "cli/messages.h"

namespace cli {

// Usage errors go to standard error with status 2, texts to standard output with 0.
int answer(const Ending& ending)
{
    if (const auto* error = std::get_if<UsageError>(&ending))
        return reportUsageError(error->message);
    printLine(stdout, std::get<Information>(ending).text);
    return 0;
}

} // namespace cli
