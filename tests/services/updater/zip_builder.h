// Writes small zip archives for the updater's tests, entries in the given
// order and under exactly the given names (libzip stores them unchecked, as
// a hostile archive would carry them).
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

inline void WriteZip(const std::string& path, const ZipEntries& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr) << "zip_open " << path << ": " << err;
  for (const auto& [name, data] : entries) {
    // libzip copies nothing until zip_close: the strings must stay alive.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_NE(src, nullptr);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name << ": " << zip_strerror(z);
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

}  // namespace corvane::testing
