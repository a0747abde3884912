// The search index: a full-text index of letter triples over the columns the
// search reads (subject, sender, snippet, text body, label, note, To and Cc),
// kept in the SQLite table messages_search (FTS5, trigram tokenizer, no
// copies of the text: it reads the message rows).
//
// The index only narrows: a search asks it for the rows that hold every
// letter triple of its words, then runs its own LIKE conditions on those
// rows, so it answers exactly what the plain query answers. A search word
// without three letters in a row between wildcards gives no triple; such
// words narrow nothing.
//
// Which rows are indexed: every row up to the largest indexed rowid, and
// none above it. New messages get rowids above every existing one, so they
// land above that mark and are indexed later, in the background
// (IndexPendingRows), away from the synchronisation that writes them;
// searches read the rows above the mark directly. Triggers keep indexed rows
// in step: an indexed row whose text changes, or that is deleted, is
// re-indexed or removed in the same statement.
//
// Beside it, the subject index (messages_subject_search): the same over the
// subject alone, with a mark of its own, for the same-subject count, whose
// subject key is found in the bodies of nearly every message. A file from
// before it gets it empty and has it built by the same background indexing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/sqlite/database.h"

namespace corvane::store {

// The two tables and their triggers (all IF NOT EXISTS). A table found
// without its triggers (rows may have changed meanwhile) is emptied, to be
// built again; without FTS5 the triggers are dropped and an error returned.
Status CreateSearchIndex(sqlite::Database& db);

// Indexes, in each of the two, up to max_rows of the rows above its mark,
// lowest rowid first, in one write transaction; answers the larger of the
// two numbers indexed. The caller holds the store's write lock.
Result<int64_t> IndexPendingRows(sqlite::Database& db, int64_t max_rows);

// How many rows lie above the lower of the two marks (not yet indexed in
// one of them): at most that many.
Result<int64_t> PendingRowsAtMost(sqlite::Database& db);

// An FTS5 query that every row matching all the LIKE patterns also matches:
// the letter triples of each pattern's runs of three or more characters
// between the wildcards "%" and "_", joined with AND. A run that the index
// could read otherwise than LIKE does (bytes that are not UTF-8) and a
// pattern with a NUL (where LIKE stops reading) give none. nullopt when no
// pattern gives a triple.
std::optional<std::string> TrigramQuery(const std::vector<std::string>& like_patterns);

// The same for the subject index: of all the triples of the patterns' runs,
// the few that look rarest in text (by the frequencies of their letters),
// apart from each other where they can be. nullopt when no pattern gives a
// triple.
std::optional<std::string> RareTrigramQuery(const std::vector<std::string>& like_patterns);

// The condition that keeps the rows a search must test: those the index
// finds for the query bound to its one parameter, and those above the mark.
inline constexpr const char* kSearchCandidatesSql =
    "(rowid IN (SELECT rowid FROM messages_search WHERE messages_search MATCH ?) OR "
    "rowid > (SELECT COALESCE(MAX(id), 0) FROM messages_search_docsize))";

// Whether narrowing by the index pays: each row it leaves is read on its
// own, some tens of microseconds when its page is not cached, while the list
// statement walks the mail newest first and stops at its limit. When the
// index finds more rows than this, or more than this lie above the mark, the
// words are common enough that the walk ends soon.
inline constexpr int64_t kMaxSearchCandidates = 2000;

// The index's query for a search with these LIKE patterns when narrowing
// by it pays: it finds at most kMaxSearchCandidates rows and at most as many
// lie above the mark. nullopt (run the statement without the index) when not,
// when the patterns give no triple, when a pattern is longer than SQLite's
// LIKE takes (the narrowed statement might not test it and answer no rows
// instead of LIKE's error), and on any error (a file without the index).
std::optional<std::string> SearchNarrowing(sqlite::Database& db, const std::vector<std::string>& like_patterns);

// The same narrowing from the subject index, as rows rather than as a
// statement's condition, for a caller whose patterns only the subject must
// match and that reads each candidate itself: the rowids the subject index
// finds for the patterns' RareTrigramQuery (ascending), and its mark, above
// which every row is a candidate too. nullopt on the same grounds as
// SearchNarrowing, with the subject index's own mark and the same limit of
// rows.
struct SearchCandidates {
  std::vector<int64_t> found;
  int64_t mark = 0;
};
std::optional<SearchCandidates> FindSubjectCandidates(sqlite::Database& db,
                                                      const std::vector<std::string>& like_patterns);

}  // namespace corvane::store
