#include "app/undo_stack.h"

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

std::string UndoStack::NewestDescription() const { return entries_.empty() ? "" : entries_.back().Description; }

}  // namespace corvane::app
