// The six message templates that ship with the client. The store restores
// them into an empty template table; their IDs are fixed so that a restore
// finds the same rows again.
#pragma once

#include <vector>

#include "models/records.h"

namespace corvane::models {

// A new list of the six built-in templates, in their fixed order, with
// CreatedAt and UpdatedAt set to the time of the call.
std::vector<MailTemplate> BuiltInTemplates();

}  // namespace corvane::models
