// SPDX-License-Identifier: MIT
#include "app/simulator_launcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Which relay-board-sim relay-panel --simulate starts: beside the panel, then
// the folder the programs were installed to, then PATH.
class TstAppSimulatorLookup : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each data row, so every row starts with empty
    // folders and its own PATH.
    void init();
    void cleanup();
    void findsTheSimulatorInOrder_data();
    void findsTheSimulatorInOrder();
    void noSimulatorAnywhereSaysWhereItLooked();

  private:
    // Puts a file named relay-board-sim into the folder called place.
    QString placeSimulator(const QString& place, bool executable);

    // One root serves all rows; only the folders inside it are removed and made again.
    QTemporaryDir root_;
    QByteArray savedPath_;
};

void TstAppSimulatorLookup::init()
{
    QVERIFY(root_.isValid());
    for (const char* place : {"panel", "installed", "onpath", "empty"})
        QVERIFY(QDir(root_.path()).mkpath(QString::fromLatin1(place)));
    // Saved before the next line overwrites it, for cleanup() to put back.
    savedPath_ = qgetenv("PATH");
    // PATH becomes this one folder, so a simulator really installed on the machine cannot be found
    // and change a result.
    qputenv("PATH", QDir(root_.path()).filePath(QStringLiteral("onpath")).toLocal8Bit());
}

void TstAppSimulatorLookup::cleanup()
{
    qputenv("PATH", savedPath_);
    for (const char* place : {"panel", "installed", "onpath", "empty"})
        QDir(root_.filePath(QString::fromLatin1(place))).removeRecursively();
}

// Returns the full path of the file, or an empty string when it could not be written, which the
// callers check.
QString TstAppSimulatorLookup::placeSimulator(const QString& place, bool executable)
{
    const QString path = QDir(root_.filePath(place)).filePath(QStringLiteral("relay-board-sim"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n") < 0)
        return {};
    file.close();
    // The execute bit is the only difference between the two kinds of file, so a row that passes
    // over a plain file does so for that bit alone.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    file.setPermissions(permissions);
    return path;
}

void TstAppSimulatorLookup::findsTheSimulatorInOrder_data()
{
    // The first two columns list folders that get a runnable or a plain file. The third names the
    // folder whose file must be chosen, and is empty when none may be.
    QTest::addColumn<QStringList>("executablesIn");
    QTest::addColumn<QStringList>("plainFilesIn");
    QTest::addColumn<QString>("found");

    QTest::newRow("beside the panel wins over the others")
        << QStringList{"panel", "installed", "onpath"} << QStringList{} << "panel";
    QTest::newRow("the install's bin folder when none is beside")
        << QStringList{"installed", "onpath"} << QStringList{} << "installed";
    QTest::newRow("PATH when neither folder has one")
        << QStringList{"onpath"} << QStringList{} << "onpath";
    // The panel folder comes first in the order, yet its file lacks the execute bit, so the search
    // must go on to the installed one.
    QTest::newRow("a file beside that cannot run is passed over")
        << QStringList{"installed"} << QStringList{"panel"} << "installed";
    QTest::newRow("only a file that cannot run: none")
        << QStringList{} << QStringList{"panel", "installed"} << "";
}

void TstAppSimulatorLookup::findsTheSimulatorInOrder()
{
    QFETCH(QStringList, executablesIn);
    QFETCH(QStringList, plainFilesIn);
    QFETCH(QString, found);

    // Maps each folder name to the path made in it, so that the row's short name can be turned
    // into the full path expected.
    QHash<QString, QString> placed;
    for (const QString& place : executablesIn)
        QVERIFY(!(placed[place] = placeSimulator(place, true)).isEmpty());
    for (const QString& place : plainFilesIn)
        QVERIFY(!(placed[place] = placeSimulator(place, false)).isEmpty());

    // Only two folders are passed in; the third place, PATH, is read from the environment that
    // init() set.
    const QString program = app::SimulatorLauncher::findProgram(
        root_.filePath(QStringLiteral("panel")), root_.filePath(QStringLiteral("installed")));
    QCOMPARE(program, found.isEmpty() ? QString() : placed.value(found));
}

void TstAppSimulatorLookup::noSimulatorAnywhereSaysWhereItLooked()
{
    // No file was placed in this test, so the panel folder, the empty one and PATH all fail to
    // give a program.
    const QString program = app::SimulatorLauncher::findProgram(
        root_.filePath(QStringLiteral("panel")), root_.filePath(QStringLiteral("empty")));
    QVERIFY(program.isEmpty());

    // The empty result is handed on as it is: the launcher must refuse to start and explain why,
    // rather than try to run an empty name.
    app::SimulatorLauncher launcher(program);
    QVERIFY(!launcher.start({}));
    const QString error = launcher.errorString();
    QVERIFY2(error.startsWith(QStringLiteral("cannot start relay-board-sim: it is neither beside "
                                             "this program, nor in ")),
             qPrintable(error));
    // The launcher was given only the empty result, so it names the built-in install folder and
    // not the one searched above.
    QVERIFY2(error.contains(app::SimulatorLauncher::installBinDir()), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("--port")), qPrintable(error));
    QVERIFY(!launcher.isRunning());
}

QTEST_GUILESS_MAIN(TstAppSimulatorLookup)
#include "tst_app_simulator_lookup.moc"
