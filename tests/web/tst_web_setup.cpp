// SPDX-License-Identifier: MIT
#include "support/test_certificates.h"
#include "web/setup_files.h"
#include "web/tls_files.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>

// What relay-web finds wrong with its files before it serves.
class TstWebSetup : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test calls this once, before the tests and their data functions, so the tables below can
    // use the files made here. If it fails, the tests are not run.
    void initTestCase();
    void tlsFilesMustGoTogether_data();
    void tlsFilesMustGoTogether();
    void secretFilesMustBeTheOwnersAlone_data();
    void secretFilesMustBeTheOwnersAlone();

  private:
    // A copy of file with mode, under a name of its own.
    QString copyWithMode(const QString& file, const QString& name, mode_t mode);

    TestCertificates certificates_;
    // The directory and the copies in it are removed when the test object is destroyed.
    QTemporaryDir dir_;
    QString encryptedKey_;
};

void TstWebSetup::initTestCase()
{
    // The order matters: the authority has to exist before it can sign. && stops at the first
    // failure, so errorString() tells of that one. Both servers have the same authority and
    // address, so that web and other differ in their keys.
    QVERIFY2(certificates_.makeAuthority(QStringLiteral("ca")) &&
                 certificates_.makeServer(QStringLiteral("web"), QStringLiteral("ca"),
                                          QStringLiteral("IP:127.0.0.1")) &&
                 certificates_.makeServer(QStringLiteral("other"), QStringLiteral("ca"),
                                          QStringLiteral("IP:127.0.0.1")),
             qPrintable(certificates_.errorString()));
    encryptedKey_ = dir_.filePath(QStringLiteral("encrypted.key"));
    QProcess openssl;
    // Puts the error output with the normal one, so that readAll() below shows why openssl failed.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // Writes the key of web once more under a passphrase. The openssl program must be found on the
    // PATH.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("pkey"), QStringLiteral("-in"),
                   certificates_.key(QStringLiteral("web")), QStringLiteral("-aes256"),
                   QStringLiteral("-passout"), QStringLiteral("pass:secret"),
                   QStringLiteral("-out"), encryptedKey_});
    // False when openssl could not be started as well as when it takes longer than 30 s. Only
    // after this is there an exit code to look at.
    QVERIFY(openssl.waitForFinished(30'000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
}

void TstWebSetup::tlsFilesMustGoTogether_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("problem");
    const QString webCertificate = certificates_.certificate(QStringLiteral("web"));
    const QString webKey = certificates_.key(QStringLiteral("web"));
    const QString otherKey = certificates_.key(QStringLiteral("other"));
    // An empty problem means that the pair is accepted.
    QTest::newRow("a key and its certificate") << webCertificate << webKey << QString();
    QTest::newRow("a key of another certificate")
        << webCertificate << otherKey
        << QStringLiteral("the key %1 does not belong to the certificate %2")
               .arg(otherKey, webCertificate);
    QTest::newRow("an encrypted key")
        << webCertificate << encryptedKey_
        << QStringLiteral("the key %1 is encrypted").arg(encryptedKey_);
    // The file exists and is valid PEM, but of the wrong kind. The message names the file and what
    // was looked for in it.
    QTest::newRow("a certificate as the key")
        << webCertificate << webCertificate
        << QStringLiteral("%1 holds no PEM private key").arg(webCertificate);
    // The key is good here, so that the certificate is the only thing wrong.
    QTest::newRow("a key as the certificate")
        << webKey << webKey << QStringLiteral("%1 holds no PEM certificate").arg(webKey);
    // The path is never created; the message must say that the file cannot be read, not that it
    // holds no key.
    QTest::newRow("no key") << webCertificate << dir_.filePath(QStringLiteral("missing.key"))
                            << QStringLiteral("cannot read the key %1")
                                   .arg(dir_.filePath(QStringLiteral("missing.key")));
}

void TstWebSetup::tlsFilesMustGoTogether()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(QString, problem);
    const auto found = web::tlsFilesProblem(certificate, key);
    QCOMPARE(found.has_value(), !problem.isEmpty());
    // Only the beginning is compared, so the message may go on with details or advice.
    if (found)
        QVERIFY2(found->startsWith(problem), qPrintable(*found));
}

QString TstWebSetup::copyWithMode(const QString& file, const QString& name, mode_t mode)
{
    const QString copy = dir_.filePath(name);
    // QFile::copy() does not overwrite, and each row uses the names key and users again, so the
    // copy of the row before has to go. Removing a file that is not there does no harm.
    QFile::remove(copy);
    // chmod sets the mode exactly, whatever the source file and the umask would give. An empty
    // string reports that one of the two steps failed.
    if (!QFile::copy(file, copy) || ::chmod(QFile::encodeName(copy).constData(), mode) != 0)
        return QString();
    return copy;
}

// Modes are octal. Reading by others gives a warning and the server may go on; writing by others
// gives a refusal.
void TstWebSetup::secretFilesMustBeTheOwnersAlone_data()
{
    QTest::addColumn<int>("usersMode");
    QTest::addColumn<int>("keyMode");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("both the owner's") << 0600 << 0600 << QStringList() << QString();
    QTest::newRow("a key others read")
        << 0600 << 0644 << QStringList{"key can be read by anyone"} << QString();
    // The users file is warned about before the key; the test compares the warnings by position.
    QTest::newRow("both read by the group")
        << 0640 << 0640
        << QStringList{"users can be read by its group", "key can be read by its group"}
        << QString();
    // 0666 lets others read as well, but no warning is expected beside the refusal.
    QTest::newRow("a key others change") << 0600 << 0666 << QStringList() << "key can be changed";
    QTest::newRow("users the group changes")
        << 0660 << 0600 << QStringList() << "users can be changed by its group";
}

void TstWebSetup::secretFilesMustBeTheOwnersAlone()
{
    QFETCH(int, usersMode);
    QFETCH(int, keyMode);
    QFETCH(QStringList, warnings);
    QFETCH(QString, refusal);
    web::Options options;
    options.tlsCertificate = certificates_.certificate(QStringLiteral("web"));
    options.tlsKey = copyWithMode(certificates_.key(QStringLiteral("web")), QStringLiteral("key"),
                                  static_cast<mode_t>(keyMode));
    // The users file is a copy of the certificate: these rows are about its permissions, not about
    // what is in it.
    options.usersFile = copyWithMode(options.tlsCertificate, QStringLiteral("users"),
                                     static_cast<mode_t>(usersMode));
    QVERIFY(!options.tlsKey.isEmpty() && !options.usersFile.isEmpty());

    const web::SetupFiles found = web::checkSetupFiles(options);
    // Equal sizes are checked first, so that the index in the loop stays within both lists.
    QCOMPARE(found.warnings.size(), warnings.size());
    for (qsizetype i = 0; i < warnings.size(); ++i)
        QVERIFY2(
            found.warnings[i].startsWith(QStringLiteral("warning: ") + dir_.filePath(warnings[i])),
            qPrintable(found.warnings[i]));
    // Each expected text begins with a file name, so filePath() turns "key can be changed" into
    // the full path of the key followed by the words, just as the message begins.
    QCOMPARE(found.refusal.has_value(), !refusal.isEmpty());
    if (found.refusal)
        QVERIFY2(found.refusal->startsWith(dir_.filePath(refusal)), qPrintable(*found.refusal));
}

QTEST_GUILESS_MAIN(TstWebSetup)
#include "tst_web_setup.moc"
