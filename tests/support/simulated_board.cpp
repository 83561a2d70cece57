// SPDX-License-Identifier: MIT
#include "simulated_board.h"

#include <QTest>

namespace {

// Generous: a sanitizer build starts the board slowly.
constexpr int kStartMs = 30000;

} // namespace

SimulatedBoard::SimulatedBoard(QObject* parent)
    : QObject(parent), launcher_(QStringLiteral(RELAY_BOARD_SIM_PATH))
{
    connect(&launcher_, &app::SimulatorLauncher::simulatorOutput, this,
            [this](const QString& line) {
                // Stored before the signal goes out, so a slot of lineLogged already finds the
                // line in lines().
                lines_ << line;
                Q_EMIT lineLogged(line);
            });
    connect(&launcher_, &app::SimulatorLauncher::simulatorExited, this, &SimulatedBoard::exited);
}

bool SimulatedBoard::start(const QStringList& moreArguments)
{
    // Otherwise a line of an earlier run could satisfy waitForLine().
    lines_.clear();
    return launcher_.start(QStringList{QStringLiteral("--headless")} + moreArguments, kStartMs);
}

bool SimulatedBoard::hasLine(const QString& part) const
{
    for (const QString& line : lines_) {
        if (line.contains(part))
            return true;
    }
    return false;
}

bool SimulatedBoard::waitForLine(const QString& part, int timeoutMs)
{
    // qWaitFor runs the event loop between looks, which lets new lines come in. A line logged
    // before the call, since the last start(), counts too.
    return QTest::qWaitFor([&] { return hasLine(part); }, timeoutMs);
}
