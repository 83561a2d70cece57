// SPDX-License-Identifier: MIT
#include "os/secret_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

// The rule for files that hold secrets: read by others is warned about,
// changed by others refused, and the message names the file and the remedy.
class TstOsSecretFile : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void modeDecides_data();
    void modeDecides();
    void missingFileIsLeftToItsReader();

  private:
    // One directory serves all rows and is removed with the test object.
    QTemporaryDir dir_;
};

void TstOsSecretFile::modeDecides_data()
{
    // Modes are written in octal. An empty message in a row means that no problem at all is
    // expected.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("message");
    QTest::newRow("0600 is its owner's alone") << 0600 << false << QString();
    QTest::newRow("0400 is its owner's alone") << 0400 << false << QString();
    QTest::newRow("0640 is warned about")
        << 0640 << false << "can be read by its group (mode 0640)";
    QTest::newRow("0644 is warned about")
        << 0644 << false << "can be read by anyone on this machine (mode 0644)";
    // Write permission alone is enough for a refusal, even when the group cannot read the file.
    QTest::newRow("0620 is refused") << 0620 << true << "can be changed by its group (mode 0620)";
    QTest::newRow("0602 is refused")
        << 0602 << true << "can be changed by anyone on this machine (mode 0602)";
    QTest::newRow("0666 is refused, not only warned about")
        << 0666 << true << "can be changed by anyone on this machine (mode 0666)";
}

void TstOsSecretFile::modeDecides()
{
    QFETCH(int, mode);
    QFETCH(bool, refused);
    QFETCH(QString, message);
    // The file is named after its mode, for example "640", so rows in the shared directory do not
    // collide.
    const QString path = dir_.filePath(QString::number(mode, 8));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions{}));
    // Unlike a mode given at creation, chmod is not narrowed by the umask, so 0602 and 0666 arrive
    // exactly as written.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);

    const auto problem = os::secretFileProblem(path);
    // A problem must be reported exactly when the row has a message.
    QCOMPARE(problem.has_value(), !message.isEmpty());
    if (!problem)
        return;
    QCOMPARE(problem->refused, refused);
    QVERIFY2(problem->message.contains(path + QStringLiteral(" ") + message),
             qPrintable(problem->message));
    QVERIFY2(problem->message.endsWith(QStringLiteral("chmod 600 ") + path),
             qPrintable(problem->message));
    // The broker password's warning is about reading alone, as before.
    QCOMPARE(os::secretFileWarning(path).has_value(), (mode & 044) != 0);
}

void TstOsSecretFile::missingFileIsLeftToItsReader()
{
    // A file that does not exist is no problem of permissions, so the result is empty and opening
    // it is where the failure shows.
    QVERIFY(!os::secretFileProblem(dir_.filePath(QStringLiteral("missing"))));
}

QTEST_GUILESS_MAIN(TstOsSecretFile)
#include "tst_os_secret_file.moc"
