// Whole messages of real-world shapes against their golden summaries
// (tests/fixtures/mime/NAME.eml and NAME.summary). Set CORVANE_UPDATE_GOLDEN=1
// to rewrite the summaries after a deliberate change, then review the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "protocols/mime/message_parser.h"
#include "support/mime_summary.h"
#include "support/temp_dir.h"

namespace corvane::protocols::mime {
namespace {

namespace fs = std::filesystem;

TEST(MimeFixtures, MatchGoldenSummaries) {
  fs::path dir = fs::path(CORVANE_FIXTURES_DIR) / "mime";
  std::vector<fs::path> messages;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".eml") messages.push_back(e.path());
  }
  std::sort(messages.begin(), messages.end());
  ASSERT_FALSE(messages.empty());
  bool update = std::getenv("CORVANE_UPDATE_GOLDEN") != nullptr;
  for (const auto& path : messages) {
    SCOPED_TRACE(path.filename().string());
    std::string summary = testing::Summarize(ParseRawMessage("INBOX::42", corvane::testing::ReadFile(path)));
    fs::path golden = path;
    golden.replace_extension(".summary");
    if (update) {
      corvane::testing::WriteFile(golden, summary);
      continue;
    }
    ASSERT_TRUE(fs::exists(golden)) << "missing " << golden;
    EXPECT_EQ(summary, corvane::testing::ReadFile(golden));
  }
}

}  // namespace
}  // namespace corvane::protocols::mime
