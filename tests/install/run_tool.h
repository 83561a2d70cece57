// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One run of a program to its end, as the install tests need it.
struct ToolRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool succeeded() const { return finished && exitCode == 0; }
    // What went wrong, for a failure message.
    QByteArray report(const QString& program) const;
};

ToolRun runTool(const QString& program, const QStringList& arguments,
                const QString& workingDirectory = {},
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                int timeoutMs = 120000);

// The names of the programs an install holds, from the build's list.
QStringList installedPrograms();
