// The body of the one request an HTTP connection carries: by Content-Length or chunked, within the
// message size limit, with "100 Continue" for clients that wait for it.
#pragma once

#include <expected>
#include <string>

#include "base/reader.h"
#include "mcp/listen/answer.h"
#include "mcp/message_budget.h"

namespace kirova::listen {

// The body's bytes, or the error answer that refuses the request. `stream` is written only for
// the interim "100 Continue". The bytes are taken from `share` before they are read: a body the
// shared budget can't hold is refused as too large.
std::expected<std::string, Answer> read_body(base::BufferedReader& reader, const Headers& headers, int stream,
                                             mcp::MessageBudget::Share& share);

}  // namespace kirova::listen
