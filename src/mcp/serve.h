// The server's line loop: one request line at a time from in_fd, each reply
// and a line feed written to out_fd at once. Replies leave in the order of
// the requests; a long tool call holds up the lines behind it.
#pragma once

#include "mcp/handler.h"
#include "mcp/line_reader.h"

namespace corvane::mcp {

// Returns at the end of input, on a read error or at the first line that
// does not fit limits. Write errors are ignored (the caller ignores SIGPIPE),
// and nothing but replies is ever written to out_fd.
void Serve(MCPHandler& handler, int in_fd, int out_fd, LineLimits limits = {});

}  // namespace corvane::mcp
