// The attachment operations and the ".eml" export: everything here reads the
// store and writes files only where the user pointed a dialog.
#include <utility>

#include "app/app.h"
#include "app/attachment_preview.h"
#include "app/eml_export.h"
#include "app/file_names.h"
#include "app/message_body.h"
#include "os/paths.h"
#include "os/user_files.h"

namespace corvane::app {
namespace {

constexpr mode_t kSavedFileMode = 0644;
constexpr const char* kAttachmentFallbackName = "attachment.bin";
// " (2)" to " (999)": the candidates after the name itself.
constexpr int kLastNumberedCandidate = 999;

// Writes bytes as a new file named name in folder, or, when that name is
// taken, as the first free "<base> (N)<extension>". Each candidate is created
// exclusively and without following links, so nothing that is there (a file,
// a planted link, a dangling one) is ever opened or replaced. False when no
// candidate was free or the file could not be written (a partial file is
// removed).
bool SaveAsNewFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  const NameParts parts = SplitExtension(name);
  for (int n = 1; n <= kLastNumberedCandidate; ++n) {
    const std::string path = os::JoinPath(folder, n == 1 ? name : NumberedName(parts, n));
    auto fd = os::CreateNewFile(path, kSavedFileMode);
    if (!fd) {
      if (fd.error().Is(os::ErrExist())) continue;
      return false;
    }
    Status written = os::WriteAll(fd->get(), bytes, path);
    if (written) written = fd->Close(path);
    if (!written) {
      *fd = os::UniqueFd();
      (void)os::RemoveIfExists(path);
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace

Result<std::vector<models::AttachmentCatalogItem>> App::GetAttachmentCatalog() {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  return store->FetchAttachmentCatalog();
}

Result<std::optional<models::AttachmentPreviewResult>> App::GetAttachmentPreview(const std::string& attachment_id) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  auto att = store->FetchAttachmentBytes(attachment_id);
  if (!att) return Fail(att.error());
  return std::optional<models::AttachmentPreviewResult>(ClassifyPreview(*att));
}

Result<std::string> App::SaveAttachmentToDisk(const std::string& attachment_id) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  auto att = store->FetchAttachmentBytes(attachment_id);
  if (!att) return Fail(att.error());
  // The stored name comes from the mail: the dialog proposes only its
  // cleaned form, never one that names another folder.
  auto path = ports_.dialogs->SaveFile(
      SaveFileRequest{"保存附件", sanitizeFilename(att->Filename, kAttachmentFallbackName), {}});
  if (!path) return Fail(path.error());
  if (path->empty()) return std::string();
  if (Status written = os::ReplaceFile(*path, att->RawData, kSavedFileMode); !written) return Fail(written.error());
  return *path;
}

Result<int64_t> App::SaveAllAttachments(const std::string& message_id) {
  Attached at = current();
  if (!at.store) return Fail(ErrStoreNotOpen());
  auto loaded = FetchWithBody(*at.store, at.engine.get(), message_id, options_.timings.body_fetch_limit);
  if (!loaded) return Fail(loaded.error());
  const models::MailMessage& m = *loaded;

  std::vector<const models::MailAttachment*> files;
  for (const auto& a : m.Attachments) {
    if (!a.IsInline) files.push_back(&a);
  }
  if (files.empty()) return int64_t{0};

  auto folder = ports_.dialogs->ChooseFolder("选择保存全部附件的文件夹");
  if (!folder) return Fail(folder.error());
  if (folder->empty()) return int64_t{0};

  int64_t saved = 0;
  for (const models::MailAttachment* a : files) {
    auto bytes = at.store->FetchAttachmentBytes(a->ID);
    if (!bytes || bytes->RawData.empty()) continue;
    if (SaveAsNewFile(*folder, sanitizeFilename(a->Filename, kAttachmentFallbackName), bytes->RawData)) ++saved;
  }
  return saved;
}

Result<std::string> App::ExportMessageEML(const std::string& message_id) {
  Attached at = current();
  if (!at.store) return Fail(ErrStoreNotOpen());
  auto loaded = FetchWithBody(*at.store, at.engine.get(), message_id, options_.timings.body_fetch_limit);
  if (!loaded) return Fail(loaded.error());
  const models::MailMessage& m = *loaded;

  auto path = ports_.dialogs->SaveFile(SaveFileRequest{"导出邮件 (.eml)", sanitizeFilename(m.Subject, "email") + ".eml",
                                                       {FileFilter{"Email Message (*.eml)", "*.eml"}}});
  if (!path) return Fail(path.error());
  if (path->empty()) return std::string();

  std::vector<models::MailAttachment> attachments;
  for (const auto& a : m.Attachments) {
    auto bytes = at.store->FetchAttachmentBytes(a.ID);
    if (bytes && !bytes->RawData.empty()) attachments.push_back(std::move(*bytes));
  }
  const std::string eml = BuildEML(m, attachments, NewEMLBoundaries());
  if (Status written = os::ReplaceFile(*path, eml, kSavedFileMode); !written) return Fail(written.error());
  return *path;
}

}  // namespace corvane::app
