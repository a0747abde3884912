// The undo stack of archive, delete and move: the newest twelve actions, each
// with the messages as they were before it. In memory only; App guards it
// with its lock and clears it whenever it changes the open database, since a
// snapshot belongs to the database it was read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/records.h"

namespace corvane::app {

// One undoable archive, delete or move.
struct UndoEntry {
  std::string Description;                     // the label shown to the user
  std::vector<models::MailMessage> Snapshots;  // the messages as they were, bodies included
  std::string TargetFolderID;                  // where they went; empty for a batch
  models::FolderRole TargetRole;
  // The generation of the delayed server change this action scheduled; 0
  // when it scheduled none. Undo cancels a waiting change only when it is
  // this one, never another action's.
  uint64_t remote_generation = 0;
};

class UndoStack {
 public:
  static constexpr size_t kCapacity = 12;

  // Adds the newest entry; the oldest goes when there would be 13.
  void Push(UndoEntry entry);
  // Takes the newest entry off; nothing when empty.
  std::optional<UndoEntry> Pop();
  // The newest entry's label; empty when there is none.
  std::string NewestDescription() const;
  void Clear() { entries_.clear(); }
  // Forgets the saved copies of messages whose account is not among
  // account_ids (deleted, or the demo workspace ended): their rows went with
  // the account, and writing them back would fail on the account they name.
  // An entry left without copies goes; one that never had any stays.
  void KeepAccounts(const std::set<std::string>& account_ids);
  size_t Size() const { return entries_.size(); }

 private:
  std::deque<UndoEntry> entries_;  // newest last
};

// Drops the messages whose account is not among account_ids; answers
// whether any went.
bool KeepAccountMessages(std::vector<models::MailMessage>& messages, const std::set<std::string>& account_ids);

}  // namespace corvane::app
