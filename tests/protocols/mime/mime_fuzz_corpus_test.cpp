// Replays the saved fuzz corpus of the received-mail reader (fuzz/corpus).
#include "../../../fuzz/corpus_replay.h"
#include "../../../fuzz/parsed_message_checks.h"

namespace corvane::protocols::mime {
namespace {

TEST(FuzzCorpus, EveryInputParses) { corvane::fuzz::ReplayCorpus("corpus", corvane::fuzz::CheckParse); }

}  // namespace
}  // namespace corvane::protocols::mime
