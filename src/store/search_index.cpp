#include "store/search_index.h"

#include <algorithm>

#include "common/utf8.h"
#include "store/sqlite/transaction.h"

namespace corvane::store {

namespace {

// detail=none keeps only which rows hold a triple, not where: a third of the
// size of an index with positions, and all the narrowing needs. Folding case
// (the tokenizer's default) only widens what a triple finds; LIKE decides.
//
// The triggers touch only rows already indexed (those with a row in the
// index's docsize table). FTS5 removes a row by being handed the exact text
// it indexed, which the trigger has as old.*; a row not yet indexed has
// nothing to remove, and the background indexing reads its text as it is
// when it gets there.
constexpr const char* kSearchIndexSql = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS messages_search USING fts5(subject, from_name, from_address, snippet, text_body,
  label, note, to_json, cc_json, content='messages', content_rowid='rowid', tokenize='trigram', detail='none');
CREATE TRIGGER IF NOT EXISTS messages_search_update
  AFTER UPDATE OF subject, from_name, from_address, snippet, text_body, label, note, to_json, cc_json ON messages
  WHEN (old.subject IS NOT new.subject OR old.from_name IS NOT new.from_name OR
        old.from_address IS NOT new.from_address OR old.snippet IS NOT new.snippet OR
        old.text_body IS NOT new.text_body OR old.label IS NOT new.label OR old.note IS NOT new.note OR
        old.to_json IS NOT new.to_json OR old.cc_json IS NOT new.cc_json)
    AND EXISTS (SELECT 1 FROM messages_search_docsize WHERE id = old.rowid)
BEGIN
  INSERT INTO messages_search(messages_search, rowid, subject, from_name, from_address, snippet, text_body, label,
    note, to_json, cc_json) VALUES ('delete', old.rowid, old.subject, old.from_name, old.from_address, old.snippet,
    old.text_body, old.label, old.note, old.to_json, old.cc_json);
  INSERT INTO messages_search(rowid, subject, from_name, from_address, snippet, text_body, label, note, to_json,
    cc_json) VALUES (new.rowid, new.subject, new.from_name, new.from_address, new.snippet, new.text_body, new.label,
    new.note, new.to_json, new.cc_json);
END;
CREATE TRIGGER IF NOT EXISTS messages_search_delete AFTER DELETE ON messages
  WHEN EXISTS (SELECT 1 FROM messages_search_docsize WHERE id = old.rowid)
BEGIN
  INSERT INTO messages_search(messages_search, rowid, subject, from_name, from_address, snippet, text_body, label,
    note, to_json, cc_json) VALUES ('delete', old.rowid, old.subject, old.from_name, old.from_address, old.snippet,
    old.text_body, old.label, old.note, old.to_json, old.cc_json);
END;
)sql";

// The subject index: the same letter triples over the subject alone. The
// same-subject count looks for a message's subject key, whose triples are
// in the bodies of nearly every message, so the search index finds
// thousands of rows for it; over subjects it finds a handful. The same
// mark and triggers as the search index, for the one column.
constexpr const char* kSubjectIndexSql = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS messages_subject_search USING fts5(subject, content='messages',
  content_rowid='rowid', tokenize='trigram', detail='none');
CREATE TRIGGER IF NOT EXISTS messages_subject_search_update AFTER UPDATE OF subject ON messages
  WHEN old.subject IS NOT new.subject AND EXISTS (SELECT 1 FROM messages_subject_search_docsize WHERE id = old.rowid)
BEGIN
  INSERT INTO messages_subject_search(messages_subject_search, rowid, subject) VALUES ('delete', old.rowid,
    old.subject);
  INSERT INTO messages_subject_search(rowid, subject) VALUES (new.rowid, new.subject);
END;
CREATE TRIGGER IF NOT EXISTS messages_subject_search_delete AFTER DELETE ON messages
  WHEN EXISTS (SELECT 1 FROM messages_subject_search_docsize WHERE id = old.rowid)
BEGIN
  INSERT INTO messages_subject_search(messages_subject_search, rowid, subject) VALUES ('delete', old.rowid,
    old.subject);
END;
)sql";

// One of the two indexes: its table, how it is made, and how the rows
// above its mark go in.
struct TrigramIndex {
  const char* table;
  const char* create_sql;
  const char* update_trigger;
  const char* delete_trigger;
  const char* index_pending_sql;
};

constexpr TrigramIndex kSearch{
    "messages_search", kSearchIndexSql, "messages_search_update", "messages_search_delete",
    "INSERT INTO messages_search(rowid, subject, from_name, from_address, snippet, text_body, label, note, to_json, "
    "cc_json) SELECT rowid, subject, from_name, from_address, snippet, text_body, label, note, to_json, cc_json "
    "FROM messages WHERE rowid > (SELECT COALESCE(MAX(id), 0) FROM messages_search_docsize) ORDER BY rowid LIMIT ?"};

constexpr TrigramIndex kSubject{
    "messages_subject_search", kSubjectIndexSql, "messages_subject_search_update", "messages_subject_search_delete",
    "INSERT INTO messages_subject_search(rowid, subject) SELECT rowid, subject FROM messages WHERE rowid > "
    "(SELECT COALESCE(MAX(id), 0) FROM messages_subject_search_docsize) ORDER BY rowid LIMIT ?"};

constexpr const TrigramIndex* kIndexes[] = {&kSearch, &kSubject};

// Its mark: the largest rowid it holds.
std::string MarkSql(const TrigramIndex& index) {
  return std::string("SELECT COALESCE(MAX(id), 0) FROM ") + index.table + "_docsize";
}

Result<int64_t> RowsAboveMark(sqlite::Database& db, const TrigramIndex& index) {
  auto stmt = db.Prepare(std::string("SELECT COALESCE((SELECT MAX(rowid) FROM messages), 0) - (") + MarkSql(index) +
                         ")");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->Step();
  if (!row) return std::unexpected(row.error());
  return *row ? std::max<int64_t>(0, stmt->Int(0)) : 0;
}

// Makes one index (see CreateSearchIndex).
Status CreateIndex(sqlite::Database& db, const TrigramIndex& index) {
  auto count = [&](const std::string& sql) {
    auto stmt = db.Prepare(sql);
    if (!stmt) return int64_t{-1};
    auto row = stmt->Step();
    return row && *row ? stmt->Int(0) : int64_t{-1};
  };
  const std::string table = index.table;
  const bool had_index = count("SELECT COUNT(*) FROM sqlite_schema WHERE name = '" + table + "'") > 0;
  const bool had_triggers = count(std::string("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger' AND name IN ('") +
                                  index.update_trigger + "', '" + index.delete_trigger + "')") == 2;
  auto created = db.ExecScript(index.create_sql);
  // An SQLite without FTS5 cannot run the triggers, and every change of a
  // message would fail: without the module, no triggers.
  if (!created || !db.Prepare("SELECT rowid FROM " + table + " LIMIT 0")) {
    (void)db.ExecScript(std::string("DROP TRIGGER IF EXISTS ") + index.update_trigger + "; DROP TRIGGER IF EXISTS " +
                        index.delete_trigger + ";");
    return created ? Fail("search index: FTS5 is not available") : created;
  }
  // Rows may have changed while the triggers were gone: the index starts
  // again from nothing and is rebuilt in the background.
  if (had_index && !had_triggers) {
    return db.ExecScript("INSERT INTO " + table + "(" + table + ") VALUES ('delete-all')");
  }
  return Ok();
}

// A run's triples are spread over its length; a word pasted from a document
// need not look up hundreds of them, a handful already narrows to almost
// nothing.
constexpr size_t kTriplesPerRun = 8;
constexpr size_t kTriplesAtMost = 32;
// The subject index's query: the index reads the whole list of rows of
// every triple it is given, and a common triple ("the", "ing", "re ") is in
// tens of thousands of subjects, so it takes the four that look rarest, as
// told by the letters' frequencies in text. A long subject key is ranked
// over its first 512 bytes.
constexpr size_t kRareTriples = 4;
constexpr size_t kRareTripleRunBytes = 512;

// One triple of a run: its text and the code points it starts at.
struct Triple {
  std::string text;
  size_t at = 0;  // code point
};

// The triples of one run of literal characters (no wildcard in it), every
// one in order, or, with spread, at most kTriplesPerRun spread over its
// length. None when the run has fewer than three characters or bytes that
// are not UTF-8.
std::vector<Triple> RunTriples(std::string_view run, bool spread) {
  // The index and LIKE read valid UTF-8 alike; other bytes they may group
  // differently, so such a run narrows nothing. U+FFFE and U+FFFF both read
  // as U+FFFD.
  std::vector<size_t> starts;
  for (size_t i = 0; i < run.size();) {
    auto [cp, len] = utf8::Decode(run.substr(i));
    if (cp == utf8::kInvalid || cp == 0xFFFE || cp == 0xFFFF) return {};
    starts.push_back(i);
    i += len;
  }
  if (starts.size() < 3) return {};
  starts.push_back(run.size());
  const size_t last = starts.size() - 4;  // triples start at code points 0..last
  const size_t take = spread ? std::min(last + 1, kTriplesPerRun) : last + 1;
  std::vector<Triple> out;
  for (size_t k = 0; k < take; ++k) {
    size_t w = take == 1 || !spread ? k : k * last / (take - 1);
    out.push_back({std::string(run.substr(starts[w], starts[w + 3] - starts[w])), w});
  }
  return out;
}

// Appends the spread triples of one run that out does not hold yet.
void AddTriples(std::string_view run, std::vector<std::string>& out) {
  for (Triple& t : RunTriples(run, true)) {
    if (std::find(out.begin(), out.end(), t.text) == out.end()) out.push_back(std::move(t.text));
  }
}

// The literal runs of a LIKE pattern, between the wildcards "%" and "_";
// none for a pattern with a NUL (where LIKE stops reading).
std::vector<std::string_view> LiteralRuns(std::string_view pattern) {
  std::vector<std::string_view> runs;
  if (pattern.find('\0') != std::string_view::npos) return runs;
  while (!pattern.empty()) {
    size_t wildcard = pattern.find_first_of("%_");
    runs.push_back(pattern.substr(0, wildcard));
    if (wildcard == std::string_view::npos) break;
    pattern.remove_prefix(wildcard + 1);
  }
  return runs;
}

// The triples as an FTS5 query: each an FTS5 string (in double quotes, a
// quote doubled), joined with AND.
std::string MatchAll(const std::vector<std::string>& triples) {
  std::string query;
  for (const std::string& t : triples) {
    if (!query.empty()) query += " AND ";
    query += '"';
    for (char c : t) {
      if (c == '"') query += '"';
      query += c;
    }
    query += '"';
  }
  return query;
}

// How common a character is in text, in tenths of a percent: English letter
// frequencies (any case; the index folds it), the space, and a low figure
// for digits, punctuation and every other script, whose characters are each
// rare among many.
int64_t Commonness(std::string_view ch) {
  static constexpr int64_t kLetters[26] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2, 8,  40, 24,
                                           67, 75, 19, 1,  60, 63, 91, 28, 10, 24, 2, 20, 1};
  if (ch.size() != 1) return 5;
  const char c = ch[0];
  if (c == ' ') return 180;
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  return 10;
}

// A triple's likeness in text: the product of its characters' commonness.
int64_t Likeness(std::string_view triple) {
  int64_t product = 1;
  for (size_t i = 0; i < triple.size();) {
    const size_t len = std::max<size_t>(1, utf8::Decode(triple.substr(i)).second);
    product *= Commonness(triple.substr(i, len));
    i += len;
  }
  return product;
}

}  // namespace

Status CreateSearchIndex(sqlite::Database& db) {
  // Each one whatever the other gives: a file written by an SQLite with
  // FTS5 keeps no trigger of either when one without it opens the file.
  Status all = Ok();
  for (const TrigramIndex* index : kIndexes) {
    if (auto created = CreateIndex(db, *index); !created && all) all = created;
  }
  return all;
}

Result<int64_t> IndexPendingRows(sqlite::Database& db, int64_t max_rows) {
  auto tx = sqlite::Transaction::BeginWrite(db);
  if (!tx) return std::unexpected(tx.error());
  int64_t most = 0;
  for (const TrigramIndex* index : kIndexes) {
    auto indexed = db.Exec(index->index_pending_sql, max_rows);
    if (!indexed) return indexed;
    most = std::max(most, *indexed);
  }
  if (auto done = tx->Commit(); !done) return std::unexpected(done.error());
  return most;
}

Result<int64_t> PendingRowsAtMost(sqlite::Database& db) {
  int64_t most = 0;
  for (const TrigramIndex* index : kIndexes) {
    auto above = RowsAboveMark(db, *index);
    if (!above) return above;
    most = std::max(most, *above);
  }
  return most;
}

std::optional<std::string> TrigramQuery(const std::vector<std::string>& like_patterns) {
  std::vector<std::string> triples;
  for (const std::string& pattern : like_patterns) {
    for (std::string_view run : LiteralRuns(pattern)) {
      if (triples.size() >= kTriplesAtMost) break;
      AddTriples(run, triples);
    }
  }
  if (triples.empty()) return std::nullopt;
  if (triples.size() > kTriplesAtMost) triples.resize(kTriplesAtMost);
  return MatchAll(triples);
}

std::optional<std::string> RareTrigramQuery(const std::vector<std::string>& like_patterns) {
  struct Ranked {
    int64_t likeness;
    size_t run, at;
    std::string text;
  };
  std::vector<Ranked> ranked;
  size_t run_number = 0;
  for (const std::string& pattern : like_patterns) {
    for (std::string_view run : LiteralRuns(pattern)) {
      // Cut between two characters: a cut one would make the run unreadable.
      size_t cut = std::min(run.size(), kRareTripleRunBytes);
      while (cut > 0 && cut < run.size() && (static_cast<unsigned char>(run[cut]) & 0xC0) == 0x80) --cut;
      for (Triple& t : RunTriples(run.substr(0, cut), false)) {
        ranked.push_back({Likeness(t.text), run_number, t.at, std::move(t.text)});
      }
      ++run_number;
    }
  }
  if (ranked.empty()) return std::nullopt;
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.likeness < b.likeness; });
  // The rarest first among triples that share no character with one taken
  // (neighbours say little more than one of them), then among the rest.
  std::vector<std::string> chosen;
  std::vector<const Ranked*> taken;
  for (bool apart : {true, false}) {
    for (const Ranked& r : ranked) {
      if (chosen.size() == kRareTriples) break;
      if (std::find(chosen.begin(), chosen.end(), r.text) != chosen.end()) continue;
      const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const Ranked* t) {
        return t->run == r.run && t->at + 3 > r.at && r.at + 3 > t->at;
      });
      if (apart && overlaps) continue;
      chosen.push_back(r.text);
      taken.push_back(&r);
    }
  }
  return MatchAll(chosen);
}

namespace {

// The index's query for the patterns when the rows above its mark are few
// enough to read directly (the checks SearchNarrowing names), else nullopt.
std::optional<std::string> NarrowingQuery(sqlite::Database& db, const TrigramIndex& index,
                                          const std::vector<std::string>& like_patterns,
                                          std::optional<std::string> (*query_of)(const std::vector<std::string>&)) {
  if (like_patterns.empty()) return std::nullopt;
  const auto longest = static_cast<size_t>(sqlite3_limit(db.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
  for (const std::string& p : like_patterns) {
    if (p.size() > longest) return std::nullopt;
  }
  auto query = query_of(like_patterns);
  if (!query) return std::nullopt;
  auto pending = RowsAboveMark(db, index);
  if (!pending || *pending > kMaxSearchCandidates) return std::nullopt;
  return query;
}

}  // namespace

std::optional<SearchCandidates> FindSubjectCandidates(sqlite::Database& db,
                                                      const std::vector<std::string>& like_patterns) {
  const TrigramIndex& index = kSubject;
  auto query = NarrowingQuery(db, index, like_patterns, RareTrigramQuery);
  if (!query) return std::nullopt;
  SearchCandidates out;
  {
    auto mark = db.Prepare(MarkSql(index));
    if (!mark) return std::nullopt;
    auto row = mark->Step();
    if (!row || !*row) return std::nullopt;
    out.mark = mark->Int(0);
  }
  const std::string table = index.table;
  auto stmt = db.Prepare("SELECT rowid FROM " + table + " WHERE " + table + " MATCH ? ORDER BY rowid LIMIT ?");
  if (!stmt) return std::nullopt;
  stmt->BindText(1, *query);
  stmt->BindInt(2, kMaxSearchCandidates + 1);
  for (;;) {
    auto row = stmt->Step();
    if (!row) return std::nullopt;
    if (!*row) break;
    if (static_cast<int64_t>(out.found.size()) == kMaxSearchCandidates) return std::nullopt;
    out.found.push_back(stmt->Int(0));
  }
  return out;
}

std::optional<std::string> SearchNarrowing(sqlite::Database& db, const std::vector<std::string>& like_patterns) {
  auto query = NarrowingQuery(db, kSearch, like_patterns, TrigramQuery);
  if (!query) return std::nullopt;
  auto stmt = db.Prepare(
      "SELECT COUNT(*) FROM (SELECT rowid FROM messages_search WHERE messages_search MATCH ? LIMIT ?)");
  if (!stmt) return std::nullopt;
  stmt->BindText(1, *query);
  stmt->BindInt(2, kMaxSearchCandidates + 1);
  auto row = stmt->Step();
  if (!row || !*row || stmt->Int(0) > kMaxSearchCandidates) return std::nullopt;
  return query;
}

}  // namespace corvane::store
