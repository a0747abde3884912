// Shared entry of every test program: SIGPIPE is ignored, as in the programs,
// and the per-user data-protection key lives in a folder of this run, so that
// no test (nor a program it starts) reads or writes the real user's key.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "os/data_protection.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  corvane::testing::TempDir key_dir;
  ::setenv(corvane::os::kTestProtectionKeyDirVar, key_dir.str().c_str(), 0);
  return RUN_ALL_TESTS();
}
