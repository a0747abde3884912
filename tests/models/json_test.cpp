/*
 * Fixes the JSON text of the model records and checks that reading that text restores them. Golden
 * strings pin member names, order, escaping and what is left out, while ExpectRoundTrip writes a
 * record, reads it back with the reader it is given and compares both value and text. FullMessage
 * and kFullMessageJson are one message in two forms, and later tests use them again for cut input
 * and for the shape table. Other tests hand the readers null, unknown and mistyped members and
 * look for the member's name in the error. The last test compares RecordShapes with the order in
 * which keys appear in written text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "models/json.h"

namespace corvane::models {
namespace {

// Must stay in step with kFullMessageJson: a value changed here has to change there too. The
// omit-marked members are filled so that their keys appear in the text, while IsStarred and the
// attachment's inline flag keep their default false to show that false is still written.
MailMessage FullMessage() {
  MailMessage m;
  m.ID = "acc-1::INBOX::42";
  m.AccountID = "acc-1";
  m.FolderID = "acc-1::INBOX";
  m.FolderRole = folder_role::kInbox;
  // The largest 32-bit unsigned value, 2^32 - 1. A writer that went through a signed 32-bit type
  // would print -1, and the reader must accept this number while refusing the next one up.
  m.UID = 4294967295u;
  m.MessageIDHeader = "<m1@example.com>";
  m.InReplyTo = "<m0@example.com>";
  m.References = "<m0@example.com>";
  m.Subject = "Q3 <report> & plan";
  m.From = {"李雷", "li@example.com"};
  m.To = std::vector<EmailAddress>{{"", "bob@example.com"}};
  // A list that is set but empty is written as [], unlike a list that was never set, which is
  // written as null.
  m.Cc = std::vector<EmailAddress>{};
  m.Bcc = {{"Eve", "eve@example.com"}};
  // The last two arguments are nanoseconds and the offset in seconds. 250000000 is written as .25,
  // with trailing zeros dropped, and 8 * 3600 as +08:00, with the clock reading left at 09:30.
  m.Date = Time::FromCivil(2026, 1, 5, 9, 30, 0, 250000000, 8 * 3600);
  m.Snippet = "Hi";
  m.TextBody = "Hi Bob\n";
  m.HTMLBody = "<p>Hi Bob</p>";
  m.IsRead = true;
  m.HasAttachments = true;
  m.IsBodyLoaded = true;
  m.Size = 20480;
  m.Label = "work";
  m.Note = "call back";
  // This is 2026-01-06 08:00:00 UTC, and a time at offset zero is written with Z instead of
  // +00:00.
  m.SnoozeUntil = Time::FromUnixUTC(1767686400);
  MailAttachment a;
  a.ID = "acc-1::INBOX::42::att-1";
  a.MessageID = "acc-1::INBOX::42";
  a.Filename = "a.pdf";
  a.MIMEType = "application/pdf";
  a.Size = 1024;
  a.ContentID = "<c1>";
  a.DataB64 = "JVBERg==";
  a.RawData = "%PDF";  // never crosses as JSON
  m.Attachments = {a};
  m.Highlights = {{"h1", highlight_kind::kAmount, "¥100", "100"}};
  return m;
}

constexpr const char* kFullMessageJson =
    R"({"id":"acc-1::INBOX::42","accountId":"acc-1","folderId":"acc-1::INBOX","folderRole":"inbox",)"
    R"("uid":4294967295,"messageIdHeader":"\u003cm1@example.com\u003e","inReplyTo":"\u003cm0@example.com\u003e",)"
    R"("references":"\u003cm0@example.com\u003e","subject":"Q3 \u003creport\u003e \u0026 plan",)"
    R"("from":{"name":"李雷","address":"li@example.com"},"to":[{"name":"","address":"bob@example.com"}],"cc":[],)"
    R"("bcc":[{"name":"Eve","address":"eve@example.com"}],"date":"2026-01-05T09:30:00.25+08:00","snippet":"Hi",)"
    R"("textBody":"Hi Bob\n","htmlBody":"\u003cp\u003eHi Bob\u003c/p\u003e","isRead":true,"isStarred":false,)"
    R"("hasAttachments":true,"isBodyLoaded":true,"size":20480,"label":"work","note":"call back",)"
    R"("snoozeUntil":"2026-01-06T08:00:00Z","attachments":[{"id":"acc-1::INBOX::42::att-1",)"
    R"("messageId":"acc-1::INBOX::42","filename":"a.pdf","mimeType":"application/pdf","size":1024,)"
    R"("contentId":"\u003cc1\u003e","isInline":false,"dataBase64":"JVBERg=="}],)"
    R"("highlights":[{"id":"h1","kind":"amount","label":"¥100","copyValue":"100"}]})";

// Reads back what it wrote, field for field.
template <typename T>
void ExpectRoundTrip(const T& v, Result<T> (*read)(const Json&)) {
  // The text is kept so that the record read back can be written again and compared with it. That
  // second comparison catches differences in form, such as a lost time offset, even if equality on
  // the record should overlook them.
  std::string text = ToJson(v);
  auto back = ParseRecord<T>(text, read);
  // Guards the dereferences below. A failed ASSERT leaves this helper but not the calling test, so
  // a test with several round trips still runs the later ones.
  ASSERT_TRUE(back.has_value()) << text << ": " << back.error().Text();
  EXPECT_EQ(*back, v) << text;
  EXPECT_EQ(ToJson(*back), text);
}

TEST(RecordJson, FullMessageGoldenAndRoundTrip) {
  MailMessage m = FullMessage();
  EXPECT_EQ(ToJson(m), kFullMessageJson);
  // RawData is absent from the text, so the record read back has it empty. Clearing it first
  // limits the comparison to members that travel.
  m.Attachments[0].RawData.clear();
  ExpectRoundTrip(m, MailMessageFromJson);
  // The offset is checked by itself: reading must keep +08:00 and not fold the time into UTC,
  // which would name the same instant with offset 0.
  EXPECT_EQ(MailMessageFromJson(Json::parse(kFullMessageJson))->Date.Offset(), 8 * 3600);
}

// Flags left at false, such as listConversationFold, still appear in the text. The PIN hash is the
// exception among the members here: it is left out while empty, so the first golden string has no
// such key.
TEST(RecordJson, PreferencesGolden) {
  AppPreferences p;
  p.Language = "zh-CN";
  p.Appearance = "system";
  p.VisualVibe = "aurora";
  p.ListDensity = "comfortable";
  p.ListPreviewLines = 2;
  p.ListTitleFirst = "sender";
  p.ListDateGrouping = true;
  p.ShowListAvatars = true;
  p.ShowListHighlights = true;
  p.AutoMarkReadDelay = 3;
  p.AutoSyncInterval = 15;
  p.UndoSendDelay = 5;
  p.BlockTrackers = true;
  p.CloseToTray = true;
  const std::string want =
      R"({"language":"zh-CN","appearance":"system","visualVibe":"aurora","listDensity":"comfortable",)"
      R"("listPreviewLines":2,"listTitleFirst":"sender","listDateGrouping":true,"listConversationFold":false,)"
      R"("showListAvatars":true,"showListHighlights":true,"showAccountBadges":false,"autoMarkReadDelay":3,)"
      R"("autoSyncInterval":15,"undoSendDelay":5,"blockTrackers":true,"blockRemoteImages":false,)"
      R"("closeToTray":true,"autoStart":false,"lockOnLaunch":false})";
  EXPECT_EQ(ToJson(p), want);

  p.PrivacyPINHash = "pbkdf2$x";
  std::string with_pin = ToJson(p);
  // Dropping the closing brace and appending the new member asserts two things at once: the hash
  // comes last, and setting it changes nothing in front of it.
  EXPECT_EQ(with_pin, want.substr(0, want.size() - 1) + R"(,"privacyPinHash":"pbkdf2$x"})");
  auto back = ParseRecord<AppPreferences>(with_pin, AppPreferencesFromJson);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(*back, p);
}

// Zero times, lists that were never filled, empty omit-marked members and
// fractions of a second.
TEST(RecordJson, ZeroValuesAndFractions) {
  // The texts are produced while the table is built, so one loop can compare records of different
  // types. The first row is read again after the loop and must stay the empty message.
  struct Row {
    const char* name;
    std::string got;
    const char* want;
  } rows[] = {
      {"empty message", ToJson(MailMessage{}),
       R"({"id":"","accountId":"","folderId":"","folderRole":"","uid":0,"subject":"",)"
       R"("from":{"name":"","address":""},"to":null,"cc":null,"date":"0001-01-01T00:00:00Z","snippet":"",)"
       R"("isRead":false,"isStarred":false,"hasAttachments":false,"isBodyLoaded":false,"size":0})"},
      {"token that never expires", ToJson([] {
         // ExpiresAt is left at the zero time, which is written as year 1 and not omitted. The
         // unset scope, client and provider members do disappear.
         OAuthTokenBundle t;
         t.AccessToken = "a";
         t.RefreshToken = "r";
         return t;
       }()),
       R"({"accessToken":"a","refreshToken":"r","expiresAt":"0001-01-01T00:00:00Z"})"},
      {"rule with fraction",
       ToJson([] {
         MailRule r;
         r.ID = "r1";
         r.Name = "n";
         r.IsEnabled = true;
         r.MatchField = "any";
         r.MatchKeyword = "x";
         r.Action = "star";
         // 1767225600 is 2026-01-01 00:00:00 UTC. The 120000000 nanoseconds become .12, the
         // shortest form that loses nothing. The account the rule could be bound to is unset and
         // therefore has no key.
         r.CreatedAt = Time::FromUnixUTC(1767225600, 120000000);
         return r;
       }()),
       R"({"id":"r1","name":"n","isEnabled":true,"matchField":"any","matchKeyword":"x","action":"star",)"
       R"("createdAt":"2026-01-01T00:00:00.12Z"})"},
      {"nanosecond with offset",
       ToJson([] {
         MailTemplate t;
         // In changes the offset shown, not the instant: five hours west of UTC, midnight on
         // January 1 reads 19:00 on December 31. A single nanosecond needs all nine digits,
         // leading zeros included.
         t.CreatedAt = Time::FromUnixUTC(1767225600, 1).In(-5 * 3600);
         t.UpdatedAt = Time::FromUnixUTC(1767225600, 999999999);
         return t;
       }()),
       R"({"id":"","name":"","category":"","subject":"","body":"","isBuiltIn":false,)"
       R"("createdAt":"2025-12-31T19:00:00.000000001-05:00","updatedAt":"2026-01-01T00:00:00.999999999Z"})"},
      {"empty request lists", ToJson(SendEmailRequest{}),
       R"({"accountId":"","to":null,"cc":null,"bcc":null,"subject":"","textBody":"","htmlBody":""})"},
      {"preset without domains or steps", ToJson(ProviderPreset{}),
       R"({"id":"","name":"","shortBadge":"","domains":[],"imapHost":"","imapPort":0,"imapSecurity":"",)"
       R"("smtpHost":"","smtpPort":0,"smtpSecurity":"","requiresIMAPID":false,"requiresAppPassword":false,)"
       R"("supportsOAuth":false,"defaultColor":"","authGuideTitle":"","authGuideSteps":null})"},
      {"storage without backups list", ToJson(StorageStatus{}),
       R"({"activeDir":"","defaultDir":"","databaseSizeKB":0,"messageCount":0,"accountCount":0,)"
       R"("attachmentCount":0,"backups":null})"},
      {"storage with empty backups list", ToJson([] {
         StorageStatus s;
         // The counterpart of the row before: a list set to empty gives [], where the unset list
         // gave null.
         s.Backups = std::vector<std::string>{};
         return s;
       }()),
       R"({"activeDir":"","defaultDir":"","databaseSizeKB":0,"messageCount":0,"accountCount":0,)"
       R"("attachmentCount":0,"backups":[]})"},
      {"account with zero sync time present",
       ToJson([] {
         MailAccount a;
         a.IMAPPort = 993;
         // Being set is what puts this member into the text, not its value. A set zero time is
         // written as year 1, while an unset one would leave the key out.
         a.LastSyncDate = Time();
         a.LastError = "boom";
         return a;
       }()),
       R"({"id":"","displayName":"","emailAddress":"","providerId":"","imapHost":"","imapPort":993,)"
       R"("imapSecurity":"","smtpHost":"","smtpPort":0,"smtpSecurity":"","authMethod":"","requiresIMAPID":false,)"
       R"("signature":"","color":"","isEnabled":false,"isDemo":false,"lastSyncDate":"0001-01-01T00:00:00Z",)"
       R"("lastError":"boom"})"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.name;

  auto zero = ParseRecord<MailMessage>(rows[0].want, MailMessageFromJson);
  ASSERT_TRUE(zero.has_value()) << zero.error().Text();
  EXPECT_TRUE(zero->Date.IsZero());
  // The null written for an unset list reads back as unset, not as an empty list, so the two
  // states stay distinct in both directions.
  EXPECT_FALSE(zero->To.has_value());
  EXPECT_EQ(*zero, MailMessage{});
}

// A round trip shows that writer and reader agree with each other. It does not fix the member
// names or their order, which takes a golden string. Values are therefore chosen to differ between
// neighbouring members, so that a mix-up in one direction shows.
TEST(RecordJson, RoundTripsOfTheOtherRecords) {
  MailAccount acc;
  acc.ID = "a1";
  acc.DisplayName = "Li";
  acc.EmailAddress = "li@qq.com";
  acc.ProviderID = "qq";
  acc.IMAPHost = "imap.qq.com";
  acc.IMAPPort = 993;
  acc.IMAPSecurity = security_mode::kImplicitTLS;
  acc.SMTPHost = "smtp.qq.com";
  acc.SMTPPort = 465;
  // Differs from the IMAP mode on purpose of the check: with equal values, reading one security
  // member into the other would go unnoticed. The two ports differ for the same reason.
  acc.SMTPSecurity = security_mode::kStartTLS;
  acc.AuthMethod = auth_method::kOAuth2;
  acc.OAuthProvider = "gmail";
  acc.OAuthClientID = "cid";
  acc.RequiresIMAPID = true;
  acc.Signature = "--\nLi";
  acc.Color = account_color::kTeal;
  acc.IsEnabled = true;
  // Five nanoseconds is .000000005 in the text, so a reader that passed the fraction through
  // milliseconds or microseconds would lose it.
  acc.LastSyncDate = Time::FromUnixUTC(1767225600, 5);
  ExpectRoundTrip(acc, MailAccountFromJson);

  SendEmailRequest req;
  req.AccountID = "a1";
  req.To = std::vector<EmailAddress>{{"B", "b@x.org"}};
  // To is filled, Cc is set but empty and Bcc is left unset, so one request covers a filled list,
  // [] and null.
  req.Cc = std::vector<EmailAddress>{};
  req.Subject = "s";
  req.TextBody = "t";
  req.HTMLBody = "<b>h</b>";
  req.InReplyTo = "<p@x>";
  OutgoingAttachment out;
  out.Filename = "i.png";
  out.MIMEType = "image/png";
  out.DataB64 = "AA==";
  out.ContentID = "c";
  out.IsInline = true;
  req.Attachments = {out};
  req.DraftMessageID = "d1";
  ExpectRoundTrip(req, SendEmailRequestFromJson);

  DetectedProvider det;
  det.Preset.ID = "qq";
  // The preset is a nested record and needs its own reader. The hosts set below belong to the
  // outer record, and the preset's own hosts stay empty, so the two pairs cannot be confused
  // unnoticed.
  det.Preset.Domains = {"qq.com"};
  det.Preset.AuthGuideSteps = {"1", "2"};
  det.Preset.Notes = "n";
  det.IMAPHost = "imap.qq.com";
  det.SMTPHost = "smtp.qq.com";
  ExpectRoundTrip(det, DetectedProviderFromJson);

  ContactSummary c;
  c.Address = "a@b";
  c.Name = "A";
  c.MessageCount = 3;
  // Written as 01:00 with +01:00. The second text comparison in ExpectRoundTrip fails if the
  // reader drops the offset.
  c.LastMessageAt = Time::FromUnixUTC(1767225600).In(3600);
  c.AccountIDs = {"a1", "a2"};
  c.IsVIP = true;
  ExpectRoundTrip(c, ContactSummaryFromJson);

  AttachmentCatalogItem item;
  item.ID = "i";
  // 2^40 does not fit into 32 bits, so a size narrowed to int on either side would come back
  // different.
  item.Size = int64_t{1} << 40;
  item.Category = "文档";
  // The Unix epoch, 1970, is an ordinary time here. The zero time is year 1, so a second count of
  // 0 must not be taken for an unset date.
  item.MessageDate = Time::FromUnixUTC(0);
  ExpectRoundTrip(item, AttachmentCatalogItemFromJson);

  OAuthTokenBundle tok;
  tok.AccessToken = "at";
  tok.RefreshToken = "rt";
  tok.ExpiresAt = Time::FromUnixUTC(1767225600);
  tok.Scope = "s";
  tok.TokenType = "Bearer";
  tok.ClientID = "c";
  tok.ClientSecret = "cs";
  tok.ProviderID = "gmail";
  tok.Email = "e@gmail.com";
  ExpectRoundTrip(tok, OAuthTokenBundleFromJson);

  MCPInfo info;
  // Each doubled backslash is one character in memory, which the writer has to escape again in the
  // text and the reader has to undo. The Windows paths further down exercise the same step.
  info.BinaryPath = "C:\\x\\corvane-mcp.exe";
  info.BinaryExists = true;
  info.ConfigJSON = "{}";
  info.ToolCount = 9;
  ExpectRoundTrip(info, MCPInfoFromJson);

  MailFolder f;
  f.ID = "a1::INBOX";
  f.AccountID = "a1";
  f.IMAPName = "INBOX";
  f.DisplayName = "收件箱";
  f.Role = folder_role::kInbox;
  f.UnreadCount = 2;
  f.TotalCount = 7;
  ExpectRoundTrip(f, MailFolderFromJson);

  StorageStatus st;
  st.ActiveDir = "D:\\mail";
  st.OneDriveDir = "E:\\OneDrive";
  st.DatabaseSizeKB = int64_t{1} << 35;
  st.Backups = std::vector<std::string>{"D:\\mail\\backups\\b1"};
  ExpectRoundTrip(st, StorageStatusFromJson);
}

TEST(RecordJson, ReadingIgnoresUnknownAndNullMembers) {
  // A null member leaves the default in place, whether it is a string, a list, a time or a nested
  // record. Names match by exact case: were "Subject" taken for "subject", its number 5 would be
  // an error.
  auto m = ParseRecord<MailMessage>(
      R"({"subject":null,"to":null,"bcc":null,"attachments":null,"snoozeUntil":null,"from":null,)"
      R"("extra":{"deep":[1,2,{"x":null}]},"Subject":5,"uid":7})",
      MailMessageFromJson);
  ASSERT_TRUE(m.has_value()) << m.error().Text();
  EXPECT_EQ(m->UID, 7u);
  EXPECT_EQ(m->Subject, "");
  EXPECT_FALSE(m->To.has_value());
  EXPECT_FALSE(m->SnoozeUntil.has_value());
  EXPECT_TRUE(m->Bcc.empty());

  // A document that is just null counts as a record with no members given, so it yields a default
  // rule and no error.
  auto null_doc = ParseRecord<MailRule>("null", MailRuleFromJson);
  ASSERT_TRUE(null_doc.has_value());
  EXPECT_EQ(*null_doc, MailRule{});
}

TEST(RecordJson, WrongKindNamesTheMember) {
  // The numeric rows sit on the edges. 4294967296 is 2^32, one past uint32, and
  // 9223372036854775808.0 is 2^63, one past int64. Written with .0 they arrive as floating point,
  // so that path needs its own range check. When an element of a list has a bad member, the error
  // names the element's record, as in EmailAddress.address. When the element itself is of the
  // wrong kind, it names the list.
  struct Row {
    const char* json;
    Result<MailMessage> (*read)(const Json&);
    const char* want;  // a part of the error text
  } msg_rows[] = {
      {R"({"uid":"42"})", MailMessageFromJson, "json: cannot read string into MailMessage.uid of type uint32"},
      {R"({"uid":-1})", MailMessageFromJson, "MailMessage.uid"},
      {R"({"uid":4294967296})", MailMessageFromJson, "MailMessage.uid"},
      {R"({"uid":4294967296.0})", MailMessageFromJson, "MailMessage.uid"},
      {R"({"size":9223372036854775808.0})", MailMessageFromJson, "MailMessage.size"},
      {R"({"isRead":1})", MailMessageFromJson, "MailMessage.isRead"},
      {R"({"from":"bob@x"})", MailMessageFromJson, "MailMessage.from"},
      {R"({"to":{"name":"a"}})", MailMessageFromJson, "MailMessage.to"},
      {R"({"to":[{"name":"a"},{"address":3}]})", MailMessageFromJson, "EmailAddress.address"},
      {R"({"date":"yesterday"})", MailMessageFromJson, "MailMessage.date"},
      {R"({"date":1767225600})", MailMessageFromJson, "MailMessage.date"},
      {R"({"snoozeUntil":true})", MailMessageFromJson, "MailMessage.snoozeUntil"},
      {R"({"attachments":[{"size":"big"}]})", MailMessageFromJson, "MailAttachment.size"},
      {R"({"highlights":[[]]})", MailMessageFromJson, "MailMessage.highlights"},
      {R"([1,2])", MailMessageFromJson, "MailMessage"},
  };
  for (const auto& r : msg_rows) {
    auto got = ParseRecord<MailMessage>(r.json, r.read);
    ASSERT_FALSE(got.has_value()) << r.json;
    // Only a part of the text has to match, so most rows pin the record and member and leave the
    // wording free. The first row fixes the whole phrase, including the kind found and the type
    // wanted.
    EXPECT_NE(got.error().Text().find(r.want), std::string::npos) << r.json << " -> " << got.error().Text();
  }

  // A fraction cannot go into an integer member. It has to be refused, not cut down to 2.
  auto pref = ParseRecord<AppPreferences>(R"({"listPreviewLines":2.5})", AppPreferencesFromJson);
  ASSERT_FALSE(pref.has_value());
  EXPECT_NE(pref.error().Text().find("AppPreferences.listPreviewLines"), std::string::npos);
  auto preset = ParseRecord<ProviderPreset>(R"({"domains":["qq.com",1]})", ProviderPresetFromJson);
  ASSERT_FALSE(preset.has_value());
  EXPECT_NE(preset.error().Text().find("ProviderPreset.domains"), std::string::npos);
  auto storage = ParseRecord<StorageStatus>(R"({"backups":"C:\\b"})", StorageStatusFromJson);
  ASSERT_FALSE(storage.has_value());
  EXPECT_NE(storage.error().Text().find("StorageStatus.backups"), std::string::npos);
  auto det = ParseRecord<DetectedProvider>(R"({"preset":{"imapPort":"993"}})", DetectedProviderFromJson);
  ASSERT_FALSE(det.has_value());
  // For a nested record the error carries both levels, the outer member and the inner one, so the
  // reader of the message can follow the path down to imapPort.
  EXPECT_NE(det.error().Text().find("DetectedProvider.preset"), std::string::npos);
  EXPECT_NE(det.error().Text().find("ProviderPreset.imapPort"), std::string::npos);
}

// Every cut of a valid document is rejected or read, never a crash.
TEST(RecordJson, TruncatedDocumentsNeverCrash) {
  const std::string doc = kFullMessageJson;
  // The bound stops one short of the whole text. A shorter prefix always lacks the final brace, so
  // it must be refused, including the empty input at n = 0. Passing a view cuts without copying
  // and requires the parser to respect the length, because the character after the cut is not a
  // terminator.
  for (size_t n = 0; n < doc.size(); ++n) {
    auto got = ParseRecord<MailMessage>(std::string_view(doc).substr(0, n), MailMessageFromJson);
    EXPECT_FALSE(got.has_value()) << n;
  }
}


TEST(RecordJson, RoundTripsOfThePageRecords) {
  SaveAccountRequest save;
  save.Account.ID = "a1";
  save.Password = "pw";
  ExpectRoundTrip(save, SaveAccountRequestFromJson);
  EXPECT_EQ(ToJson(save).find("oauthBundle"), std::string::npos) << "an absent bundle is left out";
  // Values are given by position, so they follow the declaration order of the struct. Moving a
  // member of the same type there would silently shift what is set here, and the same holds for
  // the other brace-filled records below.
  save.OAuthBundle = OAuthTokenBundle{"at", "rt", Time::FromUnixUTC(1767225600), "", "", "", "", "gmail", ""};
  ExpectRoundTrip(save, SaveAccountRequestFromJson);

  MessageDetailResult detail;
  detail.Message = FullMessage();
  detail.Message.Attachments[0].RawData.clear();  // never crosses as JSON
  detail.PreparedHTML = "<p>x</p>";
  detail.BlockedTrackerCount = 2;
  detail.UnsubscribeURL = "https://x.org/u";
  detail.SameSenderCount = 9;
  ExpectRoundTrip(detail, MessageDetailResultFromJson);

  UpdateCheckResult check;
  check.HasUpdate = true;
  check.CurrentVersion = "4.1.0";
  check.CurrentBuild = 47;
  check.Release = UpdateRelease{"4.2.0", 48, "2026-05-01", "10", "https://x/setup.exe", "", "ab", "", "n"};
  check.Message = "发现新版本";
  ExpectRoundTrip(check, UpdateCheckResultFromJson);
  // With no release held, the key vanishes from between currentBuild and message, whereas
  // readyToRestart is written even when false.
  check.Release.reset();
  EXPECT_EQ(ToJson(check),
            R"({"hasUpdate":true,"currentVersion":"4.1.0","currentBuild":47,"message":"发现新版本","readyToRestart":false})");

  // Checked as text only. The -1 total is written as it stands, and the empty last member leaves
  // no key.
  UpdateProgress progress{"4.2.0", "downloading", 45, 1000, -1, ""};
  EXPECT_EQ(ToJson(progress),
            R"({"version":"4.2.0","stage":"downloading","percent":45,"bytesDownloaded":1000,"totalBytes":-1})");

  BootstrapPayload boot;
  boot.Version = "4.1.0";
  boot.Accounts = {save.Account};
  boot.UndoLabel = "撤销归档「x」";
  boot.TodoCount = 3;
  ExpectRoundTrip(boot, BootstrapPayloadFromJson);

  QuotedBuildResult quoted;
  quoted.QuotedHTML = "<blockquote>x</blockquote>";
  quoted.InlineAttachments = {OutgoingAttachment{"i.png", "image/png", "AA==", "", "c1", true}};
  ExpectRoundTrip(quoted, QuotedBuildResultFromJson);

  AttachmentPreviewResult preview{"att", "a.txt", "text/plain", 3, "text", "", "abc"};
  ExpectRoundTrip(preview, AttachmentPreviewResultFromJson);
}

// The shapes the page's types are generated from list exactly the members
// the writers write, in their order, with the records they hold.
TEST(RecordJson, ShapesFollowTheWriters) {
  // Returns a copy, and an empty shape when nothing matches. ADD_FAILURE is used because ASSERT
  // macros need a function returning void. The test goes on, and the comparisons that follow then
  // fail as well.
  auto shape_of = [](const std::string& name) {
    for (const auto& s : RecordShapes()) {
      if (s.name == name) return s;
    }
    ADD_FAILURE() << "no shape " << name;
    return JsonRecordShape{};
  };
  // Collects the top-level keys in the order written. Parsing first only rejects malformed text,
  // which gives an empty list and lets the scan below assume balanced brackets and closed strings.
  // For {"a":{"b":1},"c":["d"]} it returns a and c, since b and d lie at depth 2.
  auto keys_of = [](const std::string& json) {
    auto doc = ParseJson(json);
    std::vector<std::string> keys;
    if (!doc) return keys;
    // nlohmann::json sorts keys; the writer's order is read from the text.
    size_t depth = 0;
    // expect_key tells a key from a string value. It is set by an opening brace or a comma and
    // cleared when a string ends, so in "a":"x" the string x is not collected.
    bool in_string = false, expect_key = false;
    std::string cur;
    for (size_t i = 0; i < json.size(); ++i) {
      char c = json[i];
      if (in_string) {
        if (c == '\\') { cur += json[++i]; continue; }
        if (c == '"') {
          in_string = false;
          if (expect_key && depth == 1) keys.push_back(cur);
          expect_key = false;
          continue;
        }
        cur += c;
        continue;
      }
      if (c == '"') { in_string = true; cur.clear(); continue; }
      if (c == '{' || c == '[') { ++depth; expect_key = c == '{'; continue; }
      if (c == '}' || c == ']') { --depth; continue; }
      if (c == ',') expect_key = true;  // inside an array the next string is no key: checked at depth 1 only
    }
    return keys;
  };
  auto names = [](const JsonRecordShape& s) {
    std::vector<std::string> out;
    for (const auto& f : s.fields) out.push_back(f.key);
    return out;
  };
  // A message with every member filled writes every member of its shape.
  EXPECT_EQ(keys_of(kFullMessageJson), names(shape_of("MailMessage")));

  auto msg = shape_of("MailMessage");
  auto field = [&](const JsonRecordShape& s, const std::string& key) {
    for (const auto& f : s.fields) {
      if (f.key == key) return f;
    }
    ADD_FAILURE() << "no member " << key;
    return JsonFieldShape{};
  };
  // Two ways of showing absence are told apart. A nullable member keeps its key and holds null, as
  // "to" does, while an omitted one has no key at all, as with an empty "bcc".
  EXPECT_EQ(field(msg, "to").kind, JsonFieldShape::Kind::kRecordList);
  EXPECT_EQ(field(msg, "to").record, "EmailAddress");
  EXPECT_TRUE(field(msg, "to").nullable);
  EXPECT_TRUE(field(msg, "bcc").omitted);
  EXPECT_FALSE(field(msg, "bcc").nullable);
  EXPECT_EQ(field(msg, "date").kind, JsonFieldShape::Kind::kTime);
  EXPECT_TRUE(field(msg, "snoozeUntil").omitted);
  EXPECT_EQ(field(shape_of("UpdateCheckResult"), "release").record, "UpdateRelease");
  EXPECT_TRUE(field(shape_of("UpdateCheckResult"), "release").omitted);
  EXPECT_TRUE(field(shape_of("ProviderPreset"), "authGuideSteps").nullable);
  EXPECT_EQ(field(shape_of("ProviderPreset"), "domains").kind, JsonFieldShape::Kind::kStringList);

  // Every record a shape names has a shape of its own, listed before it.
  std::set<std::string> seen;
  // The set holds only the shapes already passed, so a record that refers to a later one, or to
  // itself, fails. A generator can therefore emit the types in a single pass.
  for (const auto& s : RecordShapes()) {
    for (const auto& f : s.fields) {
      if (!f.record.empty()) {
        EXPECT_TRUE(seen.contains(f.record)) << s.name << "." << f.key;
      }
    }
    // Inserted after its own fields are checked. insert reports false for a name already present,
    // which catches a record listed twice.
    EXPECT_TRUE(seen.insert(s.name).second) << s.name;
  }
}

}  // namespace
}  // namespace corvane::models
