// SPDX-License-Identifier: MIT
#pragma once

#include "mqtt_common/broker_options.h"

#include <QString>
#include <optional>

namespace mqtt {

// The password relay-mqtt and relay-web log in to the broker with.
struct BrokerPassword
{
    // Nothing when the password file cannot be read: the program ends.
    std::optional<QString> password;
    // What to say on standard error before going on or ending: why the file
    // cannot be read, or that others can read it. Empty when all is well.
    QString message;
};

// The first line of --password-file (without its line end) when a file is
// named, else RELAY_MQTT_PASSWORD's value.
BrokerPassword brokerPassword(const BrokerOptions& options);

// brokerPassword with its message said on standard error, as the programs
// start: nothing when the program is to end with status 1.
std::optional<QString> readBrokerPassword(const BrokerOptions& options);

} // namespace mqtt
