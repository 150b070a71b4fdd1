/*
 * Checks the settings store from four sides: loading a file, writing its exact text, normalising
 * values, and the settings_get and settings_set commands run through a test app. Loading accepts a
 * JSON object or a positional array, with surrounding whitespace. Any other damage falls back to
 * defaults, and the file is never rewritten. The commands answer with the normalised settings and
 * refuse bad arguments with exact sentences. A save that fails leaves both the file and the
 * in-memory settings unchanged.
 */
#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

// Only a parse that is accepted yields "codex"; everything else yields the default "claude". The
// array form is positional with the agent first and takes at most four elements. Agent names are
// matched exactly, so "Codex" and a bare string both fall back.
TEST(SettingsFile, LoadsAcceptedFormsAndFallsBackOnAnyDamage) {
  struct Case { const char* bytes; const char* agent; };
  const Case cases[] = {
      {R"({"agent":"codex"})", "codex"},
      {R"(["codex"])", "codex"},
      {" \r\n\t{\"agent\":\"codex\"} \n", "codex"},
      {R"({"agent":"codex","agent":"codex"})", "claude"},   // duplicate key
      {R"({"agent":null})", "claude"},                       // wrong type
      {R"({"agent":"codex"}x)", "claude"},                   // trailing text
      {"\xEF\xBB\xBF{\"agent\":\"codex\"}", "claude"},       // byte-order mark
      {"{", "claude"},
      {"", "claude"},
      {R"(["codex","","","looks","extra"])", "claude"},      // fifth element
      {R"({"agent":"Codex"})", "claude"},                    // normalised
      {"\"codex\"", "claude"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    auto path = dir / "settings.json";
    ASSERT_TRUE(write_file_atomic(path, c.bytes));
    EXPECT_EQ(SettingsStore::load(path).agent, c.agent) << c.bytes;
    // Loading never repairs or rewrites a damaged file.
    EXPECT_EQ(*read_file(path), c.bytes) << "the file must stay as it was";
  }
}

TEST(SettingsFile, ExactBytes) {
  Settings s{.agent = "codex", .claudeModel = "opus", .codexModel = "", .renderQuality = "draft"};
  // Keys come in a fixed order with a two-space indent, an empty model is kept as "", and there is
  // no trailing newline.
  EXPECT_EQ(settings_file_text(s),
            "{\n  \"agent\": \"codex\",\n  \"claudeModel\": \"opus\",\n  \"codexModel\": \"\",\n"
            "  \"renderQuality\": \"draft\"\n}");
}

TEST(SettingsNormalize, ModelNamesAreKeptWholeOrEmptied) {
  const std::string ok80(80, 'a');
  struct Case { std::string in; std::string out; };
  // Exactly 80 characters is kept and 81 is emptied. Dots, hyphens, brackets and underscores
  // survive. A blank, a slash or any non-ASCII byte empties the whole name rather than trimming
  // it.
  const Case cases[] = {{ok80, ok80}, {ok80 + "a", ""}, {"gpt-5.1[1m]_x", "gpt-5.1[1m]_x"},
                        {"has blank", ""}, {"a/b", ""}, {"caf\xC3\xA9", ""}, {"", ""}};
  for (const auto& c : cases) {
    Settings s;
    s.claudeModel = c.in;
    s.codexModel = c.in;
    auto n = normalize_settings(s);
    EXPECT_EQ(n.claudeModel, c.out) << c.in;
    EXPECT_EQ(n.codexModel, c.out) << c.in;
  }
  Settings q;
  q.renderQuality = "best";
  q.agent = " codex";
  // An unknown quality becomes "looks". An agent with a leading space is not trimmed, so it
  // becomes "claude".
  EXPECT_EQ(normalize_settings(q).renderQuality, "looks");
  EXPECT_EQ(normalize_settings(q).agent, "claude");
}

TEST(SettingsCommands, GetSetAndRefusals) {
  test::TestApp t;
  auto path = t.data() / "settings.json";
  // A fresh app answers the defaults without creating the settings file.
  EXPECT_EQ(to_compact(*t.call("settings_get")),
            R"({"agent":"claude","claudeModel":"","codexModel":"","renderQuality":"looks"})");
  EXPECT_FALSE(std::filesystem::exists(path));

  auto set = t.call("settings_set", {{"settings", {{"agent", "codex"}, {"codexModel", "o3"}, {"renderQuality", "x"}}}});
  ASSERT_TRUE(set) << set.error();
  // The reply is already normalised ("x" became "looks"), and what was saved reads back through
  // load.
  EXPECT_EQ(to_compact(*set), R"({"agent":"codex","claudeModel":"","codexModel":"o3","renderQuality":"looks"})");
  EXPECT_EQ(SettingsStore::load(path).codexModel, "o3");

  // A missing key means its default, never the current value.
  ASSERT_TRUE(t.call("settings_set", {{"settings", {{"agent", "codex"}}}}));
  EXPECT_EQ(t.app->settings.snapshot().codexModel, "");

  // None of the refused calls below may touch the saved bytes.
  const auto before = *read_file(path);
  // Each refusal names the command, the key and the reader's complaint.
  const std::string refusal = "Invalid arguments for command settings_set: key settings: ";
  struct Case { ojson value; std::string complaint; };
  const Case cases[] = {
      {ojson(nullptr), "invalid type: null, expected a value"},
      {ojson(3), "invalid type, expected struct Settings"},
      {ojson{{"agent", "codex"}, {"claudeModel", 1}}, "invalid type for claudeModel, expected a string"},
      {ojson::array({"codex", "", "", "looks", "x"}), "invalid length 5, expected at most 4 elements"},
      {ojson::array({"codex", nullptr}), "invalid type in element 1, expected a string"},
  };
  for (const Case& c : cases) {
    auto r = t.call("settings_set", {{"settings", c.value}});
    EXPECT_EQ(r.error(), refusal + c.complaint + ".") << to_compact(c.value);
  }
  // Arguments without the settings key get their own sentence, with no key part and no complaint.
  EXPECT_EQ(t.call("settings_set", ojson::object()).error(),
            "Invalid arguments for command settings_set: missing required key settings.");
  EXPECT_EQ(*read_file(path), before);
}

TEST(SettingsCommands, FailedWriteKeepsPreviousSettings) {
  test::TestApp t;
  // A folder at the file's path makes the atomic write fail. The snapshot keeps "claude", so
  // memory only changes after a successful save.
  std::filesystem::create_directories(t.data() / "settings.json");  // a folder where the file should be
  auto r = t.call("settings_set", {{"settings", {{"agent", "codex"}}}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not save settings: ")) << r.error();
  EXPECT_EQ(t.app->settings.snapshot().agent, "claude");
}

}  // namespace
}  // namespace zt
