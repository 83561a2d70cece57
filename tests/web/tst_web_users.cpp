// SPDX-License-Identifier: MIT
#include "web/users.h"
#include "web/users_file_follower.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPasswordDigestor>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using web::StoredPassword;
using web::Users;

// Checks the relay-web users file from the hash of one password up to a live file on disk. The
// tests build a Users value from text or from a freshly hashed password, then ask it to verify
// logins or write itself out, and compare the outcome with Qt's own PBKDF2 or a fixed stored line.
// The later tests work on real files in one shared temporary directory and end with a follower
// that must report each rewrite. The metatype declared here lets a Users value be taken out of the
// QVariants a QSignalSpy records.
Q_DECLARE_METATYPE(web::Users)

namespace {

// A line as relay-web's earlier Qt-based --add-user wrote it for the
// password "wönder land" (UTF-8), salt "0123456789abcdef".
const QByteArray kEarlierLine = "alice:pbkdf2-sha256:100000:MDEyMzQ1Njc4OWFiY2RlZg==:"
                                "94Y251pq1ibsvbQAFNrnCOA2LcRyboSMxvf7sa4cZVg=\n";

Users usersOf(const QByteArray& text)
{
    auto users = Users::fromText(text);
    // fromText gives either Users or a QString with the reason for refusal. A refusal here means
    // the test's own text is wrong, so qFatal ends the whole run instead of failing one row.
    if (const auto* reason = std::get_if<QString>(&users))
        qFatal("not a users file: %s", qPrintable(*reason));
    return std::get<Users>(users);
}

Users oneUser(const QString& name, const QByteArray& password, int iterations = 1000)
{
    StoredPassword stored;
    stored.iterations = iterations;
    stored.salt = QByteArrayLiteral("salt of sixteen!");
    // The same salt and count go into the record and into the hash. If they differed, verify would
    // reject even the right password.
    stored.hash = web::passwordHash(password, stored.salt, iterations);
    Users users;
    users.set(name, stored);
    return users;
}

} // namespace

class TstWebUsers : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void hashIsTheSameAsQtsDigestor_data();
    void hashIsTheSameAsQtsDigestor();
    void fileOfTheEarlierCodeStillVerifies();
    void passwordsAreComparedAsBytes_data();
    void passwordsAreComparedAsBytes();
    void usersFileLinesAreChecked_data();
    void usersFileLinesAreChecked();
    void basicLoginKeepsThePasswordsBytes();
    void usersFileOthersMayChangeIsRefused();
    void followerHearsEveryChange();

  private:
    // Shared by the two tests that write files, so each uses its own file name. The directory goes
    // away with the test object.
    QTemporaryDir dir_;
};

void TstWebUsers::hashIsTheSameAsQtsDigestor_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::newRow("ascii") << QByteArray("wonder land") << QByteArray("0123456789abcdef") << 1000;
    QTest::newRow("utf-8") << QByteArray("w\xc3\xb6nder") << QByteArray("another salt") << 1;
    // HMAC-SHA256 first hashes a key longer than its 64-byte block, and 200 bytes takes that path,
    // which the shorter passwords don't reach.
    QTest::newRow("long password")
        << QByteArray(200, 'x') << QByteArray("0123456789abcdef") << 4096;
}

void TstWebUsers::hashIsTheSameAsQtsDigestor()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    // 32 bytes is the full length of a SHA-256 result, so the whole derived key is compared.
    QCOMPARE(web::passwordHash(password, salt, iterations),
             QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt,
                                                iterations, 32));
}

void TstWebUsers::fileOfTheEarlierCodeStillVerifies()
{
    const Users users = usersOf(kEarlierLine);
    QVERIFY(users.verify(QStringLiteral("alice"), QByteArray("w\xc3\xb6nder land")));
    // The password without its umlaut must fail, which shows that the match above depends on the
    // two UTF-8 bytes of the ö.
    QVERIFY(!users.verify(QStringLiteral("alice"), QByteArray("wonder land")));
    // Writing the users out again must give the same bytes, down to the Base64 padding and the
    // final newline.
    QCOMPARE(users.toText(), kEarlierLine);
}

void TstWebUsers::passwordsAreComparedAsBytes_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("tried");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the same bytes") << QByteArray("\xff\xfe") << QByteArray("\xff\xfe") << true;
    // Decoded as UTF-8, both byte pairs would turn into two replacement characters and look equal.
    // The row fails if a password ever passes through such a decoding.
    QTest::newRow("other bytes that are not UTF-8 either")
        << QByteArray("\xff\xfe") << QByteArray("\x80\x81") << false;
    // Here the tried password is U+FFFD twice, already encoded as UTF-8. It would match if the
    // stored bytes had been decoded and encoded again before hashing.
    QTest::newRow("the replacement character they would decode to")
        << QByteArray("\xff\xfe") << QByteArray("\xef\xbf\xbd\xef\xbf\xbd") << false;
    // A trailing newline counts as part of the password: verify must not trim it.
    QTest::newRow("one more byte") << QByteArray("secret") << QByteArray("secret\n") << false;
}

void TstWebUsers::passwordsAreComparedAsBytes()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, tried);
    QFETCH(bool, accepted);
    QCOMPARE(oneUser(QStringLiteral("alice"), stored).verify(QStringLiteral("alice"), tried),
             accepted);
}

void TstWebUsers::usersFileLinesAreChecked_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    const QByteArray tail =
        ":MDEyMzQ1Njc4OWFiY2RlZg==:94Y251pq1ibsvbQAFNrnCOA2LcRyboSMxvf7sa4cZVg=";
    // An empty reason marks a line that must be accepted. The next row sits exactly on the limit
    // of 1000000, which is still allowed.
    QTest::newRow("the default count") << "bob:pbkdf2-sha256:100000" + tail << QString();
    QTest::newRow("ten times the default") << "bob:pbkdf2-sha256:1000000" + tail << QString();
    QTest::newRow("above the cap")
        << "# users\nbob:pbkdf2-sha256:1000001" + tail
        << "line 2 asks for 1000001 iterations, more than the 1000000 a login may cost; set the "
           "password again with --add-user bob";
    QTest::newRow("2^31 - 1") << "bob:pbkdf2-sha256:2147483647" + tail
                              << "line 1 asks for 2147483647 iterations";
    // One above the largest 32-bit int no longer reads as a count, so the reason is a malformed
    // line and not too many iterations. A count of 0 in the next row gets the same answer.
    QTest::newRow("beyond an int") << "bob:pbkdf2-sha256:2147483648" + tail
                                   << "line 1 is not name:pbkdf2-sha256:iterations:salt:hash";
    QTest::newRow("none") << "bob:pbkdf2-sha256:0" + tail
                          << "line 1 is not name:pbkdf2-sha256:iterations:salt:hash";
}

void TstWebUsers::usersFileLinesAreChecked()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    const auto users = Users::fromText(text);
    if (reason.isEmpty()) {
        QVERIFY(std::holds_alternative<Users>(users));
        return;
    }
    // Checked before std::get, which throws when the variant holds the other type.
    QVERIFY(std::holds_alternative<QString>(users));
    // Only the start is compared, so a row may give a shortened reason, as the one for 2^31 - 1
    // does.
    QVERIFY2(std::get<QString>(users).startsWith(reason), qPrintable(std::get<QString>(users)));
}

void TstWebUsers::basicLoginKeepsThePasswordsBytes()
{
    // The password holds bytes that are not UTF-8 and a colon of its own. The split must come at
    // the first colon, leaving "\xff\xfe:x" whole as the password.
    const auto credentials =
        web::basicCredentials("Basic " + QByteArray("alice:\xff\xfe:x").toBase64());
    QVERIFY(credentials);
    QCOMPARE(credentials->first, QStringLiteral("alice"));
    QCOMPARE(credentials->second, QByteArray("\xff\xfe:x"));
}

void TstWebUsers::usersFileOthersMayChangeIsRefused()
{
    const QString path = dir_.filePath(QStringLiteral("open-users"));
    QVERIFY(!web::writeUsersFile(path, usersOf(kEarlierLine)));
    // The file is readable as written, so the refusal further down can only come from the added
    // permission.
    QVERIFY(std::holds_alternative<Users>(web::readUsersFile(path)));
    // Adds write access for others and keeps the permissions the file already had.
    QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOther));
    const auto refused = web::readUsersFile(path);
    QVERIFY(std::holds_alternative<QString>(refused));
    QVERIFY2(std::get<QString>(refused).contains(QStringLiteral("can be changed by anyone")),
             qPrintable(std::get<QString>(refused)));
}

void TstWebUsers::followerHearsEveryChange()
{
    const QString path = dir_.filePath(QStringLiteral("followed-users"));
    const Users alice = oneUser(QStringLiteral("alice"), "first");
    Users both = alice;
    // Nobody logs in as bob here, as the test only compares Users values, so a made-up hash of 32
    // bytes will do.
    both.set(QStringLiteral("bob"), StoredPassword{1, "salt", QByteArray(32, 'h')});
    QVERIFY(!web::writeUsersFile(path, alice));
    web::UsersFileFollower follower(path);
    QSignalSpy changed(&follower, &web::UsersFileFollower::changed);
    QSignalSpy messages(&follower, &web::UsersFileFollower::message);

    // Added, as --add-user writes it: a new file renamed over the old.
    QVERIFY(!web::writeUsersFile(path, both));
    // last() needs a non-empty list, hence the check before it. Comparing the latest value instead
    // of a count lets the follower report more than once for one change.
    QTRY_VERIFY(!changed.isEmpty() && changed.last().first().value<Users>() == both);
    // Removed again.
    QVERIFY(!web::writeUsersFile(path, alice));
    // This replaces a file that was itself a replacement, so the follower must have gone on
    // watching the path after the first rename.
    QTRY_VERIFY(changed.last().first().value<Users>() == alice);
    // Written in place, as an editor may.
    {
        // The inner block closes the file, and so flushes it, before the wait begins.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(both.toText());
    }
    QTRY_VERIFY(changed.last().first().value<Users>() == both);
    // Broken: nobody, and the reason is told.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("alice:nonsense\n");
    }
    QTRY_VERIFY(changed.last().first().value<Users>() == Users{});
    // Waited for separately, so the test does not depend on whether the signal or the message
    // comes first.
    QTRY_VERIFY(!messages.isEmpty());
    QVERIFY2(messages.last().first().toString().contains(QStringLiteral("nobody can log in")),
             qPrintable(messages.last().first().toString()));
    // Mended.
    QVERIFY(!web::writeUsersFile(path, alice));
    // A broken file must not stop the following: the next good one brings alice back.
    QTRY_VERIFY(changed.last().first().value<Users>() == alice);
}

// Gives a QCoreApplication, whose event loop the follower and the QTRY waits need, without a
// display.
QTEST_GUILESS_MAIN(TstWebUsers)
#include "tst_web_users.moc"
