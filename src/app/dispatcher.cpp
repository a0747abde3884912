// The dispatcher: one binding per operation, each made from App's method by
// its C++ signature, so reading the arguments and writing the result follow
// from the method's own types.
#include "app/dispatcher.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/app.h"
#include "app/not_built.h"
#include "common/json.h"
#include "common/utf8.h"
#include "models/json.h"

namespace corvane::app {
namespace {

// ---- Records: their name, reader and writer ----

template <typename T>
struct RecordIO;

// The one token T supplies the record's name, as it appears in error texts and signatures, its
// type in models, and its reader, found by pasting FromJson onto it. A record therefore needs both
// that reader and a WriteJson overload before it can be listed.
#define CORVANE_RECORD_IO(T)                                                          \
  template <>                                                                         \
  struct RecordIO<models::T> {                                                        \
    static constexpr std::string_view kName = #T;                                     \
    static Result<models::T> Read(const Json& j) { return models::T##FromJson(j); }   \
    static void Write(JsonWriter& w, const models::T& v) { models::WriteJson(w, v); } \
  };

// Being listed here is what makes a type satisfy IsRecord and so match the record forms of Arg and
// Out. Binding a method that takes or returns a record absent from this list does not compile.
CORVANE_RECORD_IO(AppPreferences)
CORVANE_RECORD_IO(AttachmentCatalogItem)
CORVANE_RECORD_IO(AttachmentPreviewResult)
CORVANE_RECORD_IO(BootstrapPayload)
CORVANE_RECORD_IO(ContactSummary)
CORVANE_RECORD_IO(CorrespondenceResult)
CORVANE_RECORD_IO(DetectedProvider)
CORVANE_RECORD_IO(MCPInfo)
CORVANE_RECORD_IO(MailAccount)
CORVANE_RECORD_IO(MailFolder)
CORVANE_RECORD_IO(MailMessage)
CORVANE_RECORD_IO(MailRule)
CORVANE_RECORD_IO(MailTemplate)
CORVANE_RECORD_IO(MessageDetailResult)
CORVANE_RECORD_IO(MessageListRequest)
CORVANE_RECORD_IO(OAuthTokenBundle)
CORVANE_RECORD_IO(QuotedBuildResult)
CORVANE_RECORD_IO(SaveAccountRequest)
CORVANE_RECORD_IO(SendEmailRequest)
CORVANE_RECORD_IO(StorageStatus)
CORVANE_RECORD_IO(UpdateCheckResult)

#undef CORVANE_RECORD_IO

template <typename T>
concept IsRecord = requires {
  RecordIO<T>::kName;
};

// ---- Arguments: one reader per C++ parameter type ----

// Each reads one argument; null is the kind's empty value. An error with an
// empty text means the JSON value is of the wrong kind; a record's own
// reading error names the member.
template <typename T>
struct Arg;

// On null the reader leaves out untouched. The empty value comes from Invoke, which hands in
// freshly value-initialised arguments; a caller passing a used variable would keep its old
// content.
template <>
struct Arg<std::string> {
  static constexpr ArgKind kKind = ArgKind::kText;
  static constexpr std::string_view kRecord = "";
  static Status Read(const Json& j, std::string& out) {
    if (j.is_null()) return Ok();
    if (!j.is_string()) return Fail("");
    out = j.get<std::string>();
    return Ok();
  }
};

template <>
struct Arg<bool> {
  static constexpr ArgKind kKind = ArgKind::kBool;
  static constexpr std::string_view kRecord = "";
  static Status Read(const Json& j, bool& out) {
    if (j.is_null()) return Ok();
    if (!j.is_boolean()) return Fail("");
    out = j.get<bool>();
    return Ok();
  }
};

template <>
struct Arg<int64_t> {
  static constexpr ArgKind kKind = ArgKind::kInteger;
  static constexpr std::string_view kRecord = "";
  static Status Read(const Json& j, int64_t& out) {
    if (j.is_null()) return Ok();
    if (j.is_number_integer()) {
      out = j.get<int64_t>();
      return Ok();
    }
    if (j.is_number_unsigned() && j.get<uint64_t>() <= uint64_t{INT64_MAX}) {
      out = static_cast<int64_t>(j.get<uint64_t>());
      return Ok();
    }
    return Fail("");
  }
};

template <>
struct Arg<std::vector<std::string>> {
  static constexpr ArgKind kKind = ArgKind::kTextList;
  static constexpr std::string_view kRecord = "";
  static Status Read(const Json& j, std::vector<std::string>& out) {
    if (j.is_null()) return Ok();
    if (!j.is_array()) return Fail("");
    // Null stands for an empty list only as the whole argument. Inside the list it is refused like
    // any other non-text element, so ["a", null] fails. What was already appended is dropped,
    // because Invoke stops before the call.
    for (const auto& el : j) {
      if (!el.is_string()) return Fail("");
      out.push_back(el.get<std::string>());
    }
    return Ok();
  }
};

template <IsRecord T>
struct Arg<T> {
  static constexpr ArgKind kKind = ArgKind::kRecord;
  static constexpr std::string_view kRecord = RecordIO<T>::kName;
  static Status Read(const Json& j, T& out) {
    if (j.is_null()) return Ok();
    // Checking the kind first keeps the two failures apart: a number or array here gives the empty
    // text that ReadArg turns into "must be ...", while a fault inside the object keeps the record
    // reader's own text.
    if (!j.is_object()) return Fail("");
    auto rec = RecordIO<T>::Read(j);
    if (!rec) return Fail(rec.error());
    out = std::move(*rec);
    return Ok();
  }
};

// ---- Results: one writer per C++ result type ----

template <typename T>
struct Out;

// Has no Write, since there is no value to pass; Invoke answers the literal text null for such
// methods.
template <>
struct Out<void> {
  static constexpr ResultKind kKind = ResultKind::kNothing;
  static constexpr std::string_view kRecord = "";
};
template <>
struct Out<bool> {
  static constexpr ResultKind kKind = ResultKind::kBool;
  static constexpr std::string_view kRecord = "";
  static void Write(JsonWriter& w, bool v) { w.Bool(v); }
};
template <>
struct Out<int64_t> {
  static constexpr ResultKind kKind = ResultKind::kInteger;
  static constexpr std::string_view kRecord = "";
  static void Write(JsonWriter& w, int64_t v) { w.Int(v); }
};
template <>
struct Out<std::string> {
  static constexpr ResultKind kKind = ResultKind::kText;
  static constexpr std::string_view kRecord = "";
  static void Write(JsonWriter& w, const std::string& v) { w.String(v); }
};
template <IsRecord T>
struct Out<T> {
  static constexpr ResultKind kKind = ResultKind::kRecord;
  static constexpr std::string_view kRecord = RecordIO<T>::kName;
  static void Write(JsonWriter& w, const T& v) { RecordIO<T>::Write(w, v); }
};
// An absent record is a successful answer written as null, distinct from an error, and has its own
// ResultKind so that the signature shows that null can occur.
template <IsRecord T>
struct Out<std::optional<T>> {
  static constexpr ResultKind kKind = ResultKind::kRecordOrNull;
  static constexpr std::string_view kRecord = RecordIO<T>::kName;
  static void Write(JsonWriter& w, const std::optional<T>& v) {
    if (v)
      RecordIO<T>::Write(w, *v);
    else
      w.Null();
  }
};
template <IsRecord T>
struct Out<std::vector<T>> {
  static constexpr ResultKind kKind = ResultKind::kRecordList;
  static constexpr std::string_view kRecord = RecordIO<T>::kName;
  static void Write(JsonWriter& w, const std::vector<T>& list) {
    w.BeginArray();
    for (const auto& v : list) RecordIO<T>::Write(w, v);
    w.EndArray();
  }
};
// std::map iterates in key order, so the members come out sorted by key and equal maps give equal
// text.
template <>
struct Out<std::map<std::string, int64_t>> {
  static constexpr ResultKind kKind = ResultKind::kTextIntegerMap;
  static constexpr std::string_view kRecord = "";
  static void Write(JsonWriter& w, const std::map<std::string, int64_t>& m) {
    w.BeginObject();
    for (const auto& [k, v] : m) w.Member(k, v);
    w.EndObject();
  }
};

// What a method returns: Status and Result<T> can fail, a plain T cannot.
template <typename R>
struct Returns {
  using Value = R;
  static constexpr bool kHasError = false;
};
template <typename T>
struct Returns<Result<T>> {
  using Value = T;
  static constexpr bool kHasError = true;
};

// Left undefined for anything but the member pointer form below, so binding a const member
// function fails to compile rather than being read wrongly.
template <typename M>
struct Method;
// Decaying the parameters gives types that can be stored: a const std::string& parameter becomes a
// std::string in the tuple, which then owns the text while the method runs.
template <typename R, typename... A>
struct Method<R (App::*)(A...)> {
  using Ret = Returns<R>;
  using Args = std::tuple<std::decay_t<A>...>;
};

// ---- Bindings ----

using Invoker = Result<std::string> (*)(App& app, const OperationSpec& op, const Json& args);

// Both pointers are instantiated from the same method, so the signature reported for an operation
// cannot drift from the way it is invoked.
struct Binding {
  std::string_view name;
  Invoker invoke;
  BoundSignature (*signature)(std::string_view name);
};

std::string Kinded(const Json& j) { return JsonKindName(j); }

// Reads argument i, counted from 0 but shown from 1, and turns a failure into a text naming the
// operation and the argument. i must be below op.args.size(), so the operation table has to list
// as many arguments as the method has parameters.
template <typename T>
Status ReadArg(const OperationSpec& op, size_t i, const Json& j, T& out) {
  auto read = Arg<T>::Read(j, out);
  if (read) return Ok();
  const ArgSpec& spec = op.args.begin()[i];
  std::string where =
      std::string(op.name) + ": argument " + std::to_string(i + 1) + " (" + std::string(spec.name) + ")";
  // Empty text is the readers' sign for a wrong JSON kind, so the wording is made here, where the
  // argument's name is known.
  if (read.error().Text().empty()) {
    // A record is asked for by its own name, such as MailRule, because the general kind name would
    // not tell the caller which object is expected.
    std::string wanted =
        Arg<T>::kKind == ArgKind::kRecord ? std::string(Arg<T>::kRecord) : std::string(ArgKindName(Arg<T>::kKind));
    return Fail(where + " must be " + wanted + ", not " + Kinded(j));
  }
  return Fail(read.error(), where);
}

// Instantiated once per bound method, with the types of its arguments and result taken from M. It
// reads all arguments, then calls the method once, then writes the result. A bad argument
// therefore returns before App has done anything.
template <auto M>
Result<std::string> Invoke(App& app, const OperationSpec& op, const Json& args) {
  using Sig = Method<decltype(M)>;
  using Args = typename Sig::Args;
  using Value = typename Sig::Ret::Value;
  // Value-initialises each element, so bool and int64_t start as false and 0 instead of
  // indeterminate. The readers rely on this for null.
  Args values;
  Status read = Ok();
  // The comma fold runs left to right, and once read holds an error the remaining arguments are
  // skipped. With arguments 1 and 3 both wrong, the caller hears about argument 1.
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((read = read ? ReadArg(op, I, args[I], std::get<I>(values)) : read), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Args>>{});
  if (!read) return Fail(read.error());
  if (IsNotBuilt(op.name)) return Fail(NotBuiltError(op.name));

  // Wrapped in a lambda so that each branch below can run it at its own point. The arguments are
  // passed as lvalues of values, which stays alive until the result has been written.
  auto call = [&] { return std::apply([&](auto&... a) { return (app.*M)(a...); }, values); };
  JsonWriter w;
  // The branches are chosen at compile time and the others are discarded, so Out<void>::Write is
  // never asked for and a plain result is not tested for an error. Methods without a value answer
  // "null", which keeps every success valid JSON.
  if constexpr (Sig::Ret::kHasError) {
    if constexpr (std::is_void_v<Value>) {
      auto done = call();
      if (!done) return Fail(done.error());
      return std::string("null");
    } else {
      auto done = call();
      if (!done) return Fail(done.error());
      Out<Value>::Write(w, *done);
    }
  } else if constexpr (std::is_void_v<Value>) {
    call();
    return std::string("null");
  } else {
    Out<Value>::Write(w, call());
  }
  return w.Take();
}

// Describes the method from its type alone, without an App and without calling it. Arguments are
// appended in parameter order, so their positions can be compared with the operation table.
template <auto M>
BoundSignature Signature(std::string_view name) {
  using Sig = Method<decltype(M)>;
  using Args = typename Sig::Args;
  using Value = typename Sig::Ret::Value;
  // The initialisers follow the member order of BoundSignature; reordering that struct means
  // reordering this line.
  BoundSignature s{name, {}, Out<Value>::kKind, Out<Value>::kRecord, Sig::Ret::kHasError};
  [&]<size_t... I>(std::index_sequence<I...>) {
    (s.args.push_back(BoundArg{Arg<std::tuple_element_t<I, Args>>::kKind, Arg<std::tuple_element_t<I, Args>>::kRecord}),
     ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Args>>{});
  return s;
}

// The operation's name is the method's own identifier turned into text, so renaming a method in
// App also renames the operation the page has to call.
#define CORVANE_BIND(Name) \
  Binding { #Name, &Invoke < &App::Name>, &Signature < &App::Name> }

// An operation is reachable only when it stands both here and in the table behind FindOperation;
// Call reports it as unknown if either lacks it. Lookup is by name, so the order matters only to
// BoundSignatures, which returns it.
const Binding kBindings[] = {
    CORVANE_BIND(GetBootstrap),
    CORVANE_BIND(BringToFront),
    CORVANE_BIND(WindowMinimise),
    CORVANE_BIND(WindowToggleMaximise),
    CORVANE_BIND(WindowIsMaximised),
    CORVANE_BIND(WindowClose),
    CORVANE_BIND(QuitApplication),
    CORVANE_BIND(OpenExternalURL),
    CORVANE_BIND(ToggleRead),
    CORVANE_BIND(ToggleStar),
    CORVANE_BIND(ArchiveMessage),
    CORVANE_BIND(DeleteMessage),
    CORVANE_BIND(MoveMessage),
    CORVANE_BIND(BatchAction),
    CORVANE_BIND(UndoLastAction),
    CORVANE_BIND(UpdateMessageMeta),
    CORVANE_BIND(LoadDemoWorkspace),
    CORVANE_BIND(ExitDemoWorkspace),
    CORVANE_BIND(DetectProvider),
    CORVANE_BIND(StartOAuthLogin),
    CORVANE_BIND(TestAccountConnection),
    CORVANE_BIND(SaveAccount),
    CORVANE_BIND(DeleteAccount),
    CORVANE_BIND(UpdateAccountMeta),
    CORVANE_BIND(CreateFolder),
    CORVANE_BIND(RenameFolder),
    CORVANE_BIND(DeleteFolder),
    CORVANE_BIND(EmptyTrash),
    CORVANE_BIND(MarkAllRead),
    CORVANE_BIND(SyncFolder),
    CORVANE_BIND(LoadOlderMessages),
    CORVANE_BIND(SyncAllAccounts),
    CORVANE_BIND(SyncAccount),
    CORVANE_BIND(QueryMessages),
    CORVANE_BIND(GetMessageDetail),
    CORVANE_BIND(GetMessageDetailWithImages),
    CORVANE_BIND(GetCorrespondence),
    CORVANE_BIND(BuildQuotedReply),
    CORVANE_BIND(SendEmail),
    CORVANE_BIND(SaveDraft),
    CORVANE_BIND(ComposeFullHTML),
    CORVANE_BIND(GetAttachmentCatalog),
    CORVANE_BIND(GetAttachmentPreview),
    CORVANE_BIND(SaveAttachmentToDisk),
    CORVANE_BIND(SaveAllAttachments),
    CORVANE_BIND(ExportMessageEML),
    CORVANE_BIND(GetRules),
    CORVANE_BIND(SaveRule),
    CORVANE_BIND(DeleteRule),
    CORVANE_BIND(RunRulesNow),
    CORVANE_BIND(GetContacts),
    CORVANE_BIND(ToggleVIPContact),
    CORVANE_BIND(GetTemplates),
    CORVANE_BIND(SaveTemplate),
    CORVANE_BIND(DeleteTemplate),
    CORVANE_BIND(GetPreferences),
    CORVANE_BIND(SavePreferences),
    CORVANE_BIND(GetAutoStart),
    CORVANE_BIND(SetAutoStart),
    CORVANE_BIND(SetTrayLanguage),
    CORVANE_BIND(SetPrivacyPIN),
    CORVANE_BIND(VerifyPrivacyPIN),
    CORVANE_BIND(GetStorageStatus),
    CORVANE_BIND(ChooseAndMigrateStorageDir),
    CORVANE_BIND(MigrateStorageDirTo),
    CORVANE_BIND(ResetStorageToDefault),
    CORVANE_BIND(UseOneDriveStorage),
    CORVANE_BIND(RestoreBackupNow),
    CORVANE_BIND(CreateBackupNow),
    CORVANE_BIND(CompactDatabase),
    CORVANE_BIND(OpenDataFolder),
    CORVANE_BIND(CheckForUpdates),
    CORVANE_BIND(ApplyStagedUpdateAndRestart),
    CORVANE_BIND(DownloadAndInstallUpdate),
    CORVANE_BIND(GetMCPInfo),
};

#undef CORVANE_BIND

// A linear scan over the table. The pointer refers to static storage and stays valid for the whole
// run; nullptr means no binding.
const Binding* FindBinding(std::string_view name) {
  for (const auto& b : kBindings) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

// The deepest nesting of objects and arrays in JSON text, counted without
// parsing (brackets inside strings do not count), stopping once past limit.
int NestingDepth(std::string_view text, int limit) {
  // depth is the current level and deepest the highest one reached: [{"a":[1]}] climbs to 3, and
  // closing brackets lower only depth.
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string and brackets after it still
      // count as text.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // With a limit of 64 this returns 65 at the 65th open level, leaving the rest of a long text
      // unread. The result is then only proof of being over, not the true depth.
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// An operation name as it may appear in an error text: valid UTF-8, short.
std::string Printable(std::string_view name) {
  constexpr size_t kMax = 64;
  // Cuts before cleaning, so a very long name costs no more than a short one. A name of 70 ASCII
  // letters keeps 64 and gains the ellipsis.
  std::string clean = utf8::Sanitize(utf8::Prefix(name, kMax));
  if (utf8::Length(name) > kMax) clean += "…";
  return clean;
}

}  // namespace

// Shares ownership, so App lives at least as long as the dispatcher. app must not be null, because
// Call dereferences it without a test.
Dispatcher::Dispatcher(std::shared_ptr<App> app, DispatcherLimits limits) : app_(std::move(app)), limits_(limits) {}

// Works from the cheapest check to the dearest: name, byte count, nesting, parsing, argument
// count. Each stage returns its own error, and App's method is reached only through the binding at
// the end.
Result<std::string> Dispatcher::Call(std::string_view operation, std::string_view args_json) const {
  const OperationSpec* op = FindOperation(operation);
  const Binding* binding = op ? FindBinding(operation) : nullptr;
  if (op == nullptr || binding == nullptr) return Fail("unknown operation: " + Printable(operation));
  const std::string name(op->name);

  // Exactly the limit still passes; by default that is 67,108,864 bytes.
  if (args_json.size() > limits_.max_argument_bytes) {
    return Fail(name + ": arguments of " + std::to_string(args_json.size()) + " bytes are over the limit of " +
                std::to_string(limits_.max_argument_bytes));
  }
  // Counted on the raw text so that deeper input never reaches ParseJson. The outer argument array
  // is itself one level, which leaves 63 for its contents under the default limit.
  if (NestingDepth(args_json, limits_.max_nesting) > limits_.max_nesting) {
    return Fail(name + ": arguments nest deeper than " + std::to_string(limits_.max_nesting) + " levels");
  }
  // Blank text keeps this empty array and still meets the count check below, so it suits only
  // operations without arguments.
  Json args = Json::array();
  if (!TrimSpace(args_json).empty()) {
    std::string storage;
    auto parsed = ParseJson(TolerantJsonText(args_json, storage));
    if (!parsed) return Fail(parsed.error(), name + ": arguments");
    args = std::move(*parsed);
  }
  if (!args.is_array()) return Fail(name + ": arguments must be a JSON array, not " + std::string(JsonKindName(args)));
  // Too few and too many are both refused; missing arguments are not filled in, and the page must
  // send null for them. Invoke indexes args by position on the strength of this check.
  if (args.size() != op->args.size()) {
    return Fail(name + ": takes " + std::to_string(op->args.size()) + " argument" + (op->args.size() == 1 ? "" : "s") +
                ", got " + std::to_string(args.size()));
  }
  try {
    return binding->invoke(*app_, *op, args);
  } catch (const std::exception& e) {
    // Nothing a call carries may end the program; App's own faults neither.
    return Fail(name + ": internal error: " + e.what());
  }
}

// One entry per binding, in table order. The names and record names are views of static text, so
// they stay valid after the call.
std::vector<BoundSignature> BoundSignatures() {
  std::vector<BoundSignature> out;
  for (const auto& b : kBindings) out.push_back(b.signature(b.name));
  return out;
}

}  // namespace corvane::app
