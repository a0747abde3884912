// Replays the saved fuzz corpus of the reader's HTML preparation
// (fuzz/reader_html).
#include "../../../fuzz/corpus_replay.h"
#include "../../../fuzz/reader_html_checks.h"

namespace {

TEST(FuzzCorpus, EveryReaderHTMLIsClean) { corvane::fuzz::ReplayCorpus("reader_html", corvane::fuzz::CheckReaderHTML); }

}  // namespace
