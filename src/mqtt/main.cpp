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
    if (options.boardId.isEmpty())
        options.boardId = mqtt::boardIdFromName(mqtt::boardIdName(options.device));
    if (const auto failure = mqtt::readNamesFile(options))
        return mqtt::reportStartFailure(*failure);
    const auto password = mqtt::readBrokerPassword(options);
    if (!password)
        return 1;

    QTextStream err(stderr);
    mqtt::Bridge bridge(options, *password, err);
    return os::runService(bridge);
}
