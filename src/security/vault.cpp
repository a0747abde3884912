#include "security/vault.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include "common/aes_gcm.h"
#include "common/base64.h"
#include "common/json.h"
#include "common/random.h"
#include "models/json.h"
#include "os/data_protection.h"
#include "os/files.h"
#include "os/paths.h"
#include "security/data_files.h"

namespace corvane::security {

namespace {

// Far above any real vault (a few hundred accounts), far below a memory
// problem; a larger file is not one this program wrote.
constexpr size_t kMaxVaultBytes = 16 * 1024 * 1024;
constexpr size_t kMaxKeyFileBytes = 64 * 1024;

std::string PasswordEntry(const std::string& id) { return "pw::" + id; }
std::string OAuthEntry(const std::string& id) { return "oauth::" + id; }

void Wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

void Wipe(std::map<std::string, std::string>& secrets) {
  for (auto& [name, value] : secrets) Wipe(value);
  secrets.clear();
}

// The key in one of the key file's three forms, nothing when the content is
// unusable, or an error when the per-user protection could not be asked.
struct KeyForm {
  std::string key;
  bool plain = false;
};
Result<std::optional<KeyForm>> DecodeKeyFile(const std::string& content) {
  // Older plain form A: Base64 of the 32 bytes (line breaks ignored).
  if (content.size() >= aesgcm::kKeyBytes) {
    if (auto raw = base64::DecodeStd(content); raw && raw->size() == aesgcm::kKeyBytes) {
      return KeyForm{std::move(*raw), true};
    }
  }
  // Older plain form B: the 32 bytes themselves.
  if (content.size() == aesgcm::kKeyBytes) return KeyForm{content, true};
  // Protected form.
  auto blob = base64::DecodeStd(content);
  if (!blob) return std::nullopt;
  auto key = os::UnprotectForUser(*blob);
  if (!key) {
    if (key.error().Is(os::ErrNotProtectedForUser())) return std::nullopt;
    return std::unexpected(key.error());
  }
  if (key->size() != aesgcm::kKeyBytes) return std::nullopt;
  return KeyForm{std::move(*key), false};
}

Result<std::string> ProtectedKeyFile(const std::string& key) {
  auto blob = os::ProtectForUser(key);
  if (!blob) return std::unexpected(blob.error());
  return base64::EncodeStd(*blob);
}

}  // namespace

Vault::~Vault() {
  Wipe(key_);
  Wipe(secrets_);
  for (auto& [name, value] : pending_) {
    if (value) Wipe(*value);
  }
}

std::optional<Vault::FileVersion> Vault::VersionOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileVersion{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

std::string Vault::KeyPath() const { return os::JoinPath(dir_, kVaultKeyFile); }
std::string Vault::VaultPath() const { return os::JoinPath(dir_, kVaultFile); }

Status Vault::LoadOrCreateKey() {
  const std::string path = KeyPath();
  auto content = os::ReadWholeFile(path, kMaxKeyFileBytes);
  if (!content && !content.error().Is(os::ErrNotExist()) && !content.error().Is(os::ErrFileTooLarge())) {
    return std::unexpected(content.error());
  }
  if (content) {
    // An error here (the per-user key missing or unreadable) is returned as
    // it is: the key file may open again once that is mended, so neither it
    // nor the vault file is set aside and no new key is made.
    auto form = DecodeKeyFile(*content);
    if (!form) return Fail(form.error(), "vault key " + path);
    if (*form) {
      Wipe(key_);
      key_ = std::move((*form)->key);
      key_file_ = std::move(*content);
      if ((*form)->plain) {
        // Rewrite protected; on failure the plain file stays and is read
        // again next time.
        if (auto text = ProtectedKeyFile(key_); text && os::WriteFileAtomic(path, *text, 0600)) {
          key_file_ = std::move(*text);
        }
      }
      return Ok();
    }
  }
  if (content || content.error().Is(os::ErrFileTooLarge())) {
    // Damaged, or protected for another user or computer: keep it, since it
    // may still open elsewhere, and start over. The old "vault.enc" no longer
    // opens under the new key and is set aside in turn.
    if (auto aside = os::SetAside(path); !aside) return std::unexpected(aside.error());
  }
  std::string key = RandomBytes(aesgcm::kKeyBytes);
  auto text = ProtectedKeyFile(key);
  if (!text) return std::unexpected(text.error());
  if (auto st = os::WriteFileAtomic(path, *text, 0600); !st) return std::unexpected(st.error());
  Wipe(key_);
  key_ = std::move(key);
  key_file_ = std::move(*text);
  return Ok();
}

Result<Vault::VaultFile> Vault::ReadVaultFile() const {
  const std::string path = VaultPath();
  VaultFile file;
  // Taken before the read: a file replaced in between is then read again at
  // the next look-up, instead of its newer version being marked as seen
  // with the older content.
  file.version = VersionOf(path);
  auto data = os::ReadWholeFile(path, kMaxVaultBytes);
  if (!data) {
    if (data.error().Is(os::ErrNotExist())) return file;
    if (!data.error().Is(os::ErrFileTooLarge())) return std::unexpected(data.error());
    file.content = Content::kUnusable;
    return file;
  }
  file.content = Content::kUnusable;
  // Shorter than a nonce, sealed under another key or damaged: unusable.
  auto plain = aesgcm::Open(key_, *data);
  if (!plain) return file;
  auto doc = ParseJson(*plain);
  Wipe(*plain);
  if (!doc || !doc->is_object()) return file;
  for (auto& [name, value] : doc->items()) {
    if (!value.is_string()) {
      Wipe(file.secrets);
      return file;
    }
    file.secrets.emplace(name, value.get_ref<std::string&>());
    Wipe(value.get_ref<std::string&>());
  }
  file.content = Content::kUsable;
  return file;
}

Status Vault::LoadVault() {
  auto file = ReadVaultFile();
  if (!file) return std::unexpected(file.error());
  switch (file->content) {
    case Content::kMissing:
      break;
    case Content::kUsable:
      secrets_ = std::move(file->secrets);
      seen_ = file->version;
      break;
    case Content::kUnusable:
      // Kept for the user instead of being overwritten by the next save.
      if (auto aside = os::SetAside(VaultPath()); !aside) return std::unexpected(aside.error());
      break;
  }
  return Ok();
}

void Vault::RefreshLocked() {
  auto now = VersionOf(VaultPath());
  if (!now || now == seen_) return;
  // Renames replace the file in one step, so this read needs no lock.
  auto file = ReadVaultFile();
  if (file && file->content == Content::kUsable) {
    ApplyPending(file->secrets);
    Wipe(secrets_);
    secrets_ = std::move(file->secrets);
    seen_ = file->version;
  }
}

void Vault::ApplyPending(Secrets& secrets) const {
  for (const auto& [name, value] : pending_) {
    if (value) secrets[name] = *value;
    else secrets.erase(name);
  }
}

Status Vault::PersistLocked(const Change& change) {
  for (const auto& [name, value] : change.set) pending_.emplace_back(name, value);
  for (const auto& name : change.remove) pending_.emplace_back(name, std::nullopt);
  ApplyPending(secrets_);

  auto lock = LockVaultFiles(dir_);
  if (!lock) return std::unexpected(lock.error());
  // The other program may have replaced the key (after finding it unusable);
  // a file sealed under its key must not be overwritten under the old one.
  auto key_now = os::ReadWholeFile(KeyPath(), kMaxKeyFileBytes);
  if (!key_now || *key_now != key_file_) {
    if (auto st = LoadOrCreateKey(); !st) return st;
  }
  auto file = ReadVaultFile();
  if (!file) return std::unexpected(file.error());
  seen_ = file->version;
  Secrets next;
  switch (file->content) {
    case Content::kUsable:
      // What the other program wrote, with every change of ours not yet
      // written (this one and those of earlier saves that failed).
      next = std::move(file->secrets);
      ApplyPending(next);
      break;
    case Content::kMissing:
      next = secrets_;
      break;
    case Content::kUnusable:
      if (auto aside = os::SetAside(VaultPath()); !aside) return std::unexpected(aside.error());
      next = secrets_;
      break;
  }
  Wipe(secrets_);
  secrets_ = std::move(next);

  JsonWriter w;
  w.BeginObject();
  for (const auto& [name, value] : secrets_) w.Member(name, value);
  w.EndObject();
  std::string plain = w.Take();
  auto sealed = aesgcm::Seal(key_, plain);
  Wipe(plain);
  if (!sealed) return std::unexpected(sealed.error());
  if (auto st = os::WriteFileAtomic(VaultPath(), *sealed, 0600); !st) return std::unexpected(st.error());
  seen_ = VersionOf(VaultPath());
  for (auto& [name, value] : pending_) {
    if (value) Wipe(*value);
  }
  pending_.clear();
  return Ok();
}

std::optional<std::string> Vault::LookupLocked(const std::string& name) {
  RefreshLocked();
  auto it = secrets_.find(name);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

Status Vault::SavePassword(const std::string& account_id, const std::string& password) {
  std::lock_guard lock(mu_);
  return PersistLocked(Change{{{PasswordEntry(account_id), password}}, {}});
}

std::optional<std::string> Vault::GetPassword(const std::string& account_id) {
  std::lock_guard lock(mu_);
  return LookupLocked(PasswordEntry(account_id));
}

Status Vault::SaveOAuthTokens(const std::string& account_id, const models::OAuthTokenBundle& bundle) {
  std::string json = models::ToJson(bundle);
  std::lock_guard lock(mu_);
  Status st = PersistLocked(Change{{{OAuthEntry(account_id), json}}, {}});
  Wipe(json);
  return st;
}

std::optional<models::OAuthTokenBundle> Vault::GetOAuthTokens(const std::string& account_id) {
  std::optional<std::string> json;
  {
    std::lock_guard lock(mu_);
    json = LookupLocked(OAuthEntry(account_id));
  }
  if (!json || json->empty()) return std::nullopt;
  auto bundle = models::ParseRecord<models::OAuthTokenBundle>(*json, models::OAuthTokenBundleFromJson);
  Wipe(*json);
  if (!bundle) return std::nullopt;
  return std::move(*bundle);
}

Status Vault::DeleteAccountSecrets(const std::string& account_id) {
  std::lock_guard lock(mu_);
  return PersistLocked(Change{{}, {PasswordEntry(account_id), OAuthEntry(account_id)}});
}

Result<std::unique_ptr<Vault>> NewVault(const std::string& dir) {
  if (auto st = os::MakeDirs(dir); !st) return std::unexpected(st.error());
  std::unique_ptr<Vault> vault(new Vault(dir));
  auto lock = LockVaultFiles(dir);
  if (!lock) return std::unexpected(lock.error());
  // Both programs open their vault when they open a data directory.
  RemoveLeftoverTempFiles(dir);
  if (auto st = vault->LoadOrCreateKey(); !st) return std::unexpected(st.error());
  if (auto st = vault->LoadVault(); !st) return std::unexpected(st.error());
  return vault;
}

}  // namespace corvane::security
