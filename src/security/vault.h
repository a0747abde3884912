// The credential vault: account passwords and OAuth token bundles, kept out
// of the database in an encrypted file of the data directory.
//
// "vault.enc" holds a 12-byte nonce and the AES-256-GCM sealed JSON object of
// all entries ("pw::<account>" -> password, "oauth::<account>" -> token
// bundle JSON). "vault.key" holds the 32-byte key, sealed with the per-user
// data protection; two plain forms of older installations are still read and
// then rewritten protected.
//
// Both programs open their own Vault over the same directory. Every write
// takes the directory's vault lock, reads the file again and applies only
// its own change, so a password saved by one program and a token refreshed
// by the other are both kept. Reads pick up the other program's writes as
// soon as the file has changed.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "models/records.h"

namespace corvane::security {

class Vault {
 public:
  ~Vault();
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  // Stores the password (as typed) and writes the vault file. The entry is
  // kept in memory also when the write fails, and every later save writes it
  // until one succeeds.
  Status SavePassword(const std::string& account_id, const std::string& password);
  // The stored password; an empty stored password is found.
  std::optional<std::string> GetPassword(const std::string& account_id);

  Status SaveOAuthTokens(const std::string& account_id, const models::OAuthTokenBundle& bundle);
  // Nothing for a missing entry, an empty one or one that is not a bundle.
  std::optional<models::OAuthTokenBundle> GetOAuthTokens(const std::string& account_id);

  // Removes both entries of the account (missing ones are no error) and
  // always writes the vault file.
  Status DeleteAccountSecrets(const std::string& account_id);

  const std::string& Dir() const { return dir_; }

 private:
  friend Result<std::unique_ptr<Vault>> NewVault(const std::string& dir);
  using Secrets = std::map<std::string, std::string>;
  // One operation's edit: entries to set, then names to remove.
  struct Change {
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> remove;
  };
  // What identifies one version of "vault.enc" on disk.
  struct FileVersion {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtime_ns = 0;
    bool operator==(const FileVersion&) const = default;
  };
  enum class Content { kMissing, kUsable, kUnusable };
  struct VaultFile {
    Content content = Content::kMissing;
    Secrets secrets;
    std::optional<FileVersion> version;
  };
  static std::optional<FileVersion> VersionOf(const std::string& path);

  explicit Vault(std::string dir) : dir_(std::move(dir)) {}

  std::string KeyPath() const;
  std::string VaultPath() const;
  // The caller holds the directory's vault lock.
  Status LoadOrCreateKey();
  Status LoadVault();
  Result<VaultFile> ReadVaultFile() const;
  // Applies change to the entries and writes the file; the caller holds mu_.
  Status PersistLocked(const Change& change);
  // Re-reads "vault.enc" when another writer replaced it, keeping the changes
  // not yet written; the caller holds mu_.
  void RefreshLocked();
  // Applies the changes not yet written to secrets.
  void ApplyPending(Secrets& secrets) const;
  std::optional<std::string> LookupLocked(const std::string& name);

  std::mutex mu_;
  std::string dir_;
  std::string key_;
  std::string key_file_;  // the key file's content that key_ came from
  Secrets secrets_;
  std::optional<FileVersion> seen_;  // the "vault.enc" that secrets_ reflects
  // This vault's changes since its last successful write, in the order made:
  // a value to set, or nullopt to remove. A save that failed leaves its
  // change here, and the next save writes it over what the file then holds.
  std::vector<std::pair<std::string, std::optional<std::string>>> pending_;
};

// Opens the vault of a data directory, creating the directory (0700) and a
// new key when there is no key file. A key or vault file that cannot be
// read is an error; one whose content is unusable is set aside (renamed
// with a time stamp) and replaced, so no secret is destroyed by a fault.
Result<std::unique_ptr<Vault>> NewVault(const std::string& dir);

}  // namespace corvane::security
