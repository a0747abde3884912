// The operations behind the message list, the reader and the composer.
#include <utility>

#include "app/app.h"
#include "app/list_query.h"
#include "app/message_body.h"
#include "app/quoted_reply.h"
#include "protocols/quote/quote_markup.h"
#include "services/highlights/smart_highlights.h"
#include "services/highlights/unsubscribe_link.h"
#include "services/reader/reader_html.h"

namespace corvane::app {
namespace {

// The reader's detail of one message. Reading never marks it read: the page
// asks for that separately, after its own delay.
Result<std::optional<models::MessageDetailResult>> DetailOf(store::MailStore& store, services::SyncEngine* engine,
                                                            const std::string& message_id, bool with_images,
                                                            std::chrono::milliseconds body_limit) {
  // Three outcomes leave this function: a store error fails the call, an unknown id succeeds with
  // an empty optional, and a found message goes on to be prepared.
  auto found = store.FetchMessageDetail(message_id);
  if (!found) return Fail(found.error());
  if (!*found) return std::optional<models::MessageDetailResult>();
  // The body comes before everything below, since the highlights, the reader HTML and the
  // unsubscribe link are all taken from it. The engine may be null here; body_limit is the
  // caller's bound on the fetch.
  models::MailMessage m = ensureBodyLoaded(engine, std::move(**found), body_limit);

  // Loaded anew for each answer, so a changed blocking preference applies the next time a message
  // is opened.
  const models::AppPreferences prefs = store.LoadPreferences();
  // The line break keeps the last word of the body from running into the first word of the
  // snippet.
  m.Highlights = services::ExtractSmartHighlights(m.Subject, m.TextBody + "\n" + m.Snippet);
  // Images asked for let remote images through for this one answer; trackers
  // still follow the preference.
  services::PreparedReaderHTML prepared =
      services::PrepareReaderHTML(prefs.BlockTrackers, prefs.BlockRemoteImages && !with_images, m);

  models::MessageDetailResult r;
  r.PreparedHTML = std::move(prepared.html);
  r.BlockedTrackerCount = prepared.trackersRemoved;
  r.BlockedRemoteImageCount = prepared.remoteImagesBlocked;
  // Searched in the message's own bodies, not in the prepared HTML, so what the preparation
  // removes cannot hide the link.
  r.UnsubscribeURL = services::ExtractUnsubscribeURL(m.HTMLBody, m.TextBody);
  // Takes the message by address, so it has to run while m is still whole.
  store::CorrespondenceCounts counts = store.CountCorrespondence(&m);
  r.SameSubjectCount = counts.same_subject;
  r.SameSenderCount = counts.same_sender;
  // Last, because the move empties m and the lines above still read it.
  r.Message = std::move(m);
  return std::optional<models::MessageDetailResult>(std::move(r));
}

}  // namespace

Result<std::vector<models::MailMessage>> App::QueryMessages(const models::MessageListRequest& request) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  auto rows = store->QueryMessages(MessageQueryFor(request));
  // Only a store error fails; a query that matches nothing answers an empty list.
  if (!rows) return Fail(rows.error());
  // A list row has no body: its highlights come from subject and snippet.
  for (auto& m : *rows) m.Highlights = services::ExtractSmartHighlights(m.Subject, m.Snippet);
  return rows;
}

Result<std::optional<models::MessageDetailResult>> App::GetMessageDetail(const std::string& message_id) {
  // Store and engine are taken together, and the local copy keeps the engine alive while DetailOf
  // works with its bare pointer.
  Attached at = current();
  if (!at.store) return Fail(ErrStoreNotOpen());
  return DetailOf(*at.store, at.engine.get(), message_id, false, options_.timings.body_fetch_limit);
}

// Differs from GetMessageDetail only in the true it passes. With BlockRemoteImages on, DetailOf
// computes true && !true, so images are not blocked; the plain call gets true && !false and blocks
// them. The stored preference stays as it was.
Result<std::optional<models::MessageDetailResult>> App::GetMessageDetailWithImages(const std::string& message_id) {
  Attached at = current();
  if (!at.store) return Fail(ErrStoreNotOpen());
  return DetailOf(*at.store, at.engine.get(), message_id, true, options_.timings.body_fetch_limit);
}

Result<models::CorrespondenceResult> App::GetCorrespondence(const std::string& message_id) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  auto found = store->FetchCorrespondence(message_id);
  if (!found) return Fail(found.error());
  return models::CorrespondenceResult{std::move(found->same_subject), std::move(found->same_sender)};
}

Result<models::QuotedBuildResult> App::BuildQuotedReply(const std::string& message_id, const std::string& mode) {
  Attached at = current();
  if (!at.store) return Fail(ErrStoreNotOpen());
  // A store error, too, leaves nothing to quote.
  auto loaded = FetchWithBody(*at.store, at.engine.get(), message_id, options_.timings.body_fetch_limit);
  // The error of the load is replaced, so the page sees one failure whatever the cause.
  if (!loaded) return Fail(ErrMessageNotFound());
  return BuildQuotedResult(*loaded, mode);
}

Status App::SendEmail(const models::SendEmailRequest& request) {
  auto engine = currentEngine();
  if (!engine) return Fail(ErrStoreNotOpen());
  // Built on the background context and not on tasks_.context(), which the sign-in and folder
  // operations use: the end of App's tasks does not cut off a send under way, only send_limit
  // does.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), options_.timings.send_limit);
  Status sent = engine->SendEmail(ctx, request);
  // Ends the timeout context once the send has returned; the result is already held in sent.
  cancel();
  return sent;
}

Result<std::string> App::SaveDraft(const models::SendEmailRequest& request) {
  // Needs the engine and not just the store, as the engine writes the draft.
  auto engine = currentEngine();
  if (!engine) return Fail(ErrStoreNotOpen());
  return engine->SaveDraft(request);
}

// Uses neither store nor engine, so it also answers while no store is open.
std::string App::ComposeFullHTML(const std::string& body_html, const std::string& body_text,
                                 const std::string& quoted_html) {
  return protocols::quote::ComposeFullHTML(body_html, body_text, quoted_html);
}

}  // namespace corvane::app
