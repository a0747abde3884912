/*
 * Builds errors as shared immutable nodes: copying an Error shares its node, so a sentinel copied
 * into a chain still matches by pointer.
 */
#include "common/error.h"

namespace corvane {

Error::Error(std::string text) : node_(std::make_shared<const Node>(Node{std::move(text), nullptr})) {}

Error Error::Wrap(const Error& cause, std::string_view prefix) {
  std::string text;
  text.reserve(prefix.size() + 2 + cause.Text().size());
  text.append(prefix).append(": ").append(cause.Text());
  return WithCause(std::move(text), cause);
}

Error Error::WithCause(std::string text, const Error& cause) {
  return Error(std::make_shared<const Node>(Node{std::move(text), std::make_shared<const Error>(cause)}));
}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->node_ == target.node_) return true;
  }
  return false;
}

const Error& ErrCanceled() {
  // One instance per process, built on first use; another Error with the same text would have its
  // own node and fail Is().
  static const Error err("context canceled");
  return err;
}

const Error& ErrDeadlineExceeded() {
  static const Error err("context deadline exceeded");
  return err;
}

}  // namespace corvane
