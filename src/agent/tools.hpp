#pragma once
// The two command-line tools the agent may run (narration and sound effects), written with
// their launchers into the data folder's "tools" folder before every chat turn.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace zt {

inline constexpr std::string_view kVoiceTool = "zentrope-voice";
inline constexpr std::string_view kSfxTool = "zentrope-sfx";

// The tool's script as the app carries it, with CR LF line ends.
std::string tool_script(std::string_view tool);
// `#!/bin/sh` launcher that execs node on the script beside it.
std::string tool_shell_launcher(std::string_view tool);
// The command-interpreter launcher, kept for parity with the other platform's tools folder.
std::string tool_cmd_launcher(std::string_view tool);

struct ToolFile {
  std::string name;
  std::string content;
  mode_t mode;
};
// The six files, in the order they are written: voice (.mjs, launcher, .cmd), then sfx.
std::vector<ToolFile> tool_files();

// Replaces the file only when its bytes (or, for launchers, its permission bits) differ.
// Error: "Could not write <path>: <system text>".
std::expected<void, std::string> write_if_changed(const std::filesystem::path& path, std::string_view content,
                                                  mode_t mode = 0644);

// Creates the tools folder and writes the six files. Errors: "Could not create <folder>: ..."
// or the sentence of write_if_changed.
std::expected<void, std::string> write_agent_tools(const std::filesystem::path& tools_dir);

}  // namespace zt
