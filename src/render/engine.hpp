#pragma once
// Where the video engine (the HyperFrames command-line tool, installed with npm) lives, which
// version the app installs, and how every engine process is started.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/proc.hpp"

namespace zt {

// The one engine release the app installs and calls ready. It must be a published release:
// the installation asks npm for exactly this version.
inline constexpr std::string_view ENGINE_VERSION = "0.9.84";

// The data folder's "engine".
std::filesystem::path engine_dir(const std::filesystem::path& data_dir);
// The folder npm puts the engine's commands in: engine/node_modules/.bin.
std::filesystem::path engine_bin_dir(const std::filesystem::path& engine);
// The tool's entry script: engine/node_modules/hyperframes/bin/hyperframes.mjs.
std::filesystem::path engine_script(const std::filesystem::path& engine);
// The installed version ("installed" means a value, even the empty text), or nothing when the
// package manifest is missing, unreadable, not UTF-8, not JSON, has no string "version", or
// the entry script is not a regular file.
std::optional<std::string> engine_version(const std::filesystem::path& engine);
// PATH for engine processes: the engine's command folder, then the augmented PATH.
std::string engine_path_env(const std::filesystem::path& engine);
std::string engine_path_env(const std::filesystem::path& engine, const std::string& augmented);
// Node.js running the entry script with `args`, with the engine's PATH and the variables that
// keep the tool quiet and offline-friendly. Working folder and streams are the caller's.
ProcCommand engine_command(const std::filesystem::path& engine, const std::vector<std::string>& args);

// How a render runs the engine on `cores` processors: its capture workers (each a browser of
// its own) and the environment that sets its capture mode and time budgets.
struct EngineTuning {
  int workers = 1;
  std::map<std::string, std::string> env;
};
EngineTuning engine_tuning(unsigned cores);
// The processors this process may run on (its affinity, not the machine's count); at least 1.
unsigned usable_cores();

// The first line of a probe's output, trimmed; nothing when absent or blank.
std::optional<std::string> first_line(const std::optional<std::string>& output);

// A path as text for the page, a message or a child's argument list (invalid UTF-8 replaced).
std::string path_display_text(const std::filesystem::path& path);

}  // namespace zt
