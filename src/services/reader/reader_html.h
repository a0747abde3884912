// Reader HTML preparation: turns a received message's HTML body into HTML
// the reader may show.
//
// The body is bounded (markup_bounds.h), parsed as an HTML5 document and
// written back by our own walk: active and form content is removed with what
// it holds, unknown elements give way to their cleaned children, a fixed set
// of attributes survives, link targets and CSS are cleaned, "cid:" images
// become the message's own inline images, tracking pixels are removed and,
// when asked, remote images are blocked. Text and attribute values are
// escaped on output, so what the walk keeps is all a browser will find when
// it parses the result; style text is escaped so that it cannot end its
// element. The result is valid UTF-8 without NUL.
//
// A pure function of the message: no store, network or state. Any number of
// calls may run at once; the rule tables and patterns are built on first use
// and only read afterwards.
#pragma once

#include <string>

#include "models/records.h"
#include "services/reader/markup_bounds.h"
#include "services/reader/reader_rules.h"

namespace corvane::services {

struct ReaderLimits {
  MarkupLimits markup;  // the body before it is parsed
  // Inline-image bytes beyond one copy of each image; a reference past them
  // is dropped like one to an unknown image.
  size_t max_inline_image_repeat_bytes = kMaxInlineImageRepeatBytes;
};

struct PreparedReaderHTML {
  std::string html;
  int trackersRemoved = 0;
  int remoteImagesBlocked = 0;
};

// Reads only the message's HTMLBody and Attachments (ContentID, MIMEType,
// DataB64, RawData). A body that is empty after trimming white space gives
// ("", 0, 0). blockTrackers removes tracking pixels (and counts them);
// blockRemoteImages gives remote images the 1 by 1 replacement, drops remote
// backgrounds and turns remote CSS images into "none" (and counts each).
PreparedReaderHTML PrepareReaderHTML(bool blockTrackers, bool blockRemoteImages, const models::MailMessage& message,
                                     const ReaderLimits& limits = {});

}  // namespace corvane::services
