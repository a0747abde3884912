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

models::AttachmentCatalogItem ReadCatalogItem(const sqlite::Statement& s, CategoryMemo& categories) {
  sqlite::Statement::RowLock lock(s);
  models::AttachmentCatalogItem item;
  item.ID = s.Text(0);
  item.MessageID = s.Text(1);
  item.AccountID = s.Text(2);
  item.Filename = s.Text(3);
  item.MIMEType = s.Text(4);
  item.Size = s.Int(5);
  item.MessageSubject = s.Text(6);
  item.SenderName = s.Text(7);
  item.SenderAddress = s.Text(8);
  item.MessageDate = Time::FromUnix(s.Int(9));
  item.Category = categories.Of(item.Filename, item.MIMEType);
  return item;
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
  CategoryMemo categories;
  auto read_all = [&](bool indexed) -> Result<std::vector<models::AttachmentCatalogItem>> {
    auto stmt = catalogue(indexed);
    if (!stmt) return std::unexpected(stmt.error());
    return stmt->ReadAll([&](const sqlite::Statement& row) { return ReadCatalogItem(row, categories); });
  };
  auto read = read_all(true);
  if (!read) read = read_all(false);  // a file without the indexes
  if (!read) return read;
  // Newest message first. Sorting here moves only dates and positions, where
  // ORDER BY would copy every row of the join through SQLite's sorter.
  std::vector<std::pair<int64_t, size_t>> order;
  order.reserve(read->size());
  for (size_t i = 0; i < read->size(); ++i) order.emplace_back((*read)[i].MessageDate.Unix(), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<models::AttachmentCatalogItem> items;
  items.reserve(order.size());
  for (const auto& entry : order) items.push_back(std::move((*read)[entry.second]));
  return items;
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
