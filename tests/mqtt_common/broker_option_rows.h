// SPDX-License-Identifier: MIT
#pragma once

#include "cli/parsed.h"
#include "mqtt_common/broker_options.h"

#include <QMetaType>
#include <QTest>

// The broker's options as relay-mqtt and relay-web both take them, as rows
// for each program's own table: the programs read them through one copy,
// and each program's test shows that its command line hands them over.
namespace mqtt {

// Rows of a table whose columns are "arguments" (QString, words split at
// spaces) and "reason" (QString, a part of the usage error): lines whose
// broker options are refused, and why.
void addRefusedBrokerOptionRows();

// A table of lines whose broker options are read, and what they are read
// as: the columns "arguments" (QString), "password" (QString,
// RELAY_MQTT_PASSWORD's value) and "expected" (BrokerOptions), and the rows.
void addReadBrokerOptionTable();

// For QCOMPARE's message when the options differ.
char* toString(const BrokerOptions& options);

} // namespace mqtt

Q_DECLARE_METATYPE(mqtt::BrokerOptions)

namespace mqtt {

// Checks the current row of addReadBrokerOptionTable against what
// parse(arguments, password) makes of it: a program's whole line reading,
// whose Options hold the broker's.
template <typename Options, typename Parse> void checkReadBrokerOptionRow(Parse parse)
{
    QFETCH(QString, arguments);
    QFETCH(QString, password);
    QFETCH(BrokerOptions, expected);
    const cli::Parsed<Options> result = parse(arguments, password);
    if (const auto* error = std::get_if<cli::UsageError>(&result))
        QFAIL(qPrintable(error->message));
    QVERIFY(std::holds_alternative<Options>(result));
    QCOMPARE(static_cast<const BrokerOptions&>(std::get<Options>(result)), expected);
}

} // namespace mqtt
