// Replays the saved fuzz corpus (fuzz/corpus) through the reader with the
// same property checks as the fuzz target, so every sanitizer build of the
// suite re-runs the inputs that once found faults.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../../fuzz/parsed_message_checks.h"
#include "support/temp_dir.h"

namespace corvane::protocols::mime {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, EveryInputParses) {
  fs::path dir = fs::path(CORVANE_SOURCE_DIR) / "fuzz" / "corpus";
  int replayed = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().filename().string());
    corvane::fuzz::CheckParse(corvane::testing::ReadFile(e.path()));
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no corpus in " << dir;
}

}  // namespace
}  // namespace corvane::protocols::mime
