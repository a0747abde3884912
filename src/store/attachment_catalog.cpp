// The attachments page: every non-inline attachment of messages outside the
// trash, newest message first, without its bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/catalog_rows.h"
#include "store/errors.h"
#include "store/mail_store.h"
#include "store/query_indexes.h"

namespace corvane::store {

namespace {

using catalog::CatalogRow;
using catalog::RowSink;

constexpr int64_t kReserveItemsAtMost = 1 << 18;

// Categories by MIME type and file extension: a catalogue holds tens of
// thousands of attachments of a few dozen kinds.
class CategoryMemo {
 public:
  const std::string& Of(const std::string& filename, const std::string& mime_type) {
    key_.assign(mime_type).push_back('\0');
    key_.append(models::AttachmentExtension(filename));
    auto it = memo_.find(key_);
    if (it == memo_.end()) it = memo_.emplace(key_, models::ClassifyAttachment(filename, mime_type)).first;
    return it->second;
  }

 private:
  std::string key_;
  std::unordered_map<std::string, std::string> memo_;
};

// Every listed attachment, read in one pass over its index in that index's
// order (by message, then by id), and found again by its message's id.
//
// Joining them message by message in SQL costs a b-tree descent per attached
// message: some 30,000 at 100,000 messages, more than half of the SQL's
// time. Read whole, the listed attachments take a third of that, and a hash
// table over their messages answers each look-up with a probe or two. The
// attachments of trash messages are read too and never asked for.
//
// The messages are looked up newest first, in no order of the index, so what
// a look-up reads sits together: each message's id and its attachments'
// fields follow one another in one buffer, and a look-up touches its slot
// and a cache line or two there.
class ListedAttachments {
 public:
  struct Entry {
    std::string_view id, filename, mime_type;
    int64_t size = 0;
  };

  // The attachments of one message, in id order.
  class Run {
   public:
    Run() = default;
    bool empty() const { return left_ == 0; }
    Entry Next() {
      Header h;
      std::memcpy(&h, at_, sizeof h);
      at_ += sizeof h;
      const Entry e{{at_, h.id_size}, {at_ + h.id_size, h.filename_size},
                    {at_ + h.id_size + h.filename_size, h.mime_size}, h.size};
      at_ += static_cast<size_t>(h.id_size) + h.filename_size + h.mime_size;
      --left_;
      return e;
    }

   private:
    friend class ListedAttachments;
    Run(const char* at, uint32_t count) : at_(at), left_(count) {}
    const char* at_ = nullptr;
    uint32_t left_ = 0;
  };

  Status Read(sqlite::Database& db, size_t expected) {
    auto stmt = db.Prepare(std::string("SELECT message_id, id, filename, mime_type, size FROM attachments ") +
                           "INDEXED BY " + kListedAttachmentsIndex + " WHERE is_inline = 0 ORDER BY message_id, id");
    if (!stmt) return std::unexpected(stmt.error());
    buffer_.reserve(expected * kBytesPerAttachment);
    runs_.reserve(expected);
    // The open run: where its message id and its count sit in buffer_
    // (offsets: the buffer moves as it grows).
    size_t id_at = 0, id_size = 0, count_at = 0;
    uint32_t count = 0;
    sqlite::Statement::RowLock lock(*stmt);
    for (;;) {
      auto row = stmt->Step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      // NULL (no text at all) joins no message; the column forbids it, but
      // another program may have written one.
      const std::string_view message = stmt->TextView(0);
      if (message.data() == nullptr) continue;
      const std::string_view id = stmt->TextView(1), filename = stmt->TextView(2), mime_type = stmt->TextView(3);
      if (message.size() + id.size() + filename.size() + mime_type.size() > UINT32_MAX - buffer_.size()) {
        return Fail("attachment texts too long");
      }
      if (runs_.empty() || message != std::string_view(buffer_).substr(id_at, id_size)) {
        if (!runs_.empty()) Put(count_at, count);
        runs_.push_back(static_cast<uint32_t>(buffer_.size()));
        Append(static_cast<uint32_t>(message.size()));
        id_at = buffer_.size();
        id_size = message.size();
        buffer_.append(message);
        count_at = buffer_.size();
        count = 0;
        Append(count);
      }
      const Header h{static_cast<uint32_t>(id.size()), static_cast<uint32_t>(filename.size()),
                     static_cast<uint32_t>(mime_type.size()), 0, stmt->Int(4)};
      buffer_.append(reinterpret_cast<const char*>(&h), sizeof h);
      buffer_.append(id).append(filename).append(mime_type);
      ++count;
    }
    if (!runs_.empty()) Put(count_at, count);
    Index();
    return Ok();
  }

  // The message's listed attachments; empty when it has none. Valid while
  // this object lives.
  Run Of(std::string_view message_id) const {
    if (slots_.empty()) return {};
    const size_t hash = std::hash<std::string_view>{}(message_id);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.at == 0) return {};
      if (slot.hash != static_cast<uint32_t>(hash)) continue;
      const char* p = buffer_.data() + slot.at - 1;
      uint32_t size = 0, count = 0;
      std::memcpy(&size, p, sizeof size);
      if (std::string_view(p + sizeof size, size) != message_id) continue;
      std::memcpy(&count, p + sizeof size + size, sizeof count);
      return Run(p + sizeof size + size + sizeof count, count);
    }
  }

 private:
  // The message id, attachment id, file name and type of a listed
  // attachment with their lengths: about 100 bytes.
  static constexpr size_t kBytesPerAttachment = 112;

  struct Header {
    uint32_t id_size, filename_size, mime_size, unused;  // no padding: the buffer holds every byte
    int64_t size;
  };
  // Open addressing with linear probing, at most half full. at is the run's
  // place in buffer_ plus one, 0 when free; hash the low bits of its message
  // id's hash, so that a probe compares ids only when these match.
  struct Slot {
    uint32_t hash = 0, at = 0;
  };

  void Append(uint32_t v) { buffer_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void Put(size_t at, uint32_t v) { std::memcpy(buffer_.data() + at, &v, sizeof v); }

  void Index() {
    size_t capacity = 16;
    while (capacity < runs_.size() * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    const size_t mask = capacity - 1;
    for (const uint32_t at : runs_) {
      uint32_t size = 0;
      std::memcpy(&size, buffer_.data() + at, sizeof size);
      const size_t hash = std::hash<std::string_view>{}(std::string_view(buffer_.data() + at + sizeof size, size));
      size_t i = hash & mask;
      while (slots_[i].at != 0) i = (i + 1) & mask;
      slots_[i] = {static_cast<uint32_t>(hash), at + 1};
    }
  }

  std::string buffer_;
  std::vector<uint32_t> runs_;  // where each message's run starts in buffer_
  std::vector<Slot> slots_;
};

// Steps stmt to its end, or until the sink stops, handing the sink each row
// as row_of reads it; a row row_of answers nullopt for is skipped.
template <typename F>
Status SendRows(sqlite::Statement& stmt, RowSink& sink, F&& row_of) {
  sqlite::Statement::RowLock lock(stmt);
  while (!sink.stopped()) {
    auto row = stmt.Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    std::optional<CatalogRow> r = row_of(static_cast<const sqlite::Statement&>(stmt));
    if (!r) continue;
    if (Status added = sink.Add(*r); !added) return added;
  }
  return Ok();
}

// The indexed catalogue: the attached mail outside the trash, newest first
// from its index, each message with its listed attachments in id order,
// which is the order in which the join of the two indexes gives them. The
// reading thread reads the listed attachments, then sends the messages' rows
// (their attachment fields empty); the building thread looks up each
// message's attachments, which it has the time for while SQLite steps.
class IndexedCatalog {
 public:
  explicit IndexedCatalog(size_t expected_listed) : expected_listed_(expected_listed) {}

  // On the reading thread.
  Status ReadRows(sqlite::Database& db, RowSink& sink) {
    if (Status read = listed_.Read(db, expected_listed_); !read) return read;
    auto stmt = db.Prepare(std::string("SELECT id, account_id, subject, from_name, from_address, date_unix FROM "
                                       "messages INDEXED BY ") +
                           kAttachedMailIndex +
                           " WHERE has_attachments != 0 AND folder_role != 'trash' ORDER BY date_unix DESC");
    if (!stmt) return std::unexpected(stmt.error());
    return SendRows(*stmt, sink, [](const sqlite::Statement& s) -> std::optional<CatalogRow> {
      CatalogRow r;
      r.message_id = s.TextView(0);
      if (r.message_id.data() == nullptr) return std::nullopt;
      r.account_id = s.TextView(1);
      r.subject = s.TextView(2);
      r.sender_name = s.TextView(3);
      r.sender_address = s.TextView(4);
      r.date_unix = s.Int(5);
      return r;
    });
  }

  // On the building thread, for each row sent: the listed attachments were
  // read before the first.
  template <typename F>
  void ForEachAttachment(CatalogRow r, F&& f) const {
    for (ListedAttachments::Run run = listed_.Of(r.message_id); !run.empty();) {
      const ListedAttachments::Entry a = run.Next();
      r.id = a.id;
      r.filename = a.filename;
      r.mime_type = a.mime_type;
      r.size = a.size;
      f(r);
    }
  }

 private:
  const size_t expected_listed_;
  ListedAttachments listed_;
};

// The rows of the catalogue's plain statement, as it gives them.
Status ReadPlainRows(sqlite::Database& db, const char* sql, RowSink& sink) {
  auto stmt = db.Prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  return SendRows(*stmt, sink, [](const sqlite::Statement& s) -> std::optional<CatalogRow> {
    return CatalogRow{s.TextView(0), s.TextView(1), s.TextView(2), s.TextView(3), s.TextView(4),
                      s.TextView(6), s.TextView(7), s.TextView(8), s.Int(5),       s.Int(9)};
  });
}

// Items from the rows, in their order. The attachments of one message come
// one after another, so the message's date is turned into local time once.
class ItemBuilder {
 public:
  void Add(const CatalogRow& r, std::vector<models::AttachmentCatalogItem>& out) {
    models::AttachmentCatalogItem& item = out.emplace_back();
    item.ID.assign(r.id);
    item.MessageID.assign(r.message_id);
    item.AccountID.assign(r.account_id);
    item.Filename.assign(r.filename);
    item.MIMEType.assign(r.mime_type);
    item.Size = r.size;
    item.Category = categories_.Of(item.Filename, item.MIMEType);
    item.MessageSubject.assign(r.subject);
    item.SenderName.assign(r.sender_name);
    item.SenderAddress.assign(r.sender_address);
    if (!have_date_ || r.date_unix != last_date_.Unix()) {
      last_date_ = Time::FromUnix(r.date_unix);
      have_date_ = true;
    }
    item.MessageDate = last_date_;
  }

 private:
  CategoryMemo categories_;
  Time last_date_;
  bool have_date_ = false;
};

// The rows read_rows(sink) sends, turned into items by
// for_each_item(row, add) calling add(item_row) for each item of the row.
// SQLite's stepping takes longer than building the items (ten strings
// each), so a second thread reads and copies the rows while this one builds.
template <typename ReadRows, typename ForEachItem>
Result<std::vector<models::AttachmentCatalogItem>> BuildCatalog(ReadRows read_rows, ForEachItem for_each_item,
                                                                 size_t expected) {
  std::vector<models::AttachmentCatalogItem> out;
  out.reserve(expected);
  ItemBuilder builder;
  Status done = catalog::RunPiped(read_rows, [&](const catalog::RowBatch& batch) {
    batch.ForEach([&](const catalog::CatalogRow& r) {
      for_each_item(r, [&](const catalog::CatalogRow& item) { builder.Add(item, out); });
    });
  });
  if (!done) return Fail(done.error(), "attachment catalogue");
  return out;
}

// The catalogue by its definition, for a file without the store's indexes
// (until they are built in the background) or whose attachment marks do not
// hold all of its attachment rows.
constexpr const char* kPlainCatalogSql =
    "SELECT a.id, a.message_id, m.account_id, a.filename, a.mime_type, a.size, m.subject, m.from_name, "
    "m.from_address, m.date_unix FROM attachments a JOIN messages m ON m.id = a.message_id WHERE a.is_inline = 0 AND "
    "m.folder_role != 'trash' ORDER BY m.date_unix DESC";

// The catalogue's length, counted without visiting its rows: every
// attachment belongs to a stored message (the foreign key), so the listed
// ones outside the trash are all listed ones less those of trash messages,
// and of these only the attached mail can have any. (Rows another program
// wrote onto a trash message without setting its mark are not taken away:
// finding them means joining every trash message, as a file without the
// store's indexes does.)
//
// The statement that counted stays open on its row: while it does, every
// statement of the connection reads the file as it was when it counted (one
// read transaction), so a catalogue read meanwhile sees the same rows.
struct ListedCount {
  sqlite::Statement statement;
  int64_t listed = 0;  // outside the trash
  int64_t all = 0;     // the trash's too
};

std::optional<ListedCount> CountListedOutsideTrash(sqlite::Database& db) {
  const std::string all = std::string("SELECT ") + kListedAttachmentsCount;
  const std::string indexed = all + ", (SELECT COUNT(*) FROM messages m INDEXED BY " + kTrashAttachedIndex +
                              " CROSS JOIN attachments a INDEXED BY " + kListedAttachmentsIndex +
                              " ON a.message_id = m.id WHERE m.has_attachments != 0 AND m.folder_role = 'trash' AND "
                              "a.is_inline = 0)";
  const std::string plain = all +
                            ", (SELECT COUNT(*) FROM messages m JOIN attachments a ON a.message_id = m.id "
                            "WHERE m.folder_role = 'trash' AND a.is_inline = 0)";
  for (const std::string* sql : {&indexed, &plain}) {
    auto stmt = db.Prepare(*sql);
    if (!stmt) continue;
    auto row = stmt->Step();
    if (row && *row) {
      const int64_t all_listed = stmt->Int(0), in_trash = stmt->Int(1);
      return ListedCount{std::move(*stmt), all_listed - in_trash, all_listed};
    }
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<models::AttachmentCatalogItem>> MailStore::FetchAttachmentCatalog() {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();
  // Tens of thousands of items of some 300 bytes: grown by doubling, the
  // list would be copied into fresh memory several times over. The count
  // is exact on a sound file; the bound keeps a damaged one from asking for
  // more memory than a real catalogue.
  const std::optional<ListedCount> counted = CountListedOutsideTrash(db);
  auto bounded = [](int64_t n) { return static_cast<size_t>(std::clamp<int64_t>(n, 0, kReserveItemsAtMost)); };
  const size_t expected = counted ? bounded(counted->listed) : 0;
  // The attached mail holds all of the catalogue exactly when it gives as
  // many rows as the file holds listed attachments outside the trash. Fewer
  // when another program wrote attachment rows without their message's
  // mark: the plain statement answers then, as for a file without the
  // indexes.
  if (counted) {
    IndexedCatalog indexed(bounded(counted->all));
    auto read = BuildCatalog(
        [&](RowSink& sink) { return indexed.ReadRows(db, sink); },
        [&](const CatalogRow& r, const auto& add) { indexed.ForEachAttachment(r, add); }, expected);
    if (read && static_cast<int64_t>(read->size()) == counted->listed) return read;
  }
  return BuildCatalog([&](RowSink& sink) { return ReadPlainRows(db, kPlainCatalogSql, sink); },
                      [](const CatalogRow& r, const auto& add) { add(r); }, expected);
}

int64_t MailStore::CountAttachments() {
  auto reading = LockForReading();
  if (!reading) return 0;
  sqlite::Database& db = reading->db();
  const std::optional<ListedCount> counted = CountListedOutsideTrash(db);
  return counted ? counted->listed : 0;
}

}  // namespace corvane::store
