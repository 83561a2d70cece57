// SPDX-License-Identifier: MIT
#include "cli/messages.h"
#include "cli/program_options.h"
#include "ctl/plan.h"
#include "ctl/run.h"
#include "serial/port_memory.h"

#include <QCoreApplication>
#include <QTextStream>

// Turns the command line into a plan and runs it, with the result of runPlan as the exit status.
// Anything other than a plan ends the run first, through cli::answer.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    cli::nameProgram(ctl::kProgramName);

    const QString portVariable = serial::portVariableText();
    QString portNotice;
    const auto planned = ctl::planFromArguments(QCoreApplication::arguments(), portVariable,
                                                serial::readRememberedPort(), &portNotice);
    // Past this point planned must hold a Plan, as both std::get calls below rely on it.
    if (const auto status = cli::answer(planned))
        return *status;
    if (!portNotice.isEmpty())
        cli::printMessage(portNotice);
    if (const QString& notice = std::get<ctl::Plan>(planned).notice; !notice.isEmpty())
        cli::printMessage(notice);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return ctl::runPlan(std::get<ctl::Plan>(planned), out, err);
}
