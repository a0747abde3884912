#include "store/message_query.h"

#include <array>

#include "common/strings.h"
#include "common/utf8.h"
#include "store/message_row.h"
#include "store/query_indexes.h"
#include "store/search_index.h"

namespace corvane::store {

namespace {

struct Conditions {
  std::vector<std::string> sql;
  std::vector<std::string> args;
  std::vector<std::string> patterns;

  void Add(std::string_view fragment) { sql.emplace_back(fragment); }
  void Add(std::string_view fragment, const std::string& value, int times = 1) {
    sql.emplace_back(fragment);
    for (int i = 0; i < times; ++i) args.push_back(value);
  }
  void AddSearch(std::string_view fragment, const std::string& pattern, int times) {
    Add(fragment, pattern, times);
    patterns.push_back(pattern);
  }
};

constexpr std::string_view kFreeText =
    "(subject LIKE ? OR from_name LIKE ? OR from_address LIKE ? OR snippet LIKE ? OR text_body LIKE ? OR "
    "label LIKE ? OR note LIKE ?)";

struct PrefixedToken {
  std::string_view prefix;
  std::string_view condition;
  int binds;
};

// Tested in this order; the first prefix that fits with a non-empty value wins.
constexpr std::array<PrefixedToken, 4> kPrefixedTokens = {{
    {"from:", "(from_name LIKE ? OR from_address LIKE ?)", 2},
    {"to:", "(to_json LIKE ? OR cc_json LIKE ?)", 2},
    {"subject:", "subject LIKE ?", 1},
    {"label:", "label LIKE ?", 1},
}};

// The bytes of token that follow the code points whose lower case forms
// prefix_len bytes of the lowered token. Prefixes are ASCII, so this is
// prefix_len bytes in practice; walking code points keeps the cut on a
// character boundary even for letters whose lower case changes byte length.
std::string ValueAfterPrefix(const std::string& token, size_t prefix_len) {
  size_t lowered = 0;
  size_t pos = 0;
  while (pos < token.size() && lowered < prefix_len) {
    size_t len = utf8::Decode(std::string_view(token).substr(pos)).second;
    if (len == 0) break;
    lowered += ToLower(std::string_view(token).substr(pos, len)).size();
    pos += len;
  }
  return token.substr(pos);
}

void AddSearchToken(Conditions& c, const std::string& token) {
  const std::string lower = ToLower(token);
  if (lower == "is:unread") return c.Add("is_read = 0");
  if (lower == "is:read") return c.Add("is_read = 1");
  if (lower == "is:starred" || lower == "is:flagged") return c.Add("is_starred = 1");
  if (lower == "has:attachment" || lower == "has:attachments") return c.Add("has_attachments = 1");
  for (const auto& p : kPrefixedTokens) {
    if (lower.size() > p.prefix.size() && lower.starts_with(p.prefix)) {
      std::string value = ValueAfterPrefix(token, p.prefix.size());
      if (value.empty()) break;
      return c.AddSearch(p.condition, "%" + value + "%", p.binds);
    }
  }
  c.AddSearch(kFreeText, "%" + token + "%", 7);
}

// The search text split at every run of Unicode white space.
std::vector<std::string> SplitSearchTokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  while (!text.empty()) {
    auto [cp, len] = utf8::Decode(text);
    if (len == 0) break;
    if (cp != utf8::kInvalid && IsSpace(cp)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(0, len));
    }
    text.remove_prefix(len);
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

}  // namespace

QueryPlan PlanMessageQuery(const MessageQuery& q) {
  Conditions c;
  if (!q.AccountID.empty()) c.Add("account_id = ?", q.AccountID);
  if (!q.FolderID.empty()) {
    c.Add("folder_id = ?", q.FolderID);
  } else if (!q.FolderRole.empty()) {
    c.Add("folder_role = ?", q.FolderRole);
  } else if (!q.TodoOnly && !q.StarredOnly && q.SearchText.empty()) {
    // Tested on the text as given: a search of blanks still lifts the
    // exclusion, though it adds no search condition below.
    c.Add("folder_role NOT IN ('trash', 'junk')");
  }
  if (q.UnreadOnly) c.Add("is_read = 0 AND folder_role NOT IN ('trash', 'junk', 'sent', 'drafts')");
  if (q.StarredOnly) c.Add("is_starred = 1 AND folder_role != 'trash'");
  if (q.HasAttachOnly) c.Add("has_attachments = 1");
  if (q.TodoOnly) c.Add("(snooze_until > 0 OR label != '' OR note != '') AND folder_role != 'trash'");
  for (const std::string& token : SplitSearchTokens(q.SearchText)) AddSearchToken(c, token);

  QueryPlan plan;
  plan.conditions = Join(c.sql, " AND ");
  if (!c.sql.empty()) plan.where = " WHERE " + plan.conditions;
  plan.args = std::move(c.args);
  plan.search_patterns = std::move(c.patterns);
  plan.limit = q.Limit < 1 ? kDefaultQueryLimit : q.Limit;
  return plan;
}

namespace {

std::string QuerySql(const MessageQuery& q, const QueryPlan& plan, const char* index) {
  std::string sql = std::string("SELECT ") + kMessageReadColumns;
  if (q.IncludeBodies) sql += kMessageBodyColumns;
  sql += " FROM messages";
  if (index != nullptr) sql.append(" INDEXED BY ").append(index);
  sql += plan.where + " ORDER BY date_unix DESC LIMIT ?";
  return sql;
}

}  // namespace

std::string MessageQuerySql(const MessageQuery& q, const QueryPlan& plan) {
  return QuerySql(q, plan, ListIndexFor(q));
}

std::string PlainMessageQuerySql(const MessageQuery& q, const QueryPlan& plan) { return QuerySql(q, plan, nullptr); }

std::string NarrowedMessageQuerySql(const MessageQuery& q, const QueryPlan& plan) {
  std::string sql = std::string("SELECT ") + kMessageReadColumns;
  if (q.IncludeBodies) sql += kMessageBodyColumns;
  sql.append(" FROM messages WHERE ").append(kSearchCandidatesSql);
  if (!plan.conditions.empty()) sql.append(" AND ").append(plan.conditions);
  // "+" keeps the date index out: the few candidates are read and sorted,
  // rather than all mail walked in date order and tested against them.
  sql += " ORDER BY +date_unix DESC LIMIT ?";
  return sql;
}

}  // namespace corvane::store
