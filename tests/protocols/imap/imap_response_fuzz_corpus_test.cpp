// Replays the saved fuzz corpora of the IMAP response readers
// (fuzz/imap_response) and of mailbox name coding (fuzz/mutf7).
#include "../../../fuzz/corpus_replay.h"
#include "../../../fuzz/imap_response_checks.h"
#include "../../../fuzz/mutf7_checks.h"

namespace corvane::protocols::imap {
namespace {

TEST(FuzzCorpus, EveryResponseStreamReads) {
  corvane::fuzz::ReplayCorpus("imap_response", corvane::fuzz::CheckIMAPResponse);
}

TEST(FuzzCorpus, EveryMailboxNameCodes) { corvane::fuzz::ReplayCorpus("mutf7", corvane::fuzz::CheckMUTF7); }

}  // namespace
}  // namespace corvane::protocols::imap
