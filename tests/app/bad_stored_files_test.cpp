// The data folder's stored files as anyone can leave them: a pipe, a link to a device, a file of
// gigabytes, a folder. Start-up and every command still answer, each such file counting as a
// damaged one of its kind (default settings, no account, no remembered status, no catalogue,
// no engine), and none of them is rewritten. Every call runs in a child with a ceiling, so a
// reader that blocks or reads without end fails the test instead of hanging the run.
#include <gtest/gtest.h>

#include "agent/tools.hpp"
#include "app/setup.hpp"
#include "render/engine.hpp"
#include "sfx/catalogue.hpp"
#include "sfx/library.hpp"
#include "support/bad_files.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::BadFile;

std::string outcome(const Reply& r) { return r ? to_compact(*r) : "error: " + r.error(); }

TEST(BadStoredFiles, StartUpAndTheCommandsTakeThemAsDamaged) {
  for (BadFile kind : {BadFile::Fifo, BadFile::LinkToZero, BadFile::Sparse, BadFile::Folder}) {
    SCOPED_TRACE(test::bad_file_name(kind));
    test::TestApp t;
    const fs::path data = t.data();
    const std::vector<fs::path> files = {
        data / "settings.json",
        data / "account.json",
        data / "deps-status.json",
        sfx_library_dir(data) / "manifest.json",
        sfx_custom_dir(data) / "manifest.json",
        engine_dir(data) / "node_modules" / "hyperframes" / "package.json",
    };
    std::vector<test::FileIdentity> before;
    for (const auto& f : files) {
      test::make_bad_file(f, kind);
      before.push_back(test::identity_of(f));
    }
    auto answer = test::answer_within([&] {
      // A start on this data folder, as the app starts.
      t.app = setup_app(data, t.shell);
      ojson out = ojson::object();
      out["settings"] = outcome(t.call("settings_get"));
      out["account"] = outcome(t.call("account_status"));
      out["lastKnown"] = outcome(t.call("deps_last_known"));
      out["custom"] = outcome(t.call("sfx_remove_custom", {{"id", "my-drum"}}));
      out["library"] = read_manifest(sfx_library_dir(data)).has_value();
      out["engine"] = engine_version(engine_dir(data)).value_or("none");
      return to_compact(out);
    });
    if (!answer.answered) {
      ADD_FAILURE() << answer.text;
      continue;
    }
    const json out = json::parse(answer.text);
    EXPECT_EQ(out["settings"], R"({"agent":"claude","claudeModel":"","codexModel":"","renderQuality":"looks"})");
    EXPECT_EQ(out["account"], R"({"connected":false,"email":null,"keyHint":null})");
    EXPECT_EQ(out["lastKnown"], "null");
    EXPECT_EQ(out["custom"], "error: There are no custom sound effects.");
    EXPECT_EQ(out["library"], false);
    EXPECT_EQ(out["engine"], "none");
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(test::identity_of(files[i]), before[i]) << files[i];
  }
}

TEST(BadStoredFiles, AnAgentToolThatIsNoFileIsReplacedWithoutBeingRead) {
  const ToolFile tool = tool_files().front();
  for (BadFile kind : {BadFile::Fifo, BadFile::LinkToZero, BadFile::Sparse}) {
    SCOPED_TRACE(test::bad_file_name(kind));
    test::TempDir dir;
    const fs::path tools = dir / "tools";
    test::make_bad_file(tools / tool.name, kind);
    auto answer = test::answer_within([&] {
      auto written = write_agent_tools(tools);
      return written ? std::string("ok") : written.error();
    });
    if (!answer.answered) {
      ADD_FAILURE() << answer.text;
      continue;
    }
    EXPECT_EQ(answer.text, "ok");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tools / tool.name)));
    EXPECT_EQ(read_file(tools / tool.name).value_or(""), tool.content);
  }
}

}  // namespace
}  // namespace zt
