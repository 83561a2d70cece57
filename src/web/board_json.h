// SPDX-License-Identifier: MIT
#pragma once

#include "web/fleet.h"
#include "web/texts.h"

#include <QJsonArray>
#include <QJsonObject>

// The boards as the API and the WebSocket show them; names of channels
// nobody named are in the reader's language.
namespace web {

// {"channel": 5, "name": "Pump", "state": "ON" | "OFF" | null}
QJsonObject relayJson(const Board& board, int channel, const PageTexts& texts);
// {"id", "online" (null while the broker cannot be reached), "relays": [16],
//  "received": [{"time", "text"}], "model", "version"}
QJsonObject boardJson(const QString& id, const Board& board, const PageTexts& texts);
// Every board, sorted by id.
QJsonArray boardsJson(const Fleet& fleet, const PageTexts& texts);
// {"broker": "mqtt://...", "connected": false, "nextAttempt": ISO time | null}
QJsonObject brokerJson(const BrokerStatus& status);
// One WebSocket message:
// {"type": "board" | "online" | "state" | "names" | "received" | "broker", ...}.
QJsonObject changeJson(const Fleet& fleet, const Change& change, const PageTexts& texts);

} // namespace web
