#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "store/database_users.h"
#include "support/child_test.h"
#include "support/store_fixture.h"

namespace corvane::store {
namespace {

using corvane::testing::ChildTest;
using corvane::testing::TempDir;
using testing::Account;
using testing::Folder;
using testing::Message;
using testing::OpenStore;
using testing::RawFile;

constexpr int kPerBatch = 20;

// Messages first_uid .. first_uid + count - 1 of folder.
std::vector<models::MailMessage> Batch(const models::MailFolder& folder, int first_uid, int count = kPerBatch) {
  std::vector<models::MailMessage> batch;
  for (int uid = first_uid; uid < first_uid + count; ++uid) batch.push_back(Message(folder, static_cast<uint32_t>(uid)));
  return batch;
}

// A store on a fresh file in dir with account "a1" and these folders of it.
std::unique_ptr<MailStore> StoreWith(const std::string& dir, const std::vector<models::MailFolder>& folders) {
  auto store = OpenStore(dir);
  if (!store) return nullptr;
  EXPECT_TRUE(store->UpsertAccount(Account("a1")));
  EXPECT_TRUE(store->UpsertFolders(folders));
  return store;
}

// Reader threads that run one read after another until stopped, each
// keeping what went wrong; a read answers false to end its thread early.
class Readers {
 public:
  Readers(int threads, std::function<bool(std::vector<std::string>& errors)> read) : errors_(threads) {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, i, read] {
        while (!stop_.load()) {
          const bool more = read(errors_[i]);
          reads_.fetch_add(1);
          if (!more) return;
        }
      });
    }
  }
  ~Readers() { Join(); }

  int64_t reads() const { return reads_.load(); }
  // Waits until at least n reads are done, up to a deadline.
  bool WaitForReads(int64_t n) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reads_.load() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // Stops and joins them; answers every error, thread by thread.
  std::vector<std::string> Join() {
    stop_.store(true);
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    std::vector<std::string> all;
    for (const auto& e : errors_) all.insert(all.end(), e.begin(), e.end());
    return all;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> reads_{0};
  std::vector<std::vector<std::string>> errors_;
  std::vector<std::thread> threads_;
};

// A read of folder on one thread: the list and the count each hold whole
// batches (a batch is one transaction) and never fewer rows than this
// thread's last read saw.
std::function<bool(std::vector<std::string>&)> BatchReader(MailStore& store, const models::MailFolder& folder) {
  return [&store, folder, last_list = size_t{0}, last_count = int64_t{0}](std::vector<std::string>& errors) mutable {
    MessageQuery q;
    q.FolderID = folder.ID;
    q.Limit = 1000000;
    auto list = store.QueryMessages(q);
    if (!list) {
      errors.push_back("query: " + list.error().Text());
      return false;
    }
    if (list->size() % kPerBatch != 0) errors.push_back("a part of a batch: " + std::to_string(list->size()));
    if (list->size() < last_list) errors.push_back("fewer rows than before: " + std::to_string(list->size()));
    last_list = list->size();
    const int64_t count = store.Counts().messages;
    if (count % kPerBatch != 0) errors.push_back("a part of a batch counted: " + std::to_string(count));
    if (count < last_count) errors.push_back("counted fewer than before: " + std::to_string(count));
    last_count = count;
    return errors.empty();
  };
}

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

// Readers on more threads than the store keeps read connections for, beside
// its writer: every read answers whole batches and never goes back, and the
// writer's own reads right after each write see that write.
TEST(StoreReaders, BesideTheWriterSeeWholeBatchesAndTheWriterSeesItsOwnWrites) {
  TempDir tmp;
  const auto inbox = Folder("a1", "INBOX");
  auto store = StoreWith(tmp.str(), {inbox});
  ASSERT_TRUE(store);

  Readers readers(8, BatchReader(*store, inbox));
  constexpr int kBatches = 40;
  for (int b = 0; b < kBatches; ++b) {
    ASSERT_TRUE(store->UpsertMessages(Batch(inbox, b * kPerBatch + 1)));
    const int64_t written = (b + 1) * kPerBatch;
    ASSERT_EQ(store->Counts().messages, written);
    auto newest = store->FetchMessageDetail(models::ids::MessageID(inbox.ID, static_cast<uint32_t>(written)));
    ASSERT_TRUE(newest && *newest) << "batch " << b;
    ASSERT_TRUE(store->UpdateMessageRead((*newest)->ID, true));
    MessageQuery unread;
    unread.FolderID = inbox.ID;
    unread.UnreadOnly = true;
    unread.Limit = 100000;
    auto list = store->QueryMessages(unread);
    ASSERT_TRUE(list);
    EXPECT_EQ(static_cast<int64_t>(list->size()), written - b - 1) << "the mark just written is not seen";
  }
  ASSERT_TRUE(readers.WaitForReads(16));
  EXPECT_EQ(readers.Join(), std::vector<std::string>{});
}

// The other program, for the case below: this same test program started
// again with the variable set, writing batches through a store of its own
// and saying "committed N" after each.
constexpr const char* kOtherWriterDirVar = "CORVANE_OTHER_WRITER_DIR";
constexpr int kOtherBatches = 40;

TEST(OtherProgramWriter, Run) {
  const char* dir = std::getenv(kOtherWriterDirVar);
  if (dir == nullptr) GTEST_SKIP() << "runs only as the child of StoreReaders.SeeEveryCommitOfAnotherProgram";
  auto store = OpenStore(dir);
  ASSERT_TRUE(store);
  const auto inbox = Folder("a1", "INBOX");
  for (int b = 0; b < kOtherBatches; ++b) {
    ASSERT_TRUE(store->UpsertMessages(Batch(inbox, b * kPerBatch + 1)));
    std::printf("committed %d\n", (b + 1) * kPerBatch);
    std::fflush(stdout);
  }
}

// The other program writes meanwhile: each read starts from the latest
// commit, so once it has said a batch is committed, every read here counts
// it, however warm the read connections are.
TEST(StoreReaders, SeeEveryCommitOfAnotherProgram) {
  TempDir tmp;
  const auto inbox = Folder("a1", "INBOX");
  auto store = StoreWith(tmp.str(), {inbox});
  ASSERT_TRUE(store);
  Readers readers(6, BatchReader(*store, inbox));
  ASSERT_TRUE(readers.WaitForReads(12));

  ChildTest writer("OtherProgramWriter.Run", {std::string(kOtherWriterDirVar) + "=" + tmp.str()});
  ASSERT_TRUE(writer.started());

  // Line by line as the child commits.
  int committed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (committed < kOtherBatches * kPerBatch) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto line = writer.ReadLine("committed ", left);
    if (!line) break;
    committed = std::stoi(line->substr(10));
    EXPECT_GE(store->Counts().messages, committed) << "a commit of the other program not seen";
    EXPECT_GE(static_cast<int>(store->ExistingUIDs(inbox.ID).size()), committed);
  }
  EXPECT_TRUE(writer.Finish()) << "the writer failed";
  EXPECT_EQ(committed, kOtherBatches * kPerBatch);
  EXPECT_EQ(store->Counts().messages, kOtherBatches * kPerBatch);
  EXPECT_EQ(readers.Join(), std::vector<std::string>{});
}

// Closing while readers run: each read answers in full or ErrNotOpen(),
// Close returns once the running ones are done, and then nothing of the
// store has the file open any more, so the data directory can move.
TEST(StoreReaders, CloseWhileReadingLeavesTheFileFreeToMove) {
  TempDir tmp;
  const std::string dir = (tmp / "data").string();
  const auto inbox = Folder("a1", "INBOX");
  auto store = StoreWith(dir, {inbox});
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->UpsertMessages(Batch(inbox, 1, 300)));

  Readers readers(6, [&](std::vector<std::string>& errors) {
    MessageQuery q;
    q.FolderID = inbox.ID;
    q.Limit = 1000;
    auto list = store->QueryMessages(q);
    if (!list) {
      if (!list.error().Is(ErrNotOpen())) errors.push_back(list.error().Text());
      return false;
    }
    if (list->size() != 300) errors.push_back("rows: " + std::to_string(list->size()));
    auto detail = store->FetchMessageDetail(models::ids::MessageID(inbox.ID, 7));
    if (!detail && !detail.error().Is(ErrNotOpen())) errors.push_back(detail.error().Text());
    return true;
  });
  ASSERT_TRUE(readers.WaitForReads(30));
  ASSERT_TRUE(store->Close());
  EXPECT_TRUE(CheckDatabaseUnused(dir)) << "a read connection still has the file open";
  EXPECT_EQ(readers.Join(), std::vector<std::string>{});

  const std::string moved = (tmp / "moved").string();
  std::filesystem::rename(dir, moved);
  store = OpenStore(moved);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Counts().messages, 300);
  EXPECT_TRUE(store->Close());
  EXPECT_TRUE(CheckDatabaseUnused(moved));
}

// Compaction shrinks the file that the readers have mapped and cached:
// reads beside it and after it answer what is stored.
TEST(StoreReaders, ReadBesideAndAfterACompactionThatShrinksTheFile) {
  TempDir tmp;
  const auto inbox = Folder("a1", "INBOX");
  const auto trash = Folder("a1", "Trash", models::folder_role::kTrash);
  auto store = StoreWith(tmp.str(), {inbox, trash});
  ASSERT_TRUE(store);
  auto kept = Batch(inbox, 1, 10);
  auto dropped = Batch(trash, 1, 400);
  for (auto* batch : {&kept, &dropped}) {
    for (auto& m : *batch) {
      m.TextBody = std::string(16 * 1024, static_cast<char>('a' + m.UID % 26));
      m.IsBodyLoaded = true;
    }
    ASSERT_TRUE(store->UpsertMessages(*batch));
  }
  auto read_kept = [&](std::vector<std::string>& errors) {
    for (const auto& m : kept) {
      auto detail = store->FetchMessageDetail(m.ID);
      if (!detail || !*detail) {
        errors.push_back("no " + m.ID);
      } else if ((*detail)->TextBody != m.TextBody) {
        errors.push_back("body of " + m.ID);
      }
    }
    return errors.empty();
  };
  {
    // Every page of the file read once on several read connections.
    Readers everything(4, [&](std::vector<std::string>& errors) {
      MessageQuery q;
      q.FolderID = trash.ID;
      q.Limit = 1000;
      q.IncludeBodies = true;
      auto list = store->QueryMessages(q);
      if (!list || list->size() != 400) errors.push_back("before: " + (list ? std::to_string(list->size()) : list.error().Text()));
      read_kept(errors);
      return false;
    });
    EXPECT_EQ(everything.Join(), std::vector<std::string>{});
  }
  ASSERT_TRUE(store->EmptyTrash(""));
  Readers readers(4, read_kept);
  ASSERT_TRUE(readers.WaitForReads(4));
  auto sizes = store->CompactDatabase();
  ASSERT_TRUE(sizes) << sizes.error().Text();
  EXPECT_LT(sizes->after, sizes->before / 4);
  ASSERT_TRUE(readers.WaitForReads(readers.reads() + 8));
  EXPECT_EQ(readers.Join(), std::vector<std::string>{});
  std::vector<std::string> errors;
  EXPECT_TRUE(read_kept(errors)) << errors.front();
}

// The background builds the indexes a file lacks while reads run: each
// read, whichever schema it was compiled against, answers the same rows.
TEST(StoreReaders, AnswerTheSameRowsWhileTheBackgroundBuildsMissingIndexes) {
  TempDir tmp;
  const auto inbox = Folder("a1", "INBOX");
  const auto archive = Folder("a1", "Archive", models::folder_role::kArchive);
  auto store = StoreWith(tmp.str(), {inbox, archive});
  ASSERT_TRUE(store);
  for (int b = 0; b < 50; ++b) {
    auto batch = Batch(b % 2 == 0 ? inbox : archive, b * 40 + 1, 40);
    for (auto& m : batch) m.IsRead = m.UID % 3 == 0;
    ASSERT_TRUE(store->UpsertMessages(batch));
  }
  auto answer = [&](MailStore& s) {
    std::vector<std::string> out;
    for (int view = 0; view < 3; ++view) {
      MessageQuery q;
      q.Limit = 500;
      if (view == 1) q.FolderID = inbox.ID;
      if (view == 2) q.UnreadOnly = true;
      auto list = s.QueryMessages(q);
      out.push_back(list ? std::to_string(list->size()) + " " + list->front().ID + " " + list->back().ID
                         : "error: " + list.error().Text());
    }
    auto contacts = s.FetchContacts();
    out.push_back(contacts ? std::to_string(contacts->size()) : "error: " + contacts.error().Text());
    return out;
  };
  const auto expected = answer(*store);
  ASSERT_TRUE(store->Close());
  {
    RawFile raw((tmp / "corvane.db").string());
    raw.Exec("DROP INDEX idx_messages_list_date; DROP INDEX idx_messages_list_folder; DROP INDEX idx_messages_sender;");
  }
  store = OpenStore(tmp.str());
  ASSERT_TRUE(store);
  Readers readers(4, [&](std::vector<std::string>& errors) {
    if (auto got = answer(*store); got != expected) errors.push_back("answers differ: " + got.front());
    return errors.empty();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (store->MissingIndexCount() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(store->MissingIndexCount(), 0);
  ASSERT_TRUE(readers.WaitForReads(readers.reads() + 8));
  EXPECT_EQ(readers.Join(), std::vector<std::string>{});
  EXPECT_EQ(answer(*store), expected);
}

}  // namespace
}  // namespace corvane::store
