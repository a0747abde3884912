// The user's preferences document: one JSON object stored in kv_settings under
// "preferences", always read key by key over fixed defaults so that a document
// written by an older or newer version, or damaged by hand, still loads.
#pragma once

#include <string>
#include <string_view>

#include "models/records.h"

namespace corvane::store {

// The values every key has before a stored document is laid over them.
models::AppPreferences DefaultPreferences();

// The defaults with the document's keys laid over them: a missing or null key
// keeps its default, an unknown key is ignored, a key of the wrong kind keeps
// its default while the others are taken, and text that is not a JSON object
// keeps every default. An empty language reads as "system". Never fails.
models::AppPreferences DecodePreferences(std::string_view document);

}  // namespace corvane::store
