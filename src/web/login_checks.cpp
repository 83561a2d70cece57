// SPDX-License-Identifier: MIT
#include "web/login_checks.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <openssl/crypto.h>

namespace web {
namespace {

using Outcome = LoginResult::Outcome;

// Settles each login header either at once under the mutex or by queueing a check on the pool,
// where verify runs the slow hash with the lock free. Headers are kept only as keyed digests; a
// digest names a login that passed, or a check under way with everyone waiting for it. The mutex
// guards the users, both of those tables, the counts per address and the failure limiter. Log
// lines and done callbacks run after it is released, so they may call back into this class.
constexpr qsizetype kMaxRemembered = 256;
constexpr qsizetype kMaxLoggedName = 64;

// Fills the 32 bytes as 8 words of 4 bytes. Each LoginChecks draws its own key, so a digest means
// nothing to another one.
QByteArray randomKey()
{
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
    return key;
}

QString addressText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

QString failedLoginLine(const QString& name, const QString& address)
{
    const QByteArray bytes = name.toUtf8();
    QString shown;
    // The limit counts UTF-8 bytes: 64 letters are shown whole, 65 as the first 64 and "...".
    for (qsizetype i = 0; i < std::min(bytes.size(), kMaxLoggedName); ++i) {
        const char c = bytes[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '@';
        // Without uchar a negative char would widen to ffffffc3 instead of c3. Quotes, backslashes
        // and line breaks are escaped too, so a name cannot end its quotes or the line.
        shown += plain ? QString(QLatin1Char(c))
                       : QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    }
    if (bytes.size() > kMaxLoggedName)
        shown += QStringLiteral("...");
    return QStringLiteral("failed login from %1 as \"%2\"").arg(address, shown);
}

LoginChecks::LoginChecks(Users users, Log log, Limits limits)
    : log_(std::move(log)), limits_(limits), key_(randomKey()),
      users_(std::make_shared<const Users>(std::move(users))), limiter_(limits.failures)
{
    workers_.setMaxThreadCount(limits.workers);
}

LoginChecks::~LoginChecks()
{
    workers_.waitForDone();
}

std::optional<LoginResult> LoginChecks::check(const QByteArray& authorization,
                                              const QHostAddress& from, Done done)
{
    // A browser asks without a login first: answering it costs nothing.
    if (authorization.isEmpty())
        return LoginResult{};
    // Needs only the constant key, so it is done before the lock is taken.
    const QByteArray digest =
        QMessageAuthenticationCode::hash(authorization, key_, QCryptographicHash::Sha256);
    const QString address = addressText(from);
    std::vector<QString> lines;
    std::optional<LoginResult> result;
    {
        const QMutexLocker lock(&mutex_);
        const auto now = FailureLimiter::Clock::now();
        const QString key = failureKey(from);
        const auto credentials = basicCredentials(authorization);
        // The order matters: a login that passed is found before the pause is looked at, and a
        // slowed address is turned away before it can add another failure. Joining a running check
        // comes before both limits because it adds no work.
        if (const auto known = passed_.constFind(digest); known != passed_.constEnd()) {
            result = LoginResult{Outcome::LoggedIn, *known, {}};
        } else if (const auto pause = limiter_.pause(key, now); pause.count() > 0) {
            result = LoginResult{Outcome::Slowed, {}, pause};
        } else if (!credentials) {
            result = failed(QString(), address, key, lines);
        } else if (auto same = pending_.find(digest); same != pending_.end()) {
            // result stays empty, which tells the caller that done will run later.
            same->waiting.push_back(std::move(done));
        } else if (pendingPerAddress_.value(key) >= limits_.checksPerAddress) {
            result = LoginResult{Outcome::Slowed, {}, std::chrono::seconds(1)};
        } else if (pending_.size() >= limits_.checks) {
            result = LoginResult{Outcome::Busy, {}, std::chrono::seconds(1)};
        } else {
            // Inserted before the lock is released: verify takes the entry under the same lock, so
            // it finds it however soon it starts.
            pending_.insert(digest, Pending{address, key, {std::move(done)}});
            ++pendingPerAddress_[key];
            workers_.start(
                [this, digest, credentials = *credentials] { verify(digest, credentials); });
        }
    }
    for (const QString& line : lines)
        log_(line);
    return result;
}

void LoginChecks::verify(QByteArray digest, std::pair<QString, QByteArray> credentials)
{
    std::shared_ptr<const Users> users;
    quint64 generation = 0;
    bool valid = false;
    for (;;) {
        {
            const QMutexLocker lock(&mutex_);
            // The first round has no users yet and goes on to hash. Later rounds end once no
            // setUsers came in during the last hash; several changes during one hash cost one more
            // round.
            if (users && generation == generation_)
                break;
            // The shared pointer keeps this list alive through the hash even if setUsers swaps in
            // another.
            users = users_;
            generation = generation_;
        }
        // The slow part, with the lock free: other requests go on meanwhile.
        valid = users->verify(credentials.first, credentials.second);
    }
    // The hash leaves OpenSSL state on this pool thread, which may outlive OpenSSL's own
    // clean-up at exit: free it now rather than leave it behind.
    OPENSSL_thread_stop();
    std::vector<QString> lines;
    LoginResult result;
    Pending pending;
    {
        const QMutexLocker lock(&mutex_);
        pending = pending_.take(digest);
        // Counts that reach zero are removed, so the table holds only addresses with checks under
        // way.
        if (--pendingPerAddress_[pending.key] <= 0)
            pendingPerAddress_.remove(pending.key);
        if (valid) {
            // With 256 logins remembered the next one empties the table and is then its only
            // entry; the others are hashed once more when they return.
            if (passed_.size() >= kMaxRemembered)
                passed_.clear();
            passed_.insert(digest, credentials.first);
            result = LoginResult{Outcome::LoggedIn, credentials.first, {}};
        } else {
            result = failed(credentials.first, pending.address, pending.key, lines);
        }
    }
    for (const QString& line : lines)
        log_(line);
    for (const Done& done : pending.waiting)
        done(result);
}

// Call with the mutex held, as it changes limiter_. The lines are only collected, for the caller
// to log after unlocking. The result is a plain refusal even when this failure brings a pause.
LoginResult LoginChecks::failed(const QString& name, const QString& address, const QString& key,
                                std::vector<QString>& lines)
{
    lines.push_back(failedLoginLine(name, address));
    const auto pause = limiter_.failed(key, FailureLimiter::Clock::now());
    if (pause.count() > 0)
        lines.push_back(QStringLiteral("logins from %1 wait %2 s after failing too often")
                            .arg(key)
                            .arg(pause.count()));
    return LoginResult{};
}

bool LoginChecks::setUsers(Users users)
{
    const QMutexLocker lock(&mutex_);
    if (*users_ == users)
        return false;
    users_ = std::make_shared<const Users>(std::move(users));
    // Raised under the same lock as the swap, so verify never pairs the new users with the old
    // number.
    ++generation_;
    passed_.clear();
    return true;
}

} // namespace web
