// Replays the saved fuzz corpus of the update feed, address checks and
// package unpacking (fuzz/update_feed).
#include "../../../fuzz/corpus_replay.h"
#include "../../../fuzz/update_feed_checks.h"

namespace {

TEST(FuzzCorpus, EveryFeedAndPackageReads) {
  corvane::fuzz::ReplayCorpus("update_feed", corvane::fuzz::CheckUpdateInput);
}

}  // namespace
