// The names this platform's updates go by: the feed member that carries its
// release, the portable archive, the programs inside it and the staging
// folder's entries.
#pragma once

namespace corvane::services {

// The feed's member for this operating system and processor (the document
// also carries "windows", which is read for its form but not used here).
#if defined(__x86_64__)
inline constexpr const char* kFeedPlatformMember = "linux-x64";
inline constexpr const char* kPortableArchiveFormat = "Corvane-%s-linux-x64.zip";
#elif defined(__aarch64__)
inline constexpr const char* kFeedPlatformMember = "linux-arm64";
inline constexpr const char* kPortableArchiveFormat = "Corvane-%s-linux-arm64.zip";
#else
// No release is published for other processors; the feed never names this.
inline constexpr const char* kFeedPlatformMember = "linux-other";
inline constexpr const char* kPortableArchiveFormat = "Corvane-%s-linux-other.zip";
#endif

// The two programs of a portable copy, as the archive and the install folder
// name them (the archive's names are matched ignoring letter case).
inline constexpr const char* kMainProgramName = "corvane";
inline constexpr const char* kMCPProgramName = "corvane-mcp";

// Inside the user's cache folder.
inline constexpr const char* kStagingFolderName = "Corvane-Updates";
// The unpacked portable copy, inside the staging folder.
inline constexpr const char* kPortableFolderFormat = "portable-%s";

}  // namespace corvane::services
