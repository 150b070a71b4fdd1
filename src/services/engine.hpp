#pragma once
// Where the video engine (the HyperFrames command-line tool, installed with npm) lives.
#include <filesystem>
#include <string>

#include "services/proc.hpp"

namespace zt {

// The data folder's "engine".
inline std::filesystem::path engine_dir(const std::filesystem::path& data_dir) { return data_dir / "engine"; }
// The folder npm puts the engine's commands in: engine/node_modules/.bin.
inline std::filesystem::path engine_bin_dir(const std::filesystem::path& engine) {
  return engine / "node_modules" / ".bin";
}
// PATH for engine processes: the engine's command folder, then the augmented PATH.
inline std::string engine_path_env(const std::filesystem::path& engine) {
  return engine_bin_dir(engine).string() + ":" + augmented_path();
}

}  // namespace zt
