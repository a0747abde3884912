// The application's bound operations as data: the page's whole native
// interface. Each row gives the operation's name, its positional arguments
// (kind, and the record type for a record), its result and whether it can
// fail. The dispatcher reads calls by this table, the page's operation list
// and typed wrappers are generated from it (corvane-gen-operations), and a
// test holds it against App's methods.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

namespace corvane::app {

enum class ArgKind {
  kText,      // a JSON string
  kBool,      // true or false
  kInteger,   // a whole number within 64 bits
  kTextList,  // an array of strings
  kRecord,    // an object of the named record type
};

enum class ResultKind {
  kNothing,           // null
  kBool,
  kInteger,
  kText,
  kRecord,            // an object of the named record type
  kRecordOrNull,      // that, or null when absent
  kRecordList,        // an array of the named record type
  kTextIntegerMap,    // an object of whole numbers
};

struct ArgSpec {
  ArgKind kind;
  std::string_view name;    // what the argument is, for error texts and the page's parameter names
  std::string_view record = {};  // the record type of kRecord
};

struct OperationSpec {
  std::string_view name;
  std::initializer_list<ArgSpec> args;
  ResultKind result;
  std::string_view result_record;  // for the record result kinds
  bool has_error;                  // a failure crosses as a rejected call with the error's text
};

// The 75 operations in their documented order.
std::span<const OperationSpec> Operations();
// The row of an operation, or nullptr.
const OperationSpec* FindOperation(std::string_view name);

// Words for error texts and generated comments ("text", "list of text", ...).
std::string_view ArgKindName(ArgKind kind);

}  // namespace corvane::app
