// Properties of opening the credential vault over damaged files, whatever
// they hold; shared by the fuzz target and the test that replays its corpus.
//
// The first byte of the input picks what is damaged, the rest is the damage:
//   0: the sealed JSON text itself (sealed under the right key), so the
//      reader of the entries sees any document;
//   1: a good "vault.enc", cut to the length of the rest and XORed with it;
//   2: the content of "vault.key", beside a "vault.enc" sealed under a known
//      key.
// Opening never fails and never crashes. A secret that is found is exactly
// the one that was stored; otherwise none is, and the unusable file was set
// aside with its bytes intact rather than overwritten. A password saved then
// reads back, also after opening the directory again.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/aes_gcm.h"
#include "common/base64.h"
#include "common/json.h"
#include "os/data_protection.h"
#include "require.h"
#include "scratch_dir.h"
#include "security/vault.h"

namespace corvane::fuzz {

namespace vault_checks {

namespace fs = std::filesystem;

const std::string kKey(32, '\x5a');
constexpr std::string_view kGoodPlain = R"({"pw::a":"secret-a","pw::b":"secret-b"})";

// The run's folder, with the per-user protection key inside it (never the
// user's own).
inline const fs::path& Root() {
  static const fs::path root = [] {
    ::setenv(os::kTestProtectionKeyDirVar, (ScratchDir() / "user-key").c_str(), 1);
    return ScratchDir();
  }();
  return root;
}

inline void Write(const fs::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(f.good());
}

inline std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The files set aside in dir, by their contents.
inline std::vector<std::string> SetAside(const fs::path& dir, std::string_view stem) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(std::string(stem) + ".unusable-")) out.push_back(Read(e.path()));
  }
  return out;
}

// The entries that the plain text holds for the vault, or nullopt when it is
// not an object of texts.
inline std::optional<Json> Entries(std::string_view plain) {
  Result<Json> doc = ParseJson(plain);
  if (!doc || !doc->is_object()) return std::nullopt;
  for (const auto& [name, value] : doc->items()) {
    if (!value.is_string()) return std::nullopt;
  }
  return *doc;
}

inline std::optional<std::string> Member(const std::optional<Json>& doc, const std::string& name) {
  if (!doc) return std::nullopt;
  auto it = doc->find(name);
  if (it == doc->end()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace vault_checks

inline void CheckVaultFiles(std::string_view data) {
  using namespace vault_checks;
  if (data.empty()) return;
  const char mode = data[0];
  data.remove_prefix(1);
  const fs::path dir = Root() / "data";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  Write(dir / "vault.key", base64::EncodeStd(kKey));

  // What each entry must read as (nullopt: no secret at all), and the bytes
  // of the file that must be found set aside, if any.
  std::optional<Json> entries;
  std::optional<std::string> aside_enc, aside_key;
  switch (mode % 3) {
    case 0: {
      auto sealed = aesgcm::Seal(kKey, data);
      Require(sealed.has_value());
      Write(dir / "vault.enc", *sealed);
      entries = Entries(data);
      if (!entries) aside_enc = *sealed;
      break;
    }
    case 1: {
      auto sealed = aesgcm::Seal(kKey, kGoodPlain);
      Require(sealed.has_value());
      std::string damaged = sealed->substr(0, std::min(sealed->size(), data.size()));
      for (size_t i = 0; i < damaged.size(); ++i) damaged[i] = static_cast<char>(damaged[i] ^ data[i]);
      Write(dir / "vault.enc", damaged);
      if (damaged == *sealed) entries = Entries(kGoodPlain);
      else aside_enc = damaged;
      break;
    }
    case 2: {
      auto sealed = aesgcm::Seal(kKey, kGoodPlain);
      Require(sealed.has_value());
      Write(dir / "vault.enc", *sealed);
      Write(dir / "vault.key", data);
      break;
    }
  }

  auto vault = security::NewVault(dir.string());
  Require(vault.has_value());
  std::optional<std::string> a = (*vault)->GetPassword("a");
  std::optional<std::string> b = (*vault)->GetPassword("b");
  std::optional<std::string> c = (*vault)->GetPassword("c");
  if (mode % 3 == 2) {
    // Whatever key the file gave, a secret found is the one stored, and
    // then all of them are.
    const bool opened = a.has_value();
    Require(!opened || (a == "secret-a" && b == "secret-b"));
    Require(opened || (!b && SetAside(dir, "vault.enc").size() == 1));
    Require(!c);
    // A key file that gave no key is kept as it was.
    std::vector<std::string> keys = SetAside(dir, "vault.key");
    Require(keys.empty() || keys == std::vector<std::string>{std::string(data)});
  } else {
    Require(a == Member(entries, "pw::a"));
    Require(b == Member(entries, "pw::b"));
    Require(c == Member(entries, "pw::c"));
    if (aside_enc) Require(SetAside(dir, "vault.enc") == std::vector<std::string>{*aside_enc});
    else Require(SetAside(dir, "vault.enc").empty());
  }
  // OAuth entries that are not bundles read as none.
  (void)(*vault)->GetOAuthTokens("a");

  Require((*vault)->SavePassword("c", "saved-c").has_value());
  Require((*vault)->GetPassword("c") == "saved-c");
  vault->reset();
  auto again = security::NewVault(dir.string());
  Require(again.has_value());
  Require((*again)->GetPassword("c") == "saved-c");
  Require((*again)->GetPassword("a") == a);
}

}  // namespace corvane::fuzz
