// The workspace an installation without accounts shows instead of an empty
// window: four demo accounts with their standard folders and seven inbox
// messages that exercise the reader (highlights, labels, notes, attachments,
// HTML mail). Demo accounts are marked IsDemo, so nothing ever contacts a
// server for them; DeleteDemoAccounts removes the whole workspace again.
#pragma once

#include "common/error.h"

namespace corvane::store {

class MailStore;

// Writes the demo workspace unless a demo account already exists (then it
// writes nothing and succeeds; real accounts do not stop it). All times come
// from one reading of the clock. When the account, folder or message step
// fails, every demo account written by this call is removed again, with its
// folders and messages, before the error is returned, so a later call can
// seed a whole workspace. When only the built-in templates cannot be written,
// that error is returned and the workspace stays.
Status SeedDemoWorkspace(MailStore& store);

}  // namespace corvane::store
