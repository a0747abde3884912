// Replays the saved fuzz corpus of the recipient-list reader
// (fuzz/address_json).
#include "../../fuzz/address_json_checks.h"
#include "../../fuzz/corpus_replay.h"

namespace {

TEST(FuzzCorpus, EveryAddressListReadsAsTheGeneralParserReadsIt) {
  corvane::fuzz::ReplayCorpus("address_json", corvane::fuzz::CheckAddressJson);
}

}  // namespace
