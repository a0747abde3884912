// Replays the saved fuzz corpus of the JSON writer (fuzz/json_writer).
#include "../../fuzz/corpus_replay.h"
#include "../../fuzz/json_writer_checks.h"

namespace {

TEST(FuzzCorpus, EveryJsonReadsBack) { corvane::fuzz::ReplayCorpus("json_writer", corvane::fuzz::CheckJsonWriter); }

}  // namespace
