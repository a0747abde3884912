/*
 * Unpacks the programs of an update archive with libzip. ExtractPortableBinaries opens the
 * archive, prepares the target folder, then streams each matching entry through a fixed buffer
 * into its file while counting bytes. The archive must open before the folder is touched. The
 * caller should use the folder only after an Ok status, since a program finished before a later
 * error stays on disk.
 */
#include "services/updater/portable_archive.h"

#include <unistd.h>
#include <zip.h>

#include <memory>
#include <string_view>

#include "common/utf8.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/private_files.h"
#include "services/updater/platform_names.h"

namespace corvane::services {

namespace {

namespace fs = corvane::os;

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Cuts after the last separator of either kind, so "bin\corvane" gives "corvane". A directory
// entry such as "bin/" gives an empty name, which matches no program and is skipped.
std::string_view EntryBaseName(std::string_view name) {
  size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// The name a program is written under, or nullptr for an entry to skip.
const char* ProgramName(std::string_view base) {
  if (EqualFoldASCII(base, kMainProgramName)) return kMainProgramName;
  if (EqualFoldASCII(base, kMCPProgramName)) return kMCPProgramName;
  return nullptr;
}

Error ZipError(std::string_view step, zip_error_t* err) {
  return Error(std::string(step) + ": " + zip_error_strerror(err));
}

std::string Bytes(uint64_t n) { return std::to_string(n) + " 字节"; }

}  // namespace

Status ExtractPortableBinaries(const std::string& zip_path, const std::string& folder, const ExtractLimits& limits) {
  Result<fs::UniqueFd> fd = fs::OpenRegularNoFollow(zip_path);
  if (!fd) return std::unexpected(fd.error());
  int zerr = 0;
  // ZIP_CHECKCONS makes libzip run extra consistency checks and refuse an archive that fails them.
  // On failure fd still owns the descriptor; it is released only after success.
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_fdopen(fd->get(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, zerr);
    // The message is copied out before zip_error_fini frees what e holds.
    Error out = ZipError("open " + zip_path, &e);
    zip_error_fini(&e);
    return std::unexpected(out);
  }
  (void)fd->Release();  // the archive owns the descriptor now
  if (Status st = fs::EnsurePrivateDir(folder); !st) return st;

  uint64_t total = 0;
  bool main_written = false;
  zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (raw == nullptr) return std::unexpected(ZipError("read " + zip_path, zip_get_error(archive.get())));
    std::string_view entry_name = raw;
    const char* name = ProgramName(EntryBaseName(entry_name));
    if (name == nullptr) continue;

    std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!in) return std::unexpected(ZipError("open " + std::string(entry_name), zip_get_error(archive.get())));
    std::string target = fs::JoinPath(folder, name);
    Result<fs::UniqueFd> out = fs::CreateFileExclusive(target, 0755);
    if (!out) return std::unexpected(out.error());
    // A program cut short must not stay behind looking like one.
    struct RemoveUnlessDone {
      const std::string& path;
      bool done = false;
      ~RemoveUnlessDone() {
        if (!done) ::unlink(path.c_str());
      }
    } cleanup{target};

    uint64_t written = 0;
    char buf[65536];
    for (;;) {
      zip_int64_t n = zip_fread(in.get(), buf, sizeof buf);
      if (n < 0) return std::unexpected(ZipError("read " + std::string(entry_name), zip_file_get_error(in.get())));
      if (n == 0) break;
      uint64_t got = static_cast<uint64_t>(n);
      // Both counters stay at or below their caps, so these unsigned subtractions cannot wrap.
      // With a cap of 100000, a first read of 65536 leaves 34464, and a second full read is
      // refused before any of it is written.
      if (got > limits.max_entry_bytes - written) {
        return Fail("更新压缩包中的 " + std::string(entry_name) + " 超过单个文件上限 " + Bytes(limits.max_entry_bytes));
      }
      if (got > limits.max_total_bytes - total) {
        return Fail("更新压缩包解压内容超过总量上限 " + Bytes(limits.max_total_bytes));
      }
      written += got;
      total += got;
      if (Status st = fs::WriteAll(out->get(), std::string_view(buf, static_cast<size_t>(n)), target); !st) return st;
    }
    // Closing can still report an error, so the file counts as done only afterwards; until then
    // cleanup removes it.
    if (Status st = out->Close(target); !st) return st;
    cleanup.done = true;
    // Compares pointers, not text: ProgramName hands back this very constant.
    if (name == kMainProgramName) main_written = true;
  }
  if (!main_written) return Fail(std::string("更新压缩包中未找到 ") + kMainProgramName);
  return Ok();
}

}  // namespace corvane::services
