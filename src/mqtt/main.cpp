// SPDX-License-Identifier: MIT
#include "cli/messages.h"
#include "cli/program_options.h"
#include "mqtt/bridge.h"
#include "mqtt/options.h"
#include "mqtt/start.h"
#include "mqtt_common/broker_password.h"
#include "os/stop_signals.h"
#include "serial/port_memory.h"

#include <QCoreApplication>
#include <QTextStream>
#include <memory>
#include <vector>

// Turns the command line into running bridges, one for each board to serve. Parsing comes first,
// and a port listing or a start failure ends the run before the password is read. What is left is
// built in full and then handed to the service runner, whose result is the exit status.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    cli::nameProgram(mqtt::kProgramName);

    const auto parsed = mqtt::optionsFromArguments(
        QCoreApplication::arguments(),
        {serial::portVariableText(), qEnvironmentVariable(mqtt::kPasswordVariable)},
        serial::readRememberedPort());
    if (const auto status = cli::answer(parsed))
        return *status;
    mqtt::Options options = std::get<mqtt::Options>(parsed);
    if (!options.portNotice.isEmpty())
        cli::printMessage(options.portNotice);
    if (options.action == mqtt::Action::ListPorts) {
        QTextStream(stdout) << options.text;
        return 0;
    }
    const auto boards = mqtt::boardsToServe(options);
    if (const auto* failure = std::get_if<mqtt::StartFailure>(&boards))
        return mqtt::reportStartFailure(*failure);
    const auto& served = std::get<std::vector<mqtt::Options>>(boards);
    // Read once from the first board's options and shared by every bridge; front() needs at least
    // one board in the list.
    const auto password = mqtt::readBrokerPassword(served.front());
    if (!password)
        return 1;
    QTextStream err(stderr);
    // Each board its own line, pace, session and last will (see Bridge).
    std::vector<std::unique_ptr<mqtt::Bridge>> bridges;
    // Plain pointers beside the owning list: growing bridges moves the unique_ptrs, not the Bridge
    // objects, so these stay valid.
    std::vector<mqtt::Bridge*> running;
    for (const mqtt::Options& board : served)
        running.push_back(
            bridges.emplace_back(std::make_unique<mqtt::Bridge>(board, *password, err)).get());
    return os::runServices(running);
}
