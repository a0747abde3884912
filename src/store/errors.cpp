/*
 * Holds the store's fixed errors, each built once on first use.
 */
#include "store/errors.h"

namespace corvane::store {

const Error& ErrNotOpen() {
  static const Error err("数据库未打开");
  return err;
}

const Error& ErrNoRows() {
  static const Error err("no such row");
  return err;
}

}  // namespace corvane::store
