#pragma once
// The last known dependency status, kept in the data folder after every full check, so that a
// returning user's page can show the screen it leads to while a new check runs (the check takes
// seconds: npm and the engine's browser check each start Node.js).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "render/deps.hpp"
#include "util/json.hpp"

namespace zt {

// The file in the data folder.
inline constexpr std::string_view kDepsStatusFile = "deps-status.json";

// What a status was probed from: the installed engine's version and the one the app expects,
// and for each probed program (the five version probes and the engine's entry script) the
// file it resolves to with its modification and change times, size and inode, or null when
// there is none. npm unpacks every package with one fixed modification time, so an agent
// updated through npm keeps its path and that time: the other fields tell the files apart.
// Nothing when a program is a version manager's shim (Volta's, asdf's, mise's and the like):
// the shim picks the version as it runs, from settings no file of the key reflects, so such a
// status is never taken from memory.
std::optional<ojson> deps_key(const std::filesystem::path& engine, const std::string& augmented);

// Stores `status` under `key`, making the data folder (owner-only) when the start-up has not
// made it yet. A failed write is no fault: the next check writes again.
void remember_deps(const std::filesystem::path& data_dir, const ojson& key, const DepsStatus& status);

// The stored status when it was stored under `key`; nothing when the file is missing, cannot
// be read, is not exactly what remember_deps writes, or was stored under another key.
std::optional<DepsStatus> last_known_deps(const std::filesystem::path& data_dir, const ojson& key);
// The same against the key of the computer as it is now; nothing when it has none (a shim).
std::optional<DepsStatus> last_known_deps(const std::filesystem::path& data_dir);

// A full check of the data folder's engine and the programs, remembered. The key is taken
// before the probes, so a program that changes while they run leaves a key that no longer
// matches rather than a stale status under a current key.
DepsStatus check_and_remember_deps(const std::filesystem::path& data_dir, const ProbeOptions& options = {});
// The same on a thread of its own, which nobody has to wait for.
PendingDeps start_check_and_remember_deps(const std::filesystem::path& data_dir, const ProbeOptions& options = {});

}  // namespace zt
