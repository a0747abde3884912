#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/store_fixture.h"

namespace corvane::store {
namespace {

using corvane::testing::TempDir;
using testing::Account;
using testing::Folder;
using testing::Message;
using testing::OpenStore;
using testing::RawFile;

// Two stores on one file stand for the two programs: their writers wait for
// each other through SQLite's lock and the busy time-out, and no row is lost.
TEST(TwoStores, WriteTheSameFileConcurrently) {
  TempDir tmp;
  auto first = OpenStore(tmp.str());
  auto second = OpenStore(tmp.str());
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->UpsertAccount(Account("a1")));
  auto f1 = Folder("a1", "INBOX");
  auto f2 = Folder("a1", "Archive", "archive");
  ASSERT_TRUE(second->UpsertFolders({f1, f2}));

  constexpr int kBatches = 40;
  constexpr int kPerBatch = 25;
  auto writer = [&](MailStore* store, const models::MailFolder& folder, std::vector<std::string>* errors) {
    for (int b = 0; b < kBatches; ++b) {
      std::vector<models::MailMessage> batch;
      for (int i = 0; i < kPerBatch; ++i) batch.push_back(Message(folder, static_cast<uint32_t>(b * kPerBatch + i + 1)));
      if (auto done = store->UpsertMessages(batch); !done) errors->push_back(done.error().Text());
      // Reads and bookkeeping of the same store interleave with its writes.
      (void)store->FetchFolders();
      if (auto v = store->GetFolderUIDValidity(folder.ID); !v) errors->push_back(v.error().Text());
      if (auto done = store->UpdateMessageRead(models::ids::MessageID(folder.ID, 1), b % 2 == 0); !done) {
        errors->push_back(done.error().Text());
      }
    }
  };
  std::vector<std::string> errors1, errors2, errors3;
  std::thread t1(writer, first.get(), f1, &errors1);
  std::thread t2(writer, second.get(), f2, &errors2);
  std::thread t3([&] {  // a reader thread sharing the first store
    for (int i = 0; i < 100; ++i) {
      if (auto folders = first->FetchFolders(); !folders) errors3.push_back(folders.error().Text());
      first->CheckpointWALIfNeeded(0);
    }
  });
  t1.join();
  t2.join();
  t3.join();
  EXPECT_EQ(errors1, std::vector<std::string>{});
  EXPECT_EQ(errors2, std::vector<std::string>{});
  EXPECT_EQ(errors3, std::vector<std::string>{});

  auto folders = first->FetchFolders();
  ASSERT_TRUE(folders);
  ASSERT_EQ(folders->size(), 2u);
  for (const auto& f : *folders) EXPECT_EQ(f.TotalCount, kBatches * kPerBatch) << f.ID;
  EXPECT_EQ(second->ExistingUIDs(f1.ID).size(), static_cast<size_t>(kBatches * kPerBatch));
}

// Whichever program opens a new file first writes its first page before the
// file is in WAL mode; the other one, opening at that moment, must wait for
// it rather than fail with "database is locked".
TEST(TwoStores, OpeningWaitsWhileAnotherProgramWritesTheNewFile) {
  TempDir tmp;
  RawFile other((tmp / "corvane.db").string());
  other.Exec("BEGIN IMMEDIATE");  // the write lock on the new, empty file
  auto opening = std::async(std::launch::async, [&] { return MailStore::Open(tmp.str()); });
  EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "gave up while the other program held the file";
  other.Exec("COMMIT");
  auto store = opening.get();
  ASSERT_TRUE(store) << store.error().Text();
  ASSERT_TRUE((*store)->UpsertAccount(Account("a1")));
  EXPECT_EQ(RawFile((*store)->DBPath()).Scalar("PRAGMA journal_mode"), "wal");
}

}  // namespace
}  // namespace corvane::store
