// The attachment catalogue's rows on their way from the thread that steps
// SQLite to the one that builds the items: copied out of the statements in
// batches, handed over through a bounded queue. Only the catalogue
// (attachment_catalog.cpp) uses these.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/error.h"

namespace corvane::store::catalog {

// One row of the catalogue as its readers find it.
struct CatalogRow {
  std::string_view id, message_id, account_id, filename, mime_type, subject, sender_name, sender_address;
  int64_t size = 0, date_unix = 0;
};

// Rows copied out of the statements, a batch at a time: the texts of each
// row one after another in text, where each row's entry says.
class RowBatch {
 public:
  static constexpr size_t kRows = 512;

  RowBatch() { rows_.reserve(kRows); }

  // False when the texts would not fit the 32-bit offsets (a row of
  // gigabytes from a damaged file).
  bool Add(const CatalogRow& r) {
    Row& out = rows_.emplace_back();
    const std::string_view texts[kTexts] = {r.id,      r.message_id, r.account_id,  r.filename,
                                            r.mime_type, r.subject,  r.sender_name, r.sender_address};
    for (size_t k = 0; k < kTexts; ++k) {
      if (texts[k].size() > UINT32_MAX - text_.size()) return false;
      out.at[k] = static_cast<uint32_t>(text_.size());
      out.size[k] = static_cast<uint32_t>(texts[k].size());
      text_.append(texts[k]);
    }
    out.attachment_size = r.size;
    out.date_unix = r.date_unix;
    return true;
  }
  bool full() const { return rows_.size() >= kRows; }
  bool empty() const { return rows_.empty(); }
  void Clear() {
    text_.clear();
    rows_.clear();
  }

  template <typename F>
  void ForEach(F&& f) const {
    const std::string_view t = text_;
    for (const Row& r : rows_) {
      auto text = [&](size_t k) { return t.substr(r.at[k], r.size[k]); };
      f(CatalogRow{text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7), r.attachment_size,
                   r.date_unix});
    }
  }

 private:
  static constexpr size_t kTexts = 8;
  struct Row {
    uint32_t at[kTexts];
    uint32_t size[kTexts];
    int64_t attachment_size, date_unix;
  };

  std::string text_;
  std::vector<Row> rows_;
};

// The batches between the thread that reads the rows and the one that builds
// the items. At most in_flight batches exist, so the reader waits when the
// builder falls behind and the batches stay warm in the cache.
class RowPipe {
 public:
  static constexpr size_t kInFlight = 8;

  // in_flight: how many batches may exist at once (all of them when one
  // thread both reads and builds).
  explicit RowPipe(size_t in_flight = kInFlight) : in_flight_(in_flight) {}

  // A batch to fill: a recycled one, a new one while fewer than in_flight
  // exist, else the next one the builder hands back. Null once the builder
  // has stopped.
  std::unique_ptr<RowBatch> Empty() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !empty_.empty() || made_ < in_flight_ || stopped_; });
    if (stopped_) return nullptr;
    if (!empty_.empty()) {
      auto b = std::move(empty_.back());
      empty_.pop_back();
      return b;
    }
    ++made_;
    lock.unlock();
    return std::make_unique<RowBatch>();
  }
  void Filled(std::unique_ptr<RowBatch> b) {
    {
      std::lock_guard lock(mu_);
      filled_.push_back(std::move(b));
    }
    cv_.notify_all();
  }
  // The reader's last word: all rows sent, or the error that ended the read.
  void Finish(Status status) {
    {
      std::lock_guard lock(mu_);
      finished_ = true;
      status_ = std::move(status);
    }
    cv_.notify_all();
  }

  // The next filled batch, in order; null once the reader has finished and
  // every batch was taken.
  std::unique_ptr<RowBatch> Next() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !filled_.empty() || finished_; });
    if (filled_.empty()) return nullptr;
    auto b = std::move(filled_.front());
    filled_.pop_front();
    return b;
  }
  void Recycle(std::unique_ptr<RowBatch> b) {
    b->Clear();
    {
      std::lock_guard lock(mu_);
      empty_.push_back(std::move(b));
    }
    cv_.notify_all();
  }
  // The builder gives up (out of memory): the reader stops at its next batch.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
  }
  Status status() {
    std::lock_guard lock(mu_);
    return status_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<RowBatch>> filled_;
  std::vector<std::unique_ptr<RowBatch>> empty_;
  const size_t in_flight_;
  size_t made_ = 0;
  bool finished_ = false, stopped_ = false;
  Status status_ = Ok();
};

// The reader's side of the pipe: rows go into batches, full ones to the
// builder, the last one by Flush. A batch not flushed (the read failed) is
// dropped.
class RowSink {
 public:
  explicit RowSink(RowPipe& pipe) : pipe_(pipe), batch_(pipe.Empty()) {}
  RowSink(const RowSink&) = delete;
  RowSink& operator=(const RowSink&) = delete;

  Status Add(const CatalogRow& r) {
    if (!batch_) return Ok();
    if (!batch_->Add(r)) return Fail("a row too large");
    if (batch_->full()) {
      pipe_.Filled(std::move(batch_));
      batch_ = pipe_.Empty();
    }
    return Ok();
  }
  void Flush() {
    if (batch_ && !batch_->empty()) pipe_.Filled(std::move(batch_));
  }
  // Whether the builder has stopped: the reader may stop too.
  bool stopped() const { return batch_ == nullptr; }

 private:
  RowPipe& pipe_;
  std::unique_ptr<RowBatch> batch_;
};

// What the exception being handled says: neither thread of the catalogue
// lets one escape while the other runs.
inline std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Runs read(sink) on a second thread while this one hands each filled batch,
// in order, to consume(batch): the reading thread alone uses what read
// touches until it is joined here. Without a thread to be had, read runs
// here first. The first error (read's, or an exception on either side) is
// the answer; after one from consume, read stops at its next batch.
template <typename Read, typename Consume>
Status RunPiped(Read read, Consume consume) {
  auto run_read = [&](RowPipe& pipe) {
    Status status = Ok();
    try {
      RowSink sink(pipe);
      status = read(sink);
      if (status) sink.Flush();
    } catch (...) {
      status = Fail(CurrentExceptionText());
    }
    pipe.Finish(std::move(status));
  };
  std::optional<RowPipe> pipe;
  pipe.emplace();
  std::thread reader;
  try {
    reader = std::thread([&] { run_read(*pipe); });
  } catch (const std::system_error&) {
    pipe.emplace(SIZE_MAX);
    run_read(*pipe);
  }
  std::optional<std::string> failed;  // what ended the consuming early
  while (auto batch = pipe->Next()) {
    if (!failed) {
      try {
        consume(static_cast<const RowBatch&>(*batch));
      } catch (...) {
        failed = CurrentExceptionText();
        pipe->Stop();
      }
    }
    pipe->Recycle(std::move(batch));
  }
  if (reader.joinable()) reader.join();
  if (failed) return Fail(*failed);
  return pipe->status();
}

}  // namespace corvane::store::catalog
