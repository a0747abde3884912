// The attachments page: every non-inline attachment of messages outside the
// trash, newest message first, without its bytes.
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <mutex>
#include <utility>
#include <vector>

#include "store/errors.h"
#include "store/mail_store.h"
#include "store/query_indexes.h"

namespace corvane::store {

namespace {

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
// attachments of one message come one after another (the listed index is in
// message order), so the message's date is turned into local time once.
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

// Puts items in the order of positions (order[k] is the position of the item
// that goes to k) in place, one cycle of the permutation at a time: each item
// moves about once, and no second list of tens of thousands is allocated.
void Permute(std::vector<models::AttachmentCatalogItem>& items, std::vector<size_t>& order) {
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    models::AttachmentCatalogItem held = std::move(items[start]);
    size_t at = start;
    for (;;) {
      const size_t from = order[at];
      order[at] = at;
      if (from == start) {
        items[at] = std::move(held);
        break;
      }
      items[at] = std::move(items[from]);
      at = from;
    }
  }
}

}  // namespace

Result<std::vector<models::AttachmentCatalogItem>> MailStore::FetchAttachmentCatalog() {
  auto lock = LockOpen<ReadLock>();
  if (!lock) return Fail(lock.error());
  auto catalogue = [&](bool indexed) {
    std::string sql =
        "SELECT a.id, a.message_id, m.account_id, a.filename, a.mime_type, a.size, m.subject, m.from_name, "
        "m.from_address, m.date_unix FROM attachments a ";
    if (indexed) sql.append("INDEXED BY ").append(kListedAttachmentsIndex);
    sql += " JOIN messages m ";
    if (indexed) sql.append("INDEXED BY ").append(kCatalogIndex);
    sql += " ON m.id = a.message_id WHERE a.is_inline = 0 AND m.folder_role != 'trash'";
    return db_.Prepare(sql);
  };
  CatalogReader reader;
  auto read_all = [&](bool indexed) -> Result<std::vector<models::AttachmentCatalogItem>> {
    auto stmt = catalogue(indexed);
    if (!stmt) return std::unexpected(stmt.error());
    return stmt->ReadAllInPlace<models::AttachmentCatalogItem>(
        [&](const sqlite::Statement& row, models::AttachmentCatalogItem& item) { reader.Read(row, item); });
  };
  auto read = read_all(true);
  if (!read) read = read_all(false);  // a file without the indexes
  if (!read) return read;
  // Newest message first. Sorting here moves only dates and positions, where
  // ORDER BY would copy every row of the join through SQLite's sorter.
  std::vector<std::pair<int64_t, size_t>> by_date;
  by_date.reserve(read->size());
  for (size_t i = 0; i < read->size(); ++i) by_date.emplace_back((*read)[i].MessageDate.Unix(), i);
  std::stable_sort(by_date.begin(), by_date.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<size_t> order;
  order.reserve(by_date.size());
  for (const auto& entry : by_date) order.push_back(entry.second);
  Permute(*read, order);
  return read;
}

int64_t MailStore::CountAttachments() {
  auto lock = LockOpen<ReadLock>();
  if (!lock) return 0;
  // The catalogue's rows, counted without visiting them: every attachment
  // belongs to a stored message (the foreign key), so the non-inline ones
  // outside the trash are all non-inline ones less those of trash messages,
  // and the trash is small where the join would probe every attachment.
  auto counted = [&](const std::string& listed) {
    return db_.Prepare("SELECT (SELECT COUNT(*) FROM " + listed +
                       " WHERE is_inline = 0) - (SELECT COUNT(*) FROM messages m JOIN attachments a ON a.message_id "
                       "= m.id WHERE m.folder_role = 'trash' AND a.is_inline = 0)");
  };
  for (const std::string& listed : {std::string("attachments INDEXED BY ") + kListedAttachmentsIndex,
                                    std::string("attachments")}) {  // the second for a file without the index
    auto stmt = counted(listed);
    if (!stmt) continue;
    auto row = stmt->Step();
    if (row && *row) return stmt->Int(0);
  }
  return 0;
}

}  // namespace corvane::store
