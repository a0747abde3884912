// Replays the saved fuzz corpus of the MCP server's request handling
// (fuzz/mcp_request), in process over a store of its own.
#include "../../fuzz/corpus_replay.h"
#include "../../fuzz/mcp_request_checks.h"

namespace {

TEST(FuzzCorpus, EveryRequestLineGetsOneWellFormedAnswer) {
  corvane::fuzz::ReplayCorpus("mcp_request", corvane::fuzz::CheckMCPRequests);
}

}  // namespace
