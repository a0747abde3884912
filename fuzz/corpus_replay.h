// Replays a seed folder under fuzz/ through the property checks of its fuzz
// target, so every build of the suite (the sanitizer one too) re-runs the
// inputs that once found faults.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "support/temp_dir.h"

namespace corvane::fuzz {

template <typename Check>
void ReplayCorpus(std::string_view folder, Check check) {
  std::filesystem::path dir = std::filesystem::path(CORVANE_SOURCE_DIR) / "fuzz" / folder;
  int replayed = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().filename().string());
    check(corvane::testing::ReadFile(e.path()));
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no corpus in " << dir;
}

}  // namespace corvane::fuzz
