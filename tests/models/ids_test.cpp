/*
 * Calls the identifier builders with fixed inputs and compares the exact strings. Each joins its
 * own part to its parent's identifier with "::", so a message's identifier begins with its
 * folder's.
 */
#include <gtest/gtest.h>

#include <string>

#include "models/ids.h"

namespace corvane::models::ids {
namespace {

// The forms are stored in every data directory; a change here orphans rows.
TEST(IDs, FormsStayAsStored) {
  // The largest UID is 2^32 - 1 and must print unsigned. Copies and drafts use the first eight
  // characters of the UUID; a shorter one such as "abc" is taken whole.
  struct Row {
    const char* name;
    std::string got;
    const char* want;
  } rows[] = {
      {"folder", FolderID("acc-1", "INBOX"), "acc-1::INBOX"},
      {"folder, server name kept as sent", FolderID("acc-1", "&UXZO1mWHTvZZOQ-/a::b"), "acc-1::&UXZO1mWHTvZZOQ-/a::b"},
      {"server message", MessageID("acc-1::INBOX", 42), "acc-1::INBOX::42"},
      {"largest UID", MessageID("f", 4294967295u), "f::4294967295"},
      {"sent copy", LocalCopyID("acc-1::Sent", "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"), "acc-1::Sent::local-1a2b3c4d"},
      {"draft", DraftID("acc-1::Drafts", "00c0ffee-0000-4000-8000-000000000000"), "acc-1::Drafts::draft-00c0ffee"},
      {"short uuid", DraftID("d", "abc"), "d::draft-abc"},
      {"attachment", AttachmentID("acc-1::INBOX::42", 3), "acc-1::INBOX::42::att-3"},
      {"attachment by name", NamedAttachmentID("acc-1::INBOX::42", "报告.pdf"), "acc-1::INBOX::42::报告.pdf"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
}

}  // namespace
}  // namespace corvane::models::ids
