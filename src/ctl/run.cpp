// SPDX-License-Identifier: MIT
#include "ctl/run.h"

#include "cli/messages.h"
#include "cli/seconds.h"
#include "ctl/board_session.h"
#include "frame/byte_text.h"
#include "os/stop_signals.h"
#include "serial/port_memory.h"
#include "serial/port_names.h"

namespace ctl {

int runPlan(const Plan& plan, QTextStream& out, QTextStream& err)
{
    switch (plan.action) {
    case Action::ListPorts: {
        const QStringList ports = serial::describePortsMarking(plan.device);
        if (ports.isEmpty())
            err << cli::messageLine(QStringLiteral("the system knows no serial ports")) << Qt::endl;
        for (const QString& line : ports)
            out << line << '\n';
        return 0;
    }
    case Action::Send:
    case Action::Scan:
    case Action::Listen:
        break;
    }

    if (plan.dryRun) {
        for (std::size_t i = 0; i < plan.frames.size(); ++i) {
            out << frame::frameText(plan.frames[i]);
            // A wait the rules set (a dead time, a pulse) is shown with its frame.
            if (i > 0 && !plan.waits.empty() && plan.waits[i] != plan.gap)
                out << "  after " << cli::secondsText(plan.waits[i]) << " s";
            out << '\n';
        }
        return 0;
    }

    BoardSession session(out, err);
    // A stop finishes the frame being written, sends nothing more and closes the port.
    os::StopSignals stopSignals;
    QObject::connect(&stopSignals, &os::StopSignals::stopRequested, &session,
                     &BoardSession::requestStop);
    if (plan.action == Action::Send)
        return session.sendFrames(plan);
    if (plan.action == Action::Scan)
        return session.scan(plan);
    return session.listen(plan);
}

} // namespace ctl
