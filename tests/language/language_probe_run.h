// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QProcess>
#include <QStringList>

// Runs a language probe under exactly the given locale variables (the
// caller's LANG, LANGUAGE, LC_ALL and LC_MESSAGES removed) and returns its
// lines by name; "failure" holds what went wrong.
inline QHash<QString, QString> runLanguageProbe(const QString& probePath,
                                                const QStringList& variables)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    for (const QString& variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(probePath, {});
    QHash<QString, QString> lines;
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        lines.insert(QStringLiteral("failure"),
                     probePath + ": " + QString::fromLocal8Bit(probe.readAllStandardError()));
        return lines;
    }
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n')) {
        if (line.contains(u'\t'))
            lines.insert(line.section(u'\t', 0, 0), line.section(u'\t', 1));
    }
    return lines;
}
