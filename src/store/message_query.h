// The filter of one message list: every list, search and view of the client,
// the rules' inbox scan and the MCP tools ask the store through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/records.h"

namespace corvane::store {

struct MessageQuery {
  std::string AccountID;         // empty: all accounts
  std::string FolderID;          // empty: no folder condition
  models::FolderRole FolderRole;  // used only when FolderID is empty
  bool UnreadOnly = false;       // unread, outside trash, junk, sent and drafts
  bool StarredOnly = false;      // starred, outside trash
  bool HasAttachOnly = false;    // with the attachment flag
  bool TodoOnly = false;         // outside trash, with a snooze time, label or note
  std::string SearchText;        // white-space separated tokens, see PlanMessageQuery
  int Limit = 0;                 // below 1: 300
  bool IncludeBodies = false;    // also read text and HTML bodies
};

inline constexpr int kDefaultQueryLimit = 300;

// The conditions of a query as fixed SQL text with "?" placeholders and the
// values that fill them, in placeholder order. No value ever becomes SQL text.
struct QueryPlan {
  std::string conditions;         // the conditions joined by " AND ", or ""
  std::string where;              // "" or " WHERE " and the conditions
  std::vector<std::string> args;  // one text per "?" in the conditions
  // The LIKE pattern of each search token that has one, in token order:
  // what the search index may narrow by.
  std::vector<std::string> search_patterns;
  int64_t limit = kDefaultQueryLimit;
};

// Search tokens (compared in lower case, values taken as typed after the
// prefix): "is:unread", "is:read", "is:starred"/"is:flagged",
// "has:attachment(s)", "from:X", "to:X", "subject:X", "label:X"; any other
// token (a bare "from:" too) is free text over subject, sender, snippet, text
// body, label and note. Values go into LIKE "%value%" as they are, so their
// own "%" and "_" are wildcards, and LIKE folds ASCII letters only.
QueryPlan PlanMessageQuery(const MessageQuery& q);

// The statement QueryMessages runs for a plan: the row reader's columns (with
// the bodies when asked for), the plan's conditions, newest first, walking
// the list index that fits the query (query_indexes.h). Its parameters are
// the plan's texts in order, then the limit.
std::string MessageQuerySql(const MessageQuery& q, const QueryPlan& plan);
// The same statement without naming an index, for a file that lacks it. It
// returns the same rows.
std::string PlainMessageQuerySql(const MessageQuery& q, const QueryPlan& plan);
// The statement of a search narrowed by the search index (search_index.h):
// its first parameter is the index's query, then the plan's texts, then the
// limit. It returns the same rows as the other two.
std::string NarrowedMessageQuerySql(const MessageQuery& q, const QueryPlan& plan);

}  // namespace corvane::store
