// Replays the saved fuzz corpus of the header readers (fuzz/mime_headers).
#include "../../../fuzz/corpus_replay.h"
#include "../../../fuzz/mime_headers_checks.h"

namespace {

TEST(FuzzCorpus, EveryHeaderValueReads) {
  corvane::fuzz::ReplayCorpus("mime_headers", corvane::fuzz::CheckMIMEHeaders);
}

}  // namespace
