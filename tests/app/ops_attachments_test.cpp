// The attachment operations and the ".eml" export over a real store, with a
// dialog port that answers what each case queues and records what it was
// asked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/dispatcher.h"
#include "common/base64.h"
#include "common/json.h"
#include "mail_fixture.h"
#include "protocols/mime/message_parser.h"
#include "support/aiosmtpd_process.h"
#include "support/file_mode.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ModeOf;
using corvane::testing::ReadFile;
using corvane::testing::WriteFile;
using testing::StoredAttachment;

// Seeds a store with two messages, starts the App on it, and drives preview, save, save-all and
// export through scripted dialog answers. Files then land in a real folder, where the tests read
// back bytes, modes and links. The answers are consumed in order, one for each dialog shown, so
// the calls in a test must follow the order of its queue. Requests pile up beside them and show
// both what was asked and that some calls ask nothing.
class AttachmentOps : public testing::MailAppFixture {
 protected:
  // The store is filled and closed before Start, so the App opens a finished database. Both
  // messages are marked as having their body loaded, so the operations can work from the stored
  // data.
  void SetUp() override {
    inbox = store::testing::Folder("acc", "INBOX");
    msg = store::testing::Message(inbox, 7);
    msg.IsBodyLoaded = true;
    msg.Subject = "季度报告: Q3/Q4?";
    msg.From = {"Doe, John", "john@example.org"};
    msg.To = std::vector<models::EmailAddress>{{"Alice", "alice@example.org"}};
    msg.MessageIDHeader = "<q3@example.org>";
    msg.TextBody = "see attached\n";
    msg.HTMLBody = "<p>see <img src=\"cid:logo@x\"></p>";
    // Tests address these by index, so the order matters: a name that climbs out of its folder, an
    // inline image, an ordinary file and one without bytes.
    msg.Attachments = {
        StoredAttachment(msg, 0, "../../.bashrc", "text/plain", "export EVIL=1\n"),
        StoredAttachment(msg, 1, "logo.png", "image/png", "\x89PNG-bytes", true, "<logo@x>"),
        StoredAttachment(msg, 2, "a.pdf", "application/pdf", "%PDF-new"),
        StoredAttachment(msg, 3, "empty.txt", "text/plain", ""),
    };
    msg.HasAttachments = true;
    // Holds nothing but an inline image, which leaves save-all with no file to write.
    inline_only = store::testing::Message(inbox, 8);
    inline_only.IsBodyLoaded = true;
    inline_only.Attachments = {StoredAttachment(inline_only, 0, "pic.png", "image/png", "png", true, "<p@x>")};
    Seed([&](store::MailStore& s) {
      ASSERT_TRUE(s.UpsertAccount(testing::QuietAccount("acc")).has_value());
      ASSERT_TRUE(s.UpsertFolders({inbox}).has_value());
      testing::Upsert(s, {msg, inline_only});
    });
    Start();
    ASSERT_TRUE(app->HasStore());
    out = tmp / "out";
    fs::create_directory(out);
  }

  models::MailFolder inbox;
  models::MailMessage msg;
  models::MailMessage inline_only;
  fs::path out;
};

TEST_F(AttachmentOps, CatalogAndPreview) {
  auto catalog = app->GetAttachmentCatalog();
  ASSERT_TRUE(catalog.has_value()) << catalog.error().Text();
  std::vector<std::string> names;
  for (const auto& item : *catalog) names.push_back(item.Filename);
  // Inline images are not in the catalogue.
  EXPECT_EQ(names, (std::vector<std::string>{"../../.bashrc", "a.pdf", "empty.txt"}));

  auto preview = app->GetAttachmentPreview(msg.Attachments[1].ID);
  // Two things can be missing here: the result may hold an error, or it may succeed with a null
  // pointer. Both are ruled out before the record is read.
  ASSERT_TRUE(preview.has_value() && *preview) << (preview ? "null" : preview.error().Text());
  EXPECT_EQ((*preview)->Kind, "image");
  EXPECT_EQ((*preview)->DataURL, "data:image/png;base64," + base64::EncodeStd("\x89PNG-bytes"));

  // The page gets the record; an empty text is left out.
  Dispatcher d(app);
  // The dispatcher takes its arguments as a JSON array, here with the attachment ID as the only
  // element. The empty file still counts as text, but its textContent key is absent rather than an
  // empty string.
  auto json = d.Call("GetAttachmentPreview", "[\"" + msg.Attachments[3].ID + "\"]");
  ASSERT_TRUE(json.has_value()) << json.error().Text();
  EXPECT_NE(json->find("\"kind\":\"text\""), std::string::npos) << *json;
  EXPECT_EQ(json->find("textContent"), std::string::npos) << *json;

  auto unknown = app->GetAttachmentPreview("acc::INBOX::7::att-99");
  ASSERT_FALSE(unknown.has_value());
}

TEST_F(AttachmentOps, SaveOneProposesACleanNameAndWritesTheBytes) {
  const fs::path chosen = out / "chosen.txt";
  // One answer for each of the next three calls: a path, an empty string for a cancelled dialog,
  // and an error. Cancelling is a success with an empty path, while the error reaches the caller
  // with its text unchanged.
  ports.dialogs->save_answers = {chosen.string(), std::string(), Result<std::string>(Fail(Error("portal gone")))};

  auto saved = app->SaveAttachmentToDisk(msg.Attachments[0].ID);
  ASSERT_TRUE(saved.has_value()) << saved.error().Text();
  EXPECT_EQ(*saved, chosen.string());
  EXPECT_EQ(ReadFile(chosen), "export EVIL=1\n");
  EXPECT_EQ(ModeOf(chosen), 0644u);
  ASSERT_EQ(ports.dialogs->save_requests.size(), 1u);
  // Never "../../.bashrc": the dialog would start from a name in another folder.
  EXPECT_EQ(ports.dialogs->save_requests[0], (SaveFileRequest{"保存附件", "_.._.bashrc", {}}));

  auto cancelled = app->SaveAttachmentToDisk(msg.Attachments[2].ID);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(*cancelled, "");
  auto failed = app->SaveAttachmentToDisk(msg.Attachments[2].ID);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(), "portal gone");

  // A chosen existing file is replaced, not appended to.
  WriteFile(chosen, std::string(100, 'x'));
  // The old content is 100 bytes and the new one 8, so a write that did not truncate would leave a
  // tail of x and fail the comparison.
  ports.dialogs->save_answers = {chosen.string()};
  ASSERT_TRUE(app->SaveAttachmentToDisk(msg.Attachments[2].ID).has_value());
  EXPECT_EQ(ReadFile(chosen), "%PDF-new");

  // The parent folder does not exist, so the save has to report a failure rather than a path.
  ports.dialogs->save_answers = {(out / "missing" / "x.pdf").string()};
  EXPECT_FALSE(app->SaveAttachmentToDisk(msg.Attachments[2].ID).has_value());
}

TEST_F(AttachmentOps, SaveAllNeverOverwritesOrFollowsLinks) {
  WriteFile(out / "a.pdf", "old");
  const fs::path target = tmp / "planted-target";
  // A dangling link named like the cleaned first attachment: following it
  // would create planted-target outside the chosen folder.
  fs::create_symlink(target, out / "_.._.bashrc");
  // Two answers for two runs into the same folder; the second run meets the files of the first.
  ports.dialogs->folder_answers = {out.string(), out.string()};

  auto saved = app->SaveAllAttachments(msg.ID);
  ASSERT_TRUE(saved.has_value()) << saved.error().Text();
  // The inline logo is not saved; the empty file is skipped.
  EXPECT_EQ(*saved, 2);
  EXPECT_EQ(ports.dialogs->folder_titles, (std::vector<std::string>{"选择保存全部附件的文件夹"}));
  EXPECT_EQ(ReadFile(out / "a.pdf"), "old");
  EXPECT_EQ(ReadFile(out / "a (2).pdf"), "%PDF-new");
  EXPECT_EQ(ModeOf(out / "a (2).pdf"), 0644u);
  // The link occupies the first name even though its target does not exist. The cleaned name
  // splits into "_.._" and ".bashrc", and the number goes between them.
  EXPECT_EQ(ReadFile(out / "_.._ (2).bashrc"), "export EVIL=1\n");
  // Looks at the target itself, since asking whether the link exists would follow it. The next
  // check makes sure the link was not replaced by a file either.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(out / "_.._.bashrc"));
  EXPECT_FALSE(fs::exists(out / "empty.txt"));
  EXPECT_FALSE(fs::exists(out / "logo.png"));

  // Now a.pdf and "a (2).pdf" are both taken, so the same bytes go to number 3.
  ASSERT_TRUE(app->SaveAllAttachments(msg.ID).has_value());
  EXPECT_EQ(ReadFile(out / "a (3).pdf"), "%PDF-new");
}

TEST_F(AttachmentOps, SaveAllSkipsAFileWithoutAFreeName) {
  WriteFile(out / "a.pdf", "old");
  // Together with a.pdf this fills all 999 candidates: the plain name and the numbers 2 to 999.
  // The PDF is then left out of the count, and the call as a whole still succeeds.
  for (int n = 2; n <= 999; ++n) WriteFile(out / ("a (" + std::to_string(n) + ").pdf"), "old");
  ports.dialogs->folder_answers = {out.string()};
  auto saved = app->SaveAllAttachments(msg.ID);
  ASSERT_TRUE(saved.has_value()) << saved.error().Text();
  EXPECT_EQ(*saved, 1) << "only the .bashrc got a name";
  EXPECT_FALSE(fs::exists(out / "a (1000).pdf"));
  // Goes through every file whose name starts with "a" to show that none was overwritten. The
  // saved "_.._.bashrc" starts with an underscore and is passed over.
  for (const auto& e : fs::directory_iterator(out)) {
    if (e.path().filename().string().starts_with("a")) {
      EXPECT_EQ(ReadFile(e.path()), "old") << e.path();
    }
  }
}

TEST_F(AttachmentOps, SaveAllWithoutFilesOrFolder) {
  auto none = app->SaveAllAttachments(inline_only.ID);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, 0);
  EXPECT_TRUE(ports.dialogs->folder_titles.empty()) << "no dialog for inline images only";

  // A cancelled folder dialog counts as zero files saved, not as an error; a failing dialog is an
  // error.
  ports.dialogs->folder_answers = {std::string(), Result<std::string>(Fail(Error("portal gone")))};
  auto cancelled = app->SaveAllAttachments(msg.ID);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(*cancelled, 0);
  auto failed = app->SaveAllAttachments(msg.ID);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(), "portal gone");

  auto unknown = app->SaveAllAttachments("acc::INBOX::404");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().Text(), "未找到原始邮件");
  // Only the cancelled and the failed call opened a dialog. The unknown message is rejected before
  // the user is asked for a folder.
  EXPECT_EQ(ports.dialogs->folder_titles.size(), 2u);
}

TEST_F(AttachmentOps, ExportWritesAMessageThatReadsBack) {
  const fs::path chosen = out / "q3.eml";
  ports.dialogs->save_answers = {chosen.string(), std::string()};
  auto exported = app->ExportMessageEML(msg.ID);
  ASSERT_TRUE(exported.has_value()) << exported.error().Text();
  EXPECT_EQ(*exported, chosen.string());
  ASSERT_EQ(ports.dialogs->save_requests.size(), 1u);
  // The proposed name comes from the subject: the colon, the slash and the question mark each
  // become an underscore, then ".eml" is added.
  EXPECT_EQ(ports.dialogs->save_requests[0],
            (SaveFileRequest{"导出邮件 (.eml)", "季度报告_ Q3_Q4_.eml", {FileFilter{"Email Message (*.eml)", "*.eml"}}}));
  EXPECT_EQ(ModeOf(chosen), 0644u);

  const std::string eml = ReadFile(chosen);
  auto parsed = protocols::mime::ParseRawMessage("exported::1", eml);
  EXPECT_EQ(parsed.Subject, msg.Subject);
  EXPECT_EQ(parsed.From, msg.From);
  EXPECT_EQ(parsed.HTMLBody, msg.HTMLBody);
  EXPECT_EQ(parsed.TextBody, msg.TextBody);
  // Every attachment with bytes, the inline logo included.
  ASSERT_EQ(parsed.Attachments.size(), 3u);
  // The message keeps the sender's name as it was; cleaning applies to names of files on disk, not
  // to the exported headers.
  EXPECT_EQ(parsed.Attachments[0].Filename, "../../.bashrc");
  // Stored as "<logo@x>" and parsed without the angle brackets, so it matches the cid:logo@x
  // reference in the HTML.
  EXPECT_EQ(parsed.Attachments[1].ContentID, "logo@x");
  EXPECT_TRUE(parsed.Attachments[1].IsInline);
  EXPECT_EQ(parsed.Attachments[2].RawData, "%PDF-new");

  // A second, independent reader guards against a writer and parser that share the same mistake.
  // The comma in "Doe, John" is the hard part: unquoted, it would split the sender into two
  // addresses.
  auto py = corvane::testing::InspectMessageWithPython(eml);
  ASSERT_TRUE(py.has_value()) << py.error().Text();
  EXPECT_EQ((*py)["addresses"]["From"], Json::parse(R"([["Doe, John", "john@example.org"]])"));
  EXPECT_EQ((*py)["tree"]["type"], "multipart/mixed");

  auto cancelled = app->ExportMessageEML(msg.ID);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(*cancelled, "");

  auto unknown = app->ExportMessageEML("acc::INBOX::404");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().Text(), "未找到原始邮件");
}

}  // namespace
}  // namespace corvane::app
