// Replays the saved fuzz corpus of the page bridge's operation dispatch
// (fuzz/app_operations), over an App of its own.
#include "../../fuzz/app_operations_checks.h"
#include "../../fuzz/corpus_replay.h"

namespace {

TEST(FuzzCorpus, EveryPageCallAnswersTextOrJson) {
  corvane::fuzz::ReplayCorpus("app_operations", corvane::fuzz::CheckAppOperations);
}

}  // namespace
