/*
 * Holds the compiled expressions behind function-local statics, so each is built on first use, and
 * C++ makes that initialisation thread-safe.
 */
#include "protocols/imap/response_patterns.h"

namespace corvane::protocols::imap::patterns {
namespace {

const RE2& Compile(const char* pattern) {
  RE2::Options opts;
  opts.set_encoding(RE2::Options::EncodingLatin1);
  opts.set_log_errors(false);
  // Deliberately leaked: shared by every thread until the process ends.
  return *new RE2(pattern, opts);
}

}  // namespace

const RE2& List() {
  // A name sent as a literal leaves its marker, such as {5}, in group 4. Groups 3 and 4 are
  // alternatives, so at least one is empty.
  static const RE2& re = Compile(R"re((?i)^\* LIST \(([^)]*)\) ("[^"]*"|NIL) (?:"((?:[^"\\]|\\.)*)"|(.+))$)re");
  return re;
}
const RE2& UIDValidity() {
  static const RE2& re = Compile(R"((?i)\[UIDVALIDITY\s+(\d+)\])");
  return re;
}
const RE2& UIDNext() {
  static const RE2& re = Compile(R"((?i)\[UIDNEXT\s+(\d+)\])");
  return re;
}
const RE2& Exists() {
  static const RE2& re = Compile(R"((?i)^\*\s+(\d+)\s+EXISTS\b)");
  return re;
}

}  // namespace corvane::protocols::imap::patterns
