// The dependency status's rules: the Node.js version, FFmpeg's version word, readiness, JSON.
#include <gtest/gtest.h>

#include "render/deps.hpp"
#include "render/engine.hpp"

namespace zt {
namespace {

TEST(DepsRules, NodeMajorVersion22OrNewer) {
  // Each row pairs a reported version line with the answer node_version_ok must give. One or more
  // leading "v", or a single "+", is allowed, but "V" or "-" is not. The major part must be all
  // digits and 22 or more. A major of 18446744073709551615, the largest 64-bit unsigned value,
  // still passes, while one more than that fails. Surrounding blanks are ignored, and no line at
  // all is false.
  const struct {
    std::optional<std::string> line;
    bool ok;
  } cases[] = {
      {"v22.0.0", true},  {"v21.7.3", false}, {"22", true},       {"+22.1", true},
      {"vv23.1.0", true}, {"V22.1.0", false}, {"-22.0", false},   {"v22a.1", false},
      {"v", false},       {"", false},        {"+", false},       {"v100.0.0", true},
      {"v18446744073709551615", true},        {"v18446744073709551616.0", false},
      {" v24.1.0 ", true}, {std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(node_version_ok(c.line), c.ok) << c.line.value_or("<none>");
}

TEST(DepsRules, FfmpegVersionWord) {
  // The word after "version" comes back as it stands, with its "+" and "-" parts, and the rest of
  // the line is dropped.
  EXPECT_EQ(ffmpeg_version_word("ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024"), "5.1.6-0+deb12u1");
  // Any run of blanks separates the words, here an ideographic space and then two tabs.
  EXPECT_EQ(ffmpeg_version_word("ffmpeg\u3000version\t\t6.0"), "6.0");
  // Without a "version" word the whole line is returned rather than nothing.
  EXPECT_EQ(ffmpeg_version_word("ffmpeg 6.0"), "ffmpeg 6.0");
  EXPECT_EQ(ffmpeg_version_word(std::nullopt), std::nullopt);
}

// Every field here satisfies deps_ready, so each case below that changes one field shows that
// field's rule alone. Both engine fields use ENGINE_VERSION, so they match whatever version the
// build expects.
DepsStatus all_good() {
  DepsStatus s;
  s.node = "v22.1.0";
  s.nodeOk = true;
  s.npm = "10.0.0";
  s.ffmpeg = "6.0";
  s.engine = std::string(ENGINE_VERSION);
  s.engineExpected = std::string(ENGINE_VERSION);
  s.chrome = true;
  s.claude = "1.0.0 (Claude Code)";
  s.codex = "codex-cli 0.5.0";
  return s;
}

// The npm field is optional, and either one of the two agent fields is enough. Everything else
// must be present, and the engine must equal the expected version exactly, so a single leading
// blank already makes the status not ready.
TEST(DepsRules, ReadyNeedsEverythingButNpmAndOneAgent) {
  EXPECT_TRUE(deps_ready(all_good()));
  struct Case {
    const char* name;
    // A plain function pointer works here because every lambda below captures nothing.
    void (*change)(DepsStatus&);
    bool ready;
  };
  const Case cases[] = {
      {"only codex", [](DepsStatus& s) { s.claude.reset(); }, true},
      {"only claude", [](DepsStatus& s) { s.codex.reset(); }, true},
      {"no npm", [](DepsStatus& s) { s.npm.reset(); }, true},
      {"no agent", [](DepsStatus& s) { s.claude.reset(); s.codex.reset(); }, false},
      {"old node", [](DepsStatus& s) { s.nodeOk = false; }, false},
      {"no ffmpeg", [](DepsStatus& s) { s.ffmpeg.reset(); }, false},
      {"no engine", [](DepsStatus& s) { s.engine.reset(); }, false},
      {"other engine", [](DepsStatus& s) { s.engine = "0.9.0"; }, false},
      {"engine with blank", [](DepsStatus& s) { s.engine = " " + *s.engine; }, false},
      {"no browser", [](DepsStatus& s) { s.chrome = false; }, false},
  };
  for (const auto& c : cases) {
    // A fresh all_good status for each case keeps one case's change from leaking into the next.
    DepsStatus s = all_good();
    c.change(s);
    EXPECT_EQ(deps_ready(s), c.ready) << c.name;
  }
}

// Keys come out in a fixed order, and a reset optional is written as null rather than left out.
// The expected text assumes ENGINE_VERSION is "0.9.84".
TEST(DepsRules, JsonHasTheTenKeysInOrder) {
  DepsStatus s = all_good();
  s.claude.reset();
  s.ready = true;
  EXPECT_EQ(to_compact(deps_to_json(s)),
            R"({"node":"v22.1.0","nodeOk":true,"npm":"10.0.0","ffmpeg":"6.0","engine":"0.9.84",)"
            R"("engineExpected":"0.9.84","chrome":true,"claude":null,"codex":"codex-cli 0.5.0","ready":true})");
}

}  // namespace
}  // namespace zt
