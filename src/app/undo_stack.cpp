/*
 * Keeps undo entries in a deque that grows and pops at the back and evicts at the front, and
 * prunes their snapshots by account through KeepAccountMessages.
 */
#include "app/undo_stack.h"

#include <algorithm>
#include <utility>

namespace corvane::app {

void UndoStack::Push(UndoEntry entry) {
  entries_.push_back(std::move(entry));
  while (entries_.size() > kCapacity) entries_.pop_front();
}

std::optional<UndoEntry> UndoStack::Pop() {
  if (entries_.empty()) return std::nullopt;
  UndoEntry newest = std::move(entries_.back());
  entries_.pop_back();
  return newest;
}

// The filter must run before the emptiness test: it answers false for an entry that had no
// snapshots to begin with, which keeps that entry.
void UndoStack::KeepAccounts(const std::set<std::string>& account_ids) {
  std::erase_if(entries_,
                [&](UndoEntry& e) { return KeepAccountMessages(e.Snapshots, account_ids) && e.Snapshots.empty(); });
}

bool KeepAccountMessages(std::vector<models::MailMessage>& messages, const std::set<std::string>& account_ids) {
  return std::erase_if(messages, [&](const models::MailMessage& m) { return !account_ids.contains(m.AccountID); }) > 0;
}

std::string UndoStack::NewestDescription() const { return entries_.empty() ? "" : entries_.back().Description; }

}  // namespace corvane::app
