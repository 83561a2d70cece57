// SPDX-License-Identifier: MIT
#include "cli/program_options.h"
#include "ctl/plan.h"
#include "ctl/run.h"
#include "serial/port_memory.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(ctl::kProgramName));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString portVariable = serial::portVariableText();
    QString portNotice;
    const auto planned = ctl::planFromArguments(QCoreApplication::arguments(), portVariable,
                                                serial::readRememberedPort(), &portNotice);
    if (const auto* error = std::get_if<ctl::UsageError>(&planned))
        return cli::reportUsageError(error->message);
    if (!portNotice.isEmpty())
        err << ctl::kProgramName << ": " << portNotice << Qt::endl;
    return ctl::runPlan(std::get<ctl::Plan>(planned), out, err);
}
