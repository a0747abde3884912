// Reading received mail: the bytes the IMAP client fetched (a header block
// alone, or a whole RFC 5322 message) become one ParsedMessage.
//
// Never fails: unreadable headers give the raw bytes as the text body, a bad
// Content-Type reads as plain text, bodies that do not decode are kept as they
// came, a broken multipart keeps the parts before the break. Time and memory
// are linear in the input: multipart nesting deeper than ten levels below the
// top is ignored and at most kMaxParts parts are walked; leaf bodies are
// copied once, into the result.
#pragma once

#include <string_view>

#include "protocols/mime/parsed_message.h"

namespace corvane::protocols::mime {

inline constexpr int kMaxDepth = 10;
inline constexpr int kMaxParts = 1000;

inline constexpr const char* kNoSubject = "(无主题)";

// local_id is the identifier of the message being built (folder ID, "::" and
// the UID); attachment IDs are local_id + "::att-" + position from 1.
ParsedMessage ParseRawMessage(std::string_view local_id, std::string_view raw);

namespace detail {

// Walks one part with its four header values at the given depth, adding its
// bodies and attachments to result.
void parseMIMEPart(std::string_view local_id, std::string_view content_type,
                   std::string_view transfer_encoding, std::string_view disposition,
                   ParsedMessage& result, std::string_view content_id, std::string_view body,
                   int depth);

}  // namespace detail

}  // namespace corvane::protocols::mime
