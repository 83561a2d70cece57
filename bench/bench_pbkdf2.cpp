// SPDX-License-Identifier: MIT
// PBKDF2-SHA256 at relay-web's cost for a login: Qt's digestor beside
// OpenSSL's derivation, which relay-web uses. Prints figures, asserts nothing.
#include "web/users.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPasswordDigestor>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Odd, so the sorted samples have a true middle: 7 / 2 = 3 picks the fourth of seven.
constexpr int kRounds = 7;

// Times each derivation separately and returns the middle sample, which one slow round cannot
// shift much. A result that is not 32 bytes long ends the measurement with -1, which main prints
// as it is.
double medianMs(const std::function<QByteArray()>& derive)
{
    std::vector<double> samples;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray hash = derive();
        samples.push_back(timer.nsecsElapsed() / 1e6);
        if (hash.size() != 32)
            return -1;
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main()
{
    const QByteArray password = "wonder land";
    const QByteArray salt = "0123456789abcdef";
    const int iterations = web::kPasswordIterations;
    QTextStream out(stdout);
    // Both calls get the same password, salt and iteration count, so only the implementation
    // differs.
    const double qt = medianMs([&] {
        return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt,
                                                  iterations, 32);
    });
    const double openssl = medianMs([&] { return web::passwordHash(password, salt, iterations); });
    // PBKDF2's time grows in step with its iterations, so the cap's cost is scaled, not measured:
    // a cap of ten times the iterations prints ten times the median.
    out << "PBKDF2-SHA256, " << iterations << " iterations, median of " << kRounds << ":\n"
        << "  Qt (QPasswordDigestor)        " << qt << " ms\n"
        << "  OpenSSL (PKCS5_PBKDF2_HMAC)   " << openssl << " ms\n"
        << "  at the cap of " << web::kMaxPasswordIterations << ": about "
        << openssl * web::kMaxPasswordIterations / iterations << " ms with OpenSSL\n";
    return 0;
}
