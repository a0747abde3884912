/*
 * Turns the page's list request into a store query in two passes, view first and filter second, so
 * their conditions add up: view "sent" with filter "unread" sets both the role and UnreadOnly.
 */
#include "app/list_query.h"

namespace corvane::app {

store::MessageQuery MessageQueryFor(const models::MessageListRequest& request) {
  namespace role = models::folder_role;
  store::MessageQuery q;
  const std::string& view = request.View;
  if (view == "sent") {
    q.FolderRole = role::kSent;
  } else if (view == "drafts") {
    q.FolderRole = role::kDrafts;
  } else if (view == "archive") {
    q.FolderRole = role::kArchive;
  } else if (view == "trash") {
    q.FolderRole = role::kTrash;
  } else if (view == "folder") {
    q.FolderID = request.FolderID;
  } else if (view == "unread") {
    q.UnreadOnly = true;
  } else if (view == "starred") {
    q.StarredOnly = true;
  } else if (view == "todos") {
    q.TodoOnly = true;
  } else {
    // An empty or misspelt view also ends here, so it lists the inbox instead of failing.
    q.FolderRole = role::kInbox;
  }

  // An unknown filter sets nothing, and view "unread" with this filter merely sets the flag twice.
  if (request.Filter == "unread") {
    q.UnreadOnly = true;
  } else if (request.Filter == "starred") {
    q.StarredOnly = true;
  } else if (request.Filter == "attachments") {
    q.HasAttachOnly = true;
  }

  q.AccountID = request.AccountID;
  q.SearchText = request.SearchText;
  q.Limit = kMessageListLimit;
  q.IncludeBodies = false;
  return q;
}

}  // namespace corvane::app
