// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <map>
#include <optional>
#include <variant>

namespace web {

// Iterations of PBKDF2-SHA256 for a new password: a few hundredths of a
// second, once per login (logins that passed are remembered).
inline constexpr int kPasswordIterations = 100'000;
// A users file asking for more is refused: each login would hold a worker
// for seconds or, at 2^31, for hours.
inline constexpr int kMaxPasswordIterations = 1'000'000;

// One user as the users file stores it: never the password, only a salted
// PBKDF2-SHA256 hash of it.
struct StoredPassword
{
    int iterations = kPasswordIterations;
    QByteArray salt;
    QByteArray hash;

    friend bool operator==(const StoredPassword&, const StoredPassword&) = default;
};

// Letters, digits and . _ - @, 1 to 64 of them: the name goes before a ":"
// in the file and in an HTTP login.
bool isValidUserName(const QString& name);

// Passwords are the bytes the client sent: two that differ in any byte
// never match, even when neither is UTF-8.
QByteArray passwordHash(const QByteArray& password, const QByteArray& salt, int iterations);
// Compares in a time that depends on the lengths only.
bool sameBytes(const QByteArray& a, const QByteArray& b);
// A new salted hash for password.
StoredPassword storedPassword(const QByteArray& password);

// The users file: one "name:pbkdf2-sha256:iterations:salt:hash" a line,
// salt and hash in base64.
class Users
{
  public:
    static std::variant<Users, QString> fromText(const QByteArray& text);
    QByteArray toText() const;

    void set(const QString& name, const StoredPassword& password) { users_[name] = password; }
    bool remove(const QString& name) { return users_.erase(name) > 0; }
    bool contains(const QString& name) const { return users_.count(name) > 0; }
    bool isEmpty() const { return users_.empty(); }
    // A wrong name costs the same time as a wrong password.
    bool verify(const QString& name, const QByteArray& password) const;

    friend bool operator==(const Users&, const Users&) = default;

  private:
    std::map<QString, StoredPassword> users_;
};

// The user name and password of an "Authorization: Basic ..." header.
std::optional<std::pair<QString, QByteArray>> basicCredentials(const QByteArray& authorization);

// Reads the users file; the reason when it cannot be read, is not one, or
// group or others can change it.
std::variant<Users, QString> readUsersFile(const QString& path);
// The users a server with --users FILE lets in: nothing when no file is
// named, the reason when it cannot be read, is not a users file or names
// nobody (no one could log in).
std::variant<std::optional<Users>, QString> usersFromUsersFile(const QString& path);
// Writes the users file whole, readable and writable by its owner only.
std::optional<QString> writeUsersFile(const QString& path, const Users& users);

} // namespace web
