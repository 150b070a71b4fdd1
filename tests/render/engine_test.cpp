// The engine folder: installed version, entry script, PATH and the engine command.
#include <gtest/gtest.h>

#include <fstream>

#include "render/engine.hpp"
#include "support/fakes.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first. The temporary ofstream writes and closes at the end of the
// statement, so the file is complete before anything reads it.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The state of the engine's entry script in each case.
enum class Script { File, Missing, Folder, Link };

// engine_version returns the manifest's version only when two things hold. First, the entry script
// must be there as a file; a link to a file counts, a folder does not. Second, the manifest must
// be a JSON object whose version is a valid UTF-8 string. That string is returned untrimmed, even
// when it is empty.
TEST(EngineVersion, ReadsTheInstalledPackageOnly) {
  using enum Script;
  const struct {
    const char* name;
    std::optional<std::string> manifest;  // nothing: no manifest file
    Script script;
    std::optional<std::string> version;
  } cases[] = {
      {"expected version", R"({"name":"hyperframes","version":"0.9.84"})", File, "0.9.84"},
      {"script missing", R"({"version":"0.9.84"})", Missing, std::nullopt},
      {"script is a folder", R"({"version":"0.9.84"})", Folder, std::nullopt},
      {"script is a link to a file", R"({"version":"0.9.84"})", Link, "0.9.84"},
      {"version is a number", R"({"version":9})", File, std::nullopt},
      {"version is null", R"({"version":null})", File, std::nullopt},
      {"manifest is an array", R"(["0.9.84"])", File, std::nullopt},
      {"leading blank kept", R"({"version":" 0.9.84"})", File, " 0.9.84"},
      {"empty version", R"({"version":""})", File, ""},
      {"not UTF-8", "{\"version\":\"0.9.84\xFF\"}", File, std::nullopt},
      {"not JSON", "version=0.9.84", File, std::nullopt},
      {"no manifest", std::nullopt, File, std::nullopt},
  };
  // A fresh TempDir for each case keeps one case's files away from the next.
  for (const auto& c : cases) {
    test::TempDir dir;
    const fs::path engine = dir / "engine";
    const fs::path pkg = engine / "node_modules" / "hyperframes";
    // When a case gives no manifest, no package.json is written at all.
    if (c.manifest) write(pkg / "package.json", *c.manifest);
    switch (c.script) {
      case Script::File: write(engine_script(engine), "// cli"); break;
      case Script::Missing: break;
      case Script::Folder: fs::create_directories(engine_script(engine)); break;
      case Script::Link:
        write(dir / "elsewhere.mjs", "// cli");
        fs::create_directories(engine_script(engine).parent_path());
        // The link points to a file outside the engine folder and still counts as the script.
        fs::create_symlink(dir / "elsewhere.mjs", engine_script(engine));
        break;
    }
    EXPECT_EQ(engine_version(engine), c.version) << c.name;
  }
}

TEST(EngineCommand, RunsNodeWithTheScriptAndTheEngineEnvironment) {
  // The space in the path shows that the script path is passed as one argument, not through a
  // shell line.
  const fs::path engine = "/data dir/engine";
  ProcCommand cmd = engine_command(engine, {"browser", "path"});
  // The program may be a bare "node" found through PATH, or a full path whose last part is node.
  EXPECT_TRUE(cmd.program == "node" || fs::path(cmd.program).filename() == "node") << cmd.program;
  const std::vector<std::string> args = {"/data dir/engine/node_modules/hyperframes/bin/hyperframes.mjs", "browser",
                                         "path"};
  EXPECT_EQ(cmd.args, args);
  // No working folder is set, so the child runs wherever its caller does.
  EXPECT_FALSE(cmd.cwd);
  ASSERT_TRUE(cmd.env.contains("PATH"));
  // The engine's node_modules/.bin is put before augmented_path(), joined with a colon, as
  // engine_path_env shows below with plain strings.
  EXPECT_EQ(cmd.env["PATH"], "/data dir/engine/node_modules/.bin:" + augmented_path());
  for (const char* name : {"HYPERFRAMES_NO_TELEMETRY", "DO_NOT_TRACK", "NO_COLOR", "HYPERFRAMES_SKIP_SKILLS",
                           "HYPERFRAMES_RENDER_DETACHED"})
    EXPECT_EQ(cmd.env[name], std::optional<std::string>("1")) << name;
  EXPECT_EQ(engine_path_env("/e", "/a:/b"), "/e/node_modules/.bin:/a:/b");
  EXPECT_EQ(engine_dir("/d"), fs::path("/d/engine"));
}

// first_line takes the text up to the first line break, with "\r\n" counting as one. It trims
// blanks, including no-break and ideographic spaces. It gives nothing when that first line is
// empty or blank, even if later lines have text.
TEST(EngineFirstLine, FirstLineTrimmedOrNothing) {
  const struct {
    std::optional<std::string> in, out;
  } cases[] = {
      {"v22.1.0\r\nmore\nlines", "v22.1.0"},
      {"  10.2.3  \nx", "10.2.3"},
      {"\u00a0 1.0 \u3000", "1.0"},
      {"", std::nullopt},
      {"   \nv22", std::nullopt},
      {"  single  ", "single"},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_line(c.in), c.out) << c.in.value_or("<none>");
}

}  // namespace
}  // namespace zt
