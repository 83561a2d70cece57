// SPDX-License-Identifier: MIT
#include "cli/messages.h"
#include "cli/program_options.h"
#include "mqtt_common/broker_password.h"
#include "os/stop_signals.h"
#include "web/options.h"
#include "web/server.h"
#include "web/setup_files.h"
#include "web/user_admin.h"
#include "web/users.h"

#include <QCoreApplication>
#include <QTextStream>

// Runs the program from its arguments to its exit status. The options come first and may end the
// run; adding or removing a user comes next and needs neither the broker's password nor the setup
// checks. After that the password, the setup files and the users are read in turn, and a failure
// in one of them returns 1 before a server exists.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    cli::nameProgram(web::kProgramName);

    const auto parsed = web::optionsFromArguments(QCoreApplication::arguments(),
                                                  qEnvironmentVariable(mqtt::kPasswordVariable));
    if (const auto status = cli::answer(parsed))
        return *status;
    const web::Options& options = std::get<web::Options>(parsed);
    QTextStream err(stderr);
    if (options.action == web::Action::AddUser)
        return web::addUser(options, err);
    if (options.action == web::Action::RemoveUser)
        return web::removeUser(options, err);

    const auto password = mqtt::readBrokerPassword(options);
    if (!password)
        return 1;
    const web::SetupFiles files = web::checkSetupFiles(options);
    // Warnings are printed before the refusal is looked at, so they show even when the start
    // fails.
    for (const QString& warning : files.warnings)
        cli::printMessage(warning);
    if (files.refusal) {
        cli::printMessage(*files.refusal);
        return 1;
    }
    auto users = web::usersFromUsersFile(options.usersFile);
    if (const auto* reason = std::get_if<QString>(&users)) {
        cli::printMessage(*reason);
        return 1;
    }
    // The get cannot throw: the variant's other case, a reason, has returned above.
    web::WebServer server(options, *password, std::move(std::get<std::optional<web::Users>>(users)),
                          err);
    return os::runService(server);
}
