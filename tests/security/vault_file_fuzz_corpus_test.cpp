// Replays the saved fuzz corpus of the vault over damaged files
// (fuzz/vault_file).
#include "../../fuzz/corpus_replay.h"
#include "../../fuzz/vault_file_checks.h"

namespace {

TEST(FuzzCorpus, EveryDamagedVaultOpensWithoutAWrongSecret) {
  corvane::fuzz::ReplayCorpus("vault_file", corvane::fuzz::CheckVaultFiles);
}

}  // namespace
