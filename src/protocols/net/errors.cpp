/*
 * Builds each sentinel error once, on first use, as a function-local static, which C++ initialises
 * safely even when several threads call together.
 */
#include "protocols/net/errors.h"

namespace corvane::protocols::net {

const Error& ErrTimeout() {
  static const Error err("i/o timeout");
  return err;
}

const Error& ErrClosed() {
  static const Error err("use of closed network connection");
  return err;
}

const Error& ErrEOF() {
  static const Error err("EOF");
  return err;
}

const Error& ErrLineTooLong() {
  static const Error err("line too long");
  return err;
}

}  // namespace corvane::protocols::net
