/*
 * Tests the helper tools written to disk for the agent. tool_shell_launcher and tool_cmd_launcher
 * build the launcher text, tool_files lists each file with its content and mode, and
 * write_agent_tools writes them into a folder, leaving alone the files whose bytes and execute
 * bits already match. The inode and mode_bits helpers read stat results, so a test can tell a file
 * left in place from one rewritten and can check execute bits. The last test runs the written
 * launchers in a bare environment to show they start their scripts with node.
 */
#include "agent/tools.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

// Comparing inodes before and after a write shows whether a file was left in place.
ino_t inode(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so results
// compare directly with values like 0755.
mode_t mode_bits(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(ToolFiles, LaunchersAndScriptsByteForByte) {
  // The shell launcher execs node on the .mjs found beside itself through $0 and forwards every
  // argument; the cmd launcher uses %~dp0 for its own folder and %* for the arguments, ending in
  // CR LF.
  EXPECT_EQ(tool_shell_launcher("zentrope-sfx"), "#!/bin/sh\nexec node \"$(dirname \"$0\")/zentrope-sfx.mjs\" \"$@\"\n");
  EXPECT_EQ(tool_cmd_launcher("zentrope-voice"), "@node \"%~dp0zentrope-voice.mjs\" %*\r\n");

  std::vector<std::string> names;
  for (const auto& f : tool_files()) names.push_back(f.name);
  // Per tool: the script, then the shell launcher, then the cmd launcher, voice before sfx.
  EXPECT_EQ(names, (std::vector<std::string>{"zentrope-voice.mjs", "zentrope-voice", "zentrope-voice.cmd",
                                             "zentrope-sfx.mjs", "zentrope-sfx", "zentrope-sfx.cmd"}));

  for (auto tool : {kVoiceTool, kSfxTool}) {
    const std::string script = tool_script(tool);
    ASSERT_FALSE(script.empty()) << tool;
    EXPECT_TRUE(script.ends_with("\r\n"));
    // Every line ends with CR LF: no bare LF and no doubled CR.
    for (size_t i = 0; i < script.size(); ++i) {
      if (script[i] == '\n') ASSERT_TRUE(i > 0 && script[i - 1] == '\r') << tool << " at " << i;
      if (script[i] == '\r') ASSERT_TRUE(i + 1 < script.size() && script[i + 1] == '\n') << tool << " at " << i;
    }
    // Each script holds its tool name followed by a colon and a space, the prefix the run test
    // expects at the start of its output.
    EXPECT_NE(script.find(std::string(tool) + ": "), std::string::npos);
  }
}

TEST(WriteAgentTools, WritesOnceThenOnlyRestoresWhatChanged) {
  test::TempDir dir;
  const auto tools = dir / "data/tools";
  ASSERT_TRUE(write_agent_tools(tools));
  for (const auto& f : tool_files()) {
    EXPECT_EQ(read_file(tools / f.name).value(), f.content) << f.name;
    // Only execute bits are compared for every file, as the other bits may follow the umask; the
    // sfx launcher is then pinned to exactly 0755.
    EXPECT_EQ(mode_bits(tools / f.name) & 0111, f.mode & 0111) << f.name;
  }
  EXPECT_EQ(mode_bits(tools / "zentrope-sfx"), 0755u);

  std::map<std::string, ino_t> before;
  for (const auto& f : tool_files()) before[f.name] = inode(tools / f.name);
  // A hand-edited launcher, a launcher that lost its execute bits, a deleted script.
  {
    // The temporary stream is destroyed at the end of the statement, so the edit is on disk before
    // the next write_agent_tools reads it.
    std::ofstream(tools / "zentrope-sfx", std::ios::trunc) << "#!/bin/sh\necho hacked\n";
  }
  ::chmod((tools / "zentrope-voice").c_str(), 0644);
  std::filesystem::remove(tools / "zentrope-voice.mjs");

  ASSERT_TRUE(write_agent_tools(tools));
  for (const auto& f : tool_files()) EXPECT_EQ(read_file(tools / f.name).value(), f.content) << f.name;
  // Matching bytes with lost execute bits still get the mode restored.
  EXPECT_EQ(mode_bits(tools / "zentrope-voice"), 0755u);
  EXPECT_EQ(mode_bits(tools / "zentrope-sfx"), 0755u);
  // Files that already matched keep their inode, so they were not rewritten.
  for (const char* untouched : {"zentrope-voice.cmd", "zentrope-sfx.mjs", "zentrope-sfx.cmd"})
    EXPECT_EQ(inode(tools / untouched), before[untouched]) << untouched;
  // No temporary files left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tools), std::filesystem::directory_iterator()), 6);
}

TEST(WriteAgentTools, ErrorsNameThePath) {
  test::TempDir dir;
  { std::ofstream(dir / "tools") << "a file"; }
  // A regular file where the folder should be makes creating it fail, and the error starts with
  // Could not create, the path and a colon.
  auto made = write_agent_tools(dir / "tools");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().starts_with("Could not create " + (dir / "tools").string() + ": ")) << made.error();

  std::filesystem::create_directories(dir / "ro");
  std::filesystem::create_directories(dir / "ro/zentrope-voice.mjs");  // a folder where the script goes
  // A folder in place of the first script makes that write fail, and the error names the script's
  // path.
  auto written = write_agent_tools(dir / "ro");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("Could not write " + (dir / "ro/zentrope-voice.mjs").string() + ": "))
      << written.error();
}

TEST(WriteIfChanged, SameBytesAreNotRewritten) {
  test::TempDir dir;
  const auto p = dir / "f.txt";
  ASSERT_TRUE(write_if_changed(p, "abc"));
  const ino_t first = inode(p);
  ASSERT_TRUE(write_if_changed(p, "abc"));
  // Writing the same bytes again leaves the file in place; different bytes replace the content.
  EXPECT_EQ(inode(p), first);
  ASSERT_TRUE(write_if_changed(p, "abcd"));
  EXPECT_EQ(read_file(p).value(), "abcd");
}

// The written launchers start the written scripts with the node found on PATH.
TEST(WriteAgentTools, LaunchersRunTheScriptsWithNode) {
  test::TempDir dir;
  ASSERT_TRUE(write_agent_tools(dir / "tools"));
  // PATH holds only the tools folder, the node folder given at build time and system folders, and
  // env -i clears everything else, so the launchers must find node through PATH alone.
  const std::string path = (dir / "tools").string() + ":" + ZT_NODE_BIN + ":/usr/bin:/bin";
  for (const char* tool : {"zentrope-sfx", "zentrope-voice"}) {
    // The exit code is captured in code.txt because std::system reports on the whole line, whose
    // last command is the echo.
    const std::string command = "cd '" + dir.path().string() + "' && env -i PATH='" + path + "' " + tool +
                                " > out.txt 2>&1; echo $? > code.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(dir / "code.txt").value(), "0\n") << read_file(dir / "out.txt").value_or("");
    // Run without arguments, each tool exits with 0 and starts its output with its own name and a
    // colon.
    EXPECT_TRUE(read_file(dir / "out.txt").value().starts_with(std::string(tool) + ": ")) << tool;
  }
}

}  // namespace
}  // namespace zt
