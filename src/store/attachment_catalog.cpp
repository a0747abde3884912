// The attachments page: every non-inline attachment of messages outside the
// trash, newest message first, without its bytes.
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/errors.h"
#include "store/mail_store.h"
#include "store/query_indexes.h"

namespace corvane::store {

namespace {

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

// The row's fields straight into an item made in place in the list. The
// attachments of one message come one after another, so the message's date
// is turned into local time once.
class CatalogReader {
 public:
  void Read(const sqlite::Statement& s, models::AttachmentCatalogItem& item) {
    sqlite::Statement::RowLock lock(s);
    item.ID.assign(s.TextView(0));
    item.MessageID.assign(s.TextView(1));
    item.AccountID.assign(s.TextView(2));
    item.Filename.assign(s.TextView(3));
    item.MIMEType.assign(s.TextView(4));
    item.Size = s.Int(5);
    item.MessageSubject.assign(s.TextView(6));
    item.SenderName.assign(s.TextView(7));
    item.SenderAddress.assign(s.TextView(8));
    if (const int64_t date = s.Int(9); !have_date_ || date != last_date_.Unix()) {
      last_date_ = Time::FromUnix(date);
      have_date_ = true;
    }
    item.MessageDate = last_date_;
    item.Category = categories_.Of(item.Filename, item.MIMEType);
  }

 private:
  CategoryMemo categories_;
  Time last_date_;
  bool have_date_ = false;
};

// The catalogue's statement over the join in from.
std::string CatalogSql(const std::string& from) {
  return "SELECT a.id, a.message_id, m.account_id, a.filename, a.mime_type, a.size, m.subject, m.from_name, "
         "m.from_address, m.date_unix FROM " +
         from + " ORDER BY m.date_unix DESC";
}

// Newest message first, each with its listed attachments: the attached mail
// outside the trash is read in date order from its index and each message's
// listed attachments are looked up (CROSS JOIN keeps that order of the two),
// so the order costs no sort.
std::string IndexedCatalogSql() {
  return CatalogSql(std::string("messages m INDEXED BY ") + kAttachedMailIndex + " CROSS JOIN attachments a INDEXED BY " +
                    kListedAttachmentsIndex +
                    " ON a.message_id = m.id WHERE m.has_attachments != 0 AND m.folder_role != 'trash' AND "
                    "a.is_inline = 0");
}

// A file without those indexes, until they are built in the background.
std::string PlainCatalogSql() {
  return CatalogSql("attachments a JOIN messages m ON m.id = a.message_id WHERE a.is_inline = 0 AND "
                    "m.folder_role != 'trash'");
}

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
  int64_t listed = 0;
};

std::optional<ListedCount> CountListedOutsideTrash(sqlite::Database& db) {
  const std::string all = std::string("SELECT ") + kListedAttachmentsCount;
  const std::string indexed = all + " - (SELECT COUNT(*) FROM messages m INDEXED BY " + kTrashAttachedIndex +
                              " CROSS JOIN attachments a INDEXED BY " + kListedAttachmentsIndex +
                              " ON a.message_id = m.id WHERE m.has_attachments != 0 AND m.folder_role = 'trash' AND "
                              "a.is_inline = 0)";
  const std::string plain = all +
                            " - (SELECT COUNT(*) FROM messages m JOIN attachments a ON a.message_id = m.id "
                            "WHERE m.folder_role = 'trash' AND a.is_inline = 0)";
  for (const std::string* sql : {&indexed, &plain}) {
    auto stmt = db.Prepare(*sql);
    if (!stmt) continue;
    auto row = stmt->Step();
    if (row && *row) {
      const int64_t listed = stmt->Int(0);
      return ListedCount{std::move(*stmt), listed};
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
  const int64_t expected = counted ? std::clamp<int64_t>(counted->listed, 0, kReserveItemsAtMost) : 0;
  auto read_all = [&](const std::string& sql) -> Result<std::vector<models::AttachmentCatalogItem>> {
    auto stmt = db.Prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    CatalogReader reader;
    return stmt->ReadAllInPlace<models::AttachmentCatalogItem>(
        [&](const sqlite::Statement& row, models::AttachmentCatalogItem& item) { reader.Read(row, item); },
        static_cast<size_t>(expected));
  };
  // The attached mail holds all of the catalogue exactly when it gives as
  // many rows as the file holds listed attachments outside the trash. Fewer
  // when another program wrote attachment rows without their message's
  // mark: the plain statement answers then, as for a file without the
  // indexes.
  if (counted) {
    auto read = read_all(IndexedCatalogSql());
    if (read && static_cast<int64_t>(read->size()) == counted->listed) return read;
  }
  return read_all(PlainCatalogSql());
}

int64_t MailStore::CountAttachments() {
  auto reading = LockForReading();
  if (!reading) return 0;
  sqlite::Database& db = reading->db();
  const std::optional<ListedCount> counted = CountListedOutsideTrash(db);
  return counted ? counted->listed : 0;
}

}  // namespace corvane::store
