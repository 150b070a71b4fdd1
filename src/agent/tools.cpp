/*
 * Builds the agent's two tools from scripts embedded in the app and writes each one, with a POSIX
 * shell launcher and a .cmd launcher, into one folder. tool_files lists the six files with their
 * modes, and write_agent_tools creates the folder and passes each file to write_if_changed, which
 * leaves alone a file already holding the same bytes and execute bits.
 */
#include "agent/tools.hpp"

#include <sys/stat.h>

#include "util/embedded.hpp"
#include "util/fs.hpp"

namespace zt {

std::string tool_script(std::string_view tool) {
  auto source = find_embedded(embedded_tools(), std::string(tool) + ".mjs");
  std::string out;
  // A tool with no embedded script gives an empty string.
  if (!source) return out;
  // Room for the added carriage returns, estimated at one per sixteen bytes.
  out.reserve(source->size() + source->size() / 16);
  for (char c : *source) {
    // Existing carriage returns are dropped and one is put before each line feed, so LF and CR LF
    // sources both end as CR LF.
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string tool_shell_launcher(std::string_view tool) {
  return "#!/bin/sh\nexec node \"$(dirname \"$0\")/" + std::string(tool) + ".mjs\" \"$@\"\n";
}

std::string tool_cmd_launcher(std::string_view tool) {
  return "@node \"%~dp0" + std::string(tool) + ".mjs\" %*\r\n";
}

std::vector<ToolFile> tool_files() {
  std::vector<ToolFile> files;
  for (std::string_view tool : {kVoiceTool, kSfxTool}) {
    const std::string name(tool);
    files.push_back({name + ".mjs", tool_script(tool), 0644});
    files.push_back({name, tool_shell_launcher(tool), 0755});
    files.push_back({name + ".cmd", tool_cmd_launcher(tool), 0644});
  }
  return files;
}

std::expected<void, std::string> write_if_changed(const std::filesystem::path& path, std::string_view content,
                                                  mode_t mode) {
  if (file_holds(path, content)) {
    struct stat st {};
    // A launcher that lost its execute bits no longer runs; put them back.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) == (mode & 0111)) return {};
  }
  // Written whole through a temporary file, so an agent that starts the tool while another
  // turn refreshes it never sees half a script.
  auto written = write_file_atomic(path, content, mode);
  if (!written) return std::unexpected("Could not write " + path.string() + ": " + written.error());
  return {};
}

std::expected<void, std::string> write_agent_tools(const std::filesystem::path& tools_dir) {
  std::error_code ec;
  std::filesystem::create_directories(tools_dir, ec);
  if (ec) return std::unexpected("Could not create " + tools_dir.string() + ": " + error_text(ec));
  // Stops at the first failing file; files written before it stay as written.
  for (const auto& file : tool_files()) {
    if (auto written = write_if_changed(tools_dir / file.name, file.content, file.mode); !written)
      return written;
  }
  return {};
}

}  // namespace zt
