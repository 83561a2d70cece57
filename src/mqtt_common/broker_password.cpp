// SPDX-License-Identifier: MIT
#include "mqtt_common/broker_password.h"

#include "cli/messages.h"
#include "os/secret_file.h"

#include <QFile>

namespace mqtt {

BrokerPassword brokerPassword(const BrokerOptions& options)
{
    if (options.passwordFile.isEmpty())
        return {options.password, {}};
    QFile file(options.passwordFile);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("cannot read the password file %1: %2")
                                  .arg(options.passwordFile, file.errorString())};
    // A line, not a file: a password is short, and a file of gigabytes
    // named by mistake is not read whole.
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // A password others can read is no secret; said, and the program goes on.
    return {QString::fromUtf8(line),
            os::secretFileWarning(options.passwordFile).value_or(QString())};
}

std::optional<QString> readBrokerPassword(const BrokerOptions& options)
{
    const BrokerPassword read = brokerPassword(options);
    if (!read.message.isEmpty())
        cli::printMessage(read.message);
    return read.password;
}

} // namespace mqtt
