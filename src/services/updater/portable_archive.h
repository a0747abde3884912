// Unpacking a portable update package: the two programs and nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"

namespace corvane::services {

// Caps on what one package may unpack to. The programs are tens of
// megabytes; the caps only stop an archive built to fill the disk.
struct ExtractLimits {
  uint64_t max_entry_bytes = uint64_t{256} << 20;  // 256 MiB per program
  uint64_t max_total_bytes = uint64_t{512} << 20;  // 512 MiB for all entries written
};

// Opens the zip at zip_path and makes folder private, then walks the entries
// in the archive's order. An entry counts by its base name alone (after the
// last "/" or "\"), so no name can reach outside folder; base names equal to
// "corvane" or "corvane-mcp" ignoring letter case are written into folder
// under those lower-case names (mode 0755, created afresh without following
// links), a later copy of the same name replacing the earlier one. Other
// entries are skipped. An entry larger than the per-entry cap, or output
// beyond the total cap, ends the extraction with an error naming the cap
// (counted while reading, whatever sizes the archive declares).
// Without a main program among them: "更新压缩包中未找到 corvane".
Status ExtractPortableBinaries(const std::string& zip_path, const std::string& folder,
                               const ExtractLimits& limits = {});

}  // namespace corvane::services
