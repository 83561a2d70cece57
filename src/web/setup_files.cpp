// SPDX-License-Identifier: MIT
#include "web/setup_files.h"

#include "os/secret_file.h"
#include "web/tls_files.h"

namespace web {

// Checks the users file, then the TLS key, skipping a path that is not set. The first refusal ends
// the check and keeps the warnings so far, so the certificate is matched with its key only when
// neither file was refused.
SetupFiles checkSetupFiles(const Options& options)
{
    SetupFiles found;
    for (const QString& secret : {options.usersFile, options.tlsKey}) {
        if (secret.isEmpty())
            continue;
        const auto problem = os::secretFileProblem(secret);
        if (problem && problem->refused) {
            found.refusal = problem->message;
            return found;
        }
        if (problem)
            found.warnings.append(problem->message);
    }
    if (!options.tlsCertificate.isEmpty())
        found.refusal = tlsFilesProblem(options.tlsCertificate, options.tlsKey);
    return found;
}

} // namespace web
