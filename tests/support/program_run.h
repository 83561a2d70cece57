// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What a program a test ran to its end did.
struct ProgramRun
{
    // -1 when it crashed or did not end in time (it is then killed).
    int status = -1;
    QString out;
    QString err;
};

// Runs program to its end, waiting at most timeoutMs: a generous bound, for
// a machine busy with other tests.
ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment, int timeoutMs = 30000);
