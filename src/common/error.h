// Error values shared by every subsystem.
//
// An Error is an immutable text with an optional wrapped cause. Wrapping keeps
// the cause reachable, so a caller can ask Is(sentinel) however many layers
// added their step in front ("select INBOX: read response: connection reset").
// Sentinels are compared by identity, never by text.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

class Error {
 public:
  // A new error with this text and no cause.
  explicit Error(std::string text);

  // "prefix: <cause text>", keeping cause for Is().
  static Error Wrap(const Error& cause, std::string_view prefix);
  // An error whose text is given whole (already containing the cause's text
  // where the message wants it) and which still wraps cause.
  static Error WithCause(std::string text, const Error& cause);

  const std::string& Text() const { return node_->text; }
  const char* what() const { return node_->text.c_str(); }

  // True when this error, or any error it wraps, is target itself.
  bool Is(const Error& target) const;
  // The wrapped cause, or nullptr.
  const Error* Cause() const { return node_->cause.get(); }

  bool operator==(const Error&) const = delete;

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Error> cause;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// The outcome of an operation: a value (nothing for Status) or an Error.
// It is std::expected with [[nodiscard]] added (g++ 12's std::expected lacks
// it): an outcome dropped without a look is a warning, and a deliberate drop
// says so with (void).
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  Result() = default;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}
};
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }
inline std::unexpected<Error> Fail(const Error& err) { return std::unexpected<Error>(err); }
inline std::unexpected<Error> Fail(const Error& cause, std::string_view prefix) {
  return std::unexpected<Error>(Error::Wrap(cause, prefix));
}
inline Status Ok() { return {}; }

// The two sentinels every waiting operation can end with.
const Error& ErrCanceled();          // "context canceled"
const Error& ErrDeadlineExceeded();  // "context deadline exceeded"

}  // namespace corvane
