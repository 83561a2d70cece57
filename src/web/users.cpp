// SPDX-License-Identifier: MIT
#include "web/users.h"

#include "os/secret_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <openssl/evp.h>
#include <sys/stat.h>

namespace web {
namespace {

// Keeps users as lines of text with salted password hashes and checks logins against them.
// basicCredentials takes a name and password out of a header, and Users::verify derives the hash
// again with the stored salt and iterations. Reading goes through Users::fromText and writing
// through Users::toText, so the two must agree on the five fields. Functions that can fail return
// the reason as text, to which the file functions add the path.
constexpr int kHashBytes = 32;
// Must stay a multiple of 4, since randomBytes fills whole 32-bit words: 16 bytes are 4 of them.
constexpr int kSaltBytes = 16;
constexpr int kMaxRemembered = 256;
const QByteArray kScheme = QByteArrayLiteral("pbkdf2-sha256");

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // A count that is no multiple of 4 would leave its last bytes uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

} // namespace

bool isValidUserName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    // ASCII only, and besides ':' this keeps out line ends, which would split a record, and '#',
    // which at the start would turn it into a comment.
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'.' || c == u'_' || c == u'-' || c == u'@';
    });
}

QByteArray passwordHash(const QByteArray& password, const QByteArray& salt, int iterations)
{
    // OpenSSL's derivation is about ten times quicker than Qt's and gives the same bytes.
    QByteArray hash(kHashBytes, Qt::Uninitialized);
    const int done = PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                                       reinterpret_cast<const unsigned char*>(salt.constData()),
                                       static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                       kHashBytes, reinterpret_cast<unsigned char*>(hash.data()));
    // An empty array stands for failure. It cannot match a stored hash of 32 bytes, because
    // sameBytes compares the sizes first.
    return done == 1 ? hash : QByteArray();
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // Gathers the differing bits of each byte pair and does not stop at the first, so the time
    // does not tell how many leading bytes were right.
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

StoredPassword storedPassword(const QByteArray& password)
{
    StoredPassword stored;
    // The salt comes first because the hash depends on it. With a fresh one each time, two users
    // with the same password get different hashes.
    stored.salt = randomBytes(kSaltBytes);
    stored.hash = passwordHash(password, stored.salt, stored.iterations);
    return stored;
}

std::variant<Users, QString> Users::fromText(const QByteArray& text)
{
    Users users;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split(':');
        bool ok = false;
        // The count is checked before fields[2] is touched; value() below gives an empty array for
        // a missing field, so a short line gets as far as the test that refuses it.
        const int iterations = fields.size() == 5 ? fields[2].toInt(&ok) : 0;
        const QString name = QString::fromUtf8(fields.first());
        StoredPassword stored{
            iterations,
            QByteArray::fromBase64(fields.value(3), QByteArray::AbortOnBase64DecodingErrors),
            QByteArray::fromBase64(fields.value(4), QByteArray::AbortOnBase64DecodingErrors)};
        // The field count stands first so that fields[1] is not read on a line without a colon.
        // Broken base64 has become an empty array by now and fails the salt or hash size test.
        if (fields.size() != 5 || !isValidUserName(name) || fields[1] != kScheme || !ok ||
            iterations < 1 || stored.salt.isEmpty() || stored.hash.size() != kHashBytes)
            return QStringLiteral("line %1 is not name:pbkdf2-sha256:iterations:salt:hash")
                .arg(i + 1);
        // Told apart from a malformed line because it has its own cure: 2,000,000 is well formed
        // but over the limit of 1,000,000.
        if (iterations > kMaxPasswordIterations)
            return QStringLiteral("line %1 asks for %2 iterations, more than the %3 a login may "
                                  "cost; set the password again with --add-user %4")
                .arg(i + 1)
                .arg(iterations)
                .arg(kMaxPasswordIterations)
                .arg(name);
        // When a name appears twice, the later line wins.
        users.users_[name] = stored;
    }
    return users;
}

QByteArray Users::toText() const
{
    QByteArray text;
    // The map is sorted by name, so the same users give the same text. Neither base64 nor a valid
    // name contains ':', which keeps each line at five fields.
    for (const auto& [name, stored] : users_)
        text += name.toUtf8() + ':' + kScheme + ':' + QByteArray::number(stored.iterations) + ':' +
                stored.salt.toBase64() + ':' + stored.hash.toBase64() + '\n';
    return text;
}

bool Users::verify(const QString& name, const QByteArray& password) const
{
    // An unknown name runs the same derivation against a salt of its own.
    static const StoredPassword nobody = storedPassword(QByteArrayLiteral("nobody"));
    const auto found = users_.find(name);
    const StoredPassword& stored = found != users_.end() ? found->second : nobody;
    // The hash is derived before the result of the lookup matters; returning early for an unknown
    // name would show in the time taken.
    const bool same =
        sameBytes(passwordHash(password, stored.salt, stored.iterations), stored.hash);
    return same && found != users_.end();
}

std::optional<std::pair<QString, QByteArray>> basicCredentials(const QByteArray& authorization)
{
    const QByteArray scheme = authorization.left(6);
    if (scheme.compare("Basic ", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // This variant tells a decoding failure from a valid but empty result, which fromBase64 alone
    // does not.
    const auto decoded = QByteArray::fromBase64Encoding(authorization.mid(6).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& text = *decoded;
    // The first colon divides, since a name has none but a password may: "ann:a:b" is the user ann
    // with the password "a:b".
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return std::pair{QString::fromUtf8(text.left(colon)), text.mid(colon + 1)};
}

std::variant<Users, QString> readUsersFile(const QString& path)
{
    // Checked before the file is opened. A problem that is not marked refused does not stop the
    // reading.
    if (const auto problem = os::secretFileProblem(path); problem && problem->refused)
        return problem->message;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the users file %1: %2").arg(path, file.errorString());
    auto users = Users::fromText(file.read(1 << 20));
    if (const auto* reason = std::get_if<QString>(&users))
        return QStringLiteral("the users file %1: %2").arg(path, *reason);
    return users;
}

std::variant<std::optional<Users>, QString> usersFromUsersFile(const QString& path)
{
    // An empty optional means that no file was named, which the caller can tell from a file
    // without users; that one is an error below.
    if (path.isEmpty())
        return std::optional<Users>();
    auto users = readUsersFile(path);
    if (const auto* reason = std::get_if<QString>(&users))
        return *reason;
    if (std::get<Users>(users).isEmpty())
        return QStringLiteral("the users file %1 names nobody: add a user with --add-user NAME")
            .arg(path);
    return std::optional<Users>(std::move(std::get<Users>(users)));
}

std::optional<QString> writeUsersFile(const QString& path, const Users& users)
{
    // QSaveFile writes to a temporary file and renames it over path in commit, so a failure before
    // that leaves the old users in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the users file %1: %2").arg(path, file.errorString());
    // Before the first byte: the hashes are nobody else's to try passwords on.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0 || file.write(users.toText()) < 0 ||
        !file.commit())
        return QStringLiteral("cannot write the users file %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace web
