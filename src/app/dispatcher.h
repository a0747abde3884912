// The one door through which the page calls App: an operation's name and the
// JSON text of its positional arguments in, the JSON text of its result or
// the text of its error out. The desktop shell's bridge (the web view's
// script messages) and the page test bridge (HTTP on loopback) both call
// only this.
//
// Every call is checked before App sees it: a byte cap on the arguments
// before they are parsed, a cap on their nesting, an array of exactly the
// table's number of arguments, each of the table's kind (null stands for the
// kind's empty value: "", false, 0, an empty list or an empty record). Such
// failures, unknown names and (after their arguments were checked)
// operations whose area has not landed yet are errors naming the operation ("ToggleRead: argument 2 (read) must be bool,
// not string"); an operation's own error is passed on unchanged, as the page
// shows it ("存储尚未初始化"). Results are written with the project's JSON
// writer (invalid UTF-8 as U+FFFD). Nothing a caller sends can throw out of
// Call or end the program.
//
// Thread-safe: calls may run at the same time on any threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/operations.h"
#include "common/error.h"

namespace corvane::app {

class App;

struct DispatcherLimits {
  // The JSON text of one call's arguments (attachments travel inside it as
  // Base64, a third larger than their bytes).
  size_t max_argument_bytes = size_t{64} << 20;
  // Objects and arrays inside one another; the deepest record is four.
  int max_nesting = 64;
};

class Dispatcher {
 public:
  explicit Dispatcher(std::shared_ptr<App> app, DispatcherLimits limits = {});

  // args_json is a JSON array; an empty text counts as no arguments.
  Result<std::string> Call(std::string_view operation, std::string_view args_json) const;

 private:
  std::shared_ptr<App> app_;
  DispatcherLimits limits_;
};

// The kinds of one of App's methods as the dispatcher reads and writes them,
// deduced from its C++ signature, so a test can hold the operation table
// against App.
struct BoundArg {
  ArgKind kind;
  std::string_view record;
};
struct BoundSignature {
  std::string_view name;
  std::vector<BoundArg> args;
  ResultKind result;
  std::string_view result_record;
  bool has_error;
};
std::vector<BoundSignature> BoundSignatures();

}  // namespace corvane::app
