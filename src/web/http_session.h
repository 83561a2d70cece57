// SPDX-License-Identifier: MIT
#pragma once

#include "web/server_core.h"

namespace web::io {

// Serves one accepted connection (over TLS when the server has it): reads
// each request within the limits, settles Host, size and login before the
// body, hands it to the program and writes its answer, one request after
// the other; a WebSocket's handshake becomes a WebSocket reader.
void startHttpSession(Core& core, tcp::socket socket, ConnectionSlot slot);

} // namespace web::io
