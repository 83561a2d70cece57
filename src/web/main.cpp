// SPDX-License-Identifier: MIT
#include "cli/program_options.h"
#include "os/stop_signals.h"
#include "web/options.h"
#include "web/server.h"
#include "web/user_admin.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(web::kProgramName));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto parsed = web::optionsFromArguments(QCoreApplication::arguments(),
                                                  qEnvironmentVariable("RELAY_MQTT_PASSWORD"));
    if (const auto* error = std::get_if<web::UsageError>(&parsed))
        return cli::reportUsageError(error->message);
    const web::Options& options = std::get<web::Options>(parsed);
    switch (options.action) {
    case web::Action::Help:
    case web::Action::Version:
        out << options.text;
        return 0;
    case web::Action::AddUser:
        return web::addUser(options, err);
    case web::Action::RemoveUser:
        return web::removeUser(options, err);
    case web::Action::Run:
        break;
    }

    QString password = options.password;
    if (!options.passwordFile.isEmpty()) {
        QFile file(options.passwordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            err << web::kProgramName << ": cannot read the password file " << options.passwordFile
                << ": " << file.errorString() << Qt::endl;
            return 1;
        }
        QByteArray line = file.readLine(4096);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        password = QString::fromUtf8(line);
    }
    std::optional<web::Logins> logins;
    if (!options.usersFile.isEmpty()) {
        auto users = web::readUsersFile(options.usersFile);
        if (const auto* reason = std::get_if<QString>(&users)) {
            err << web::kProgramName << ": " << *reason << Qt::endl;
            return 1;
        }
        if (std::get<web::Users>(users).isEmpty()) {
            err << web::kProgramName << ": the users file " << options.usersFile
                << " names nobody: add a user with --add-user NAME" << Qt::endl;
            return 1;
        }
        logins.emplace(std::move(std::get<web::Users>(users)));
    }

    web::WebServer server(options, password, std::move(logins), err);
    if (const auto status = server.start())
        return *status;
    os::StopSignals stopSignals;
    QObject::connect(&stopSignals, &os::StopSignals::stopRequested, &server, &web::WebServer::stop);
    QObject::connect(&server, &web::WebServer::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    return app.exec();
}
