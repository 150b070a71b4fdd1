// Output naming, progress lines, the bounded log and the failure message of a render.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "render/render.hpp"
#include "support/fakes.hpp"

namespace zt {
namespace {

// The expected slugs show the rules: each run of anything but letters and numbers becomes one
// hyphen, hyphens are trimmed from both ends, and only ASCII letters are lowered, so T becomes t
// while É stays. A title with nothing left becomes "video". Sixty A's come out as 48 a's, which is
// the length a slug is cut to.
TEST(RenderNaming, SlugifyKeepsLettersAndNumbersOfEveryScript) {
  const std::string forty_seven(47, 'a');
  const struct {
    std::string title, slug;
  } cases[] = {
      {"Hello, World!", "hello-world"},
      {"  --Top 10   tips--", "top-10-tips"},
      {"Crème Brûlée", "crème-brûlée"},
      {"ÉTÉ 2024", "ÉtÉ-2024"},
      {"x²", "x²"},
      {"¡Hola!", "hola"},
      {"!!! ... ???", "video"},
      {"\xF0\x9F\x8E\xAC\xF0\x9F\x8E\xA5", "video"},  // emoji only
      {"", "video"},
      {"\xC2\xA9 \xC2\xAA", "ª"},  // U+00A9 is a symbol, U+00AA the first letter above ASCII
      {"Ⅻ chapters", "Ⅻ-chapters"},  // a letter number (Nl) stays
      {"日本語のタイトル", "日本語のタイトル"},
      {std::string(60, 'A'), std::string(48, 'a')},
      {forty_seven + " more words", forty_seven + "-"},  // the cut comes after the joining
      {"tab\there\nnewline", "tab-here-newline"},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.title), c.slug) << c.title;
}

TEST(RenderNaming, TimestampIsLocalTimeAndNameJoinsThePieces) {
  // TZ is saved here and restored at the end because setenv changes the zone for every later test
  // in the process.
  const char* old_tz = std::getenv("TZ");
  std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "UTC", 1);
  // tzset makes the C library read TZ again; without it, the local-time conversion could keep
  // using the old zone.
  tzset();
  // 2026-03-15 14:25:01 UTC
  auto when = std::chrono::system_clock::from_time_t(1773584701);
  EXPECT_EQ(render_timestamp(when), "20260315-142501");
  setenv("TZ", "America/New_York", 1);
  tzset();
  // The same instant read in New York comes out four hours earlier, 14:25:01 becoming 10:25:01,
  // which shows that the stamp uses local time.
  EXPECT_EQ(render_timestamp(when), "20260315-102501");
  if (old_tz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  EXPECT_EQ(render_output_name("launch-day", "20260315-142501"), "launch-day-20260315-142501.mp4");
}

TEST(RenderNaming, SameSecondRendersGetDistinctFiles) {
  test::TempDir dir;
  // The plain name is used while nothing has it; each taken name moves a numeric suffix up,
  // starting at -2.
  const auto first = unique_render_path(dir.path(), "demo", "20260315-142501");
  EXPECT_EQ(first.filename(), "demo-20260315-142501.mp4");
  std::ofstream(first) << "x";
  const auto second = unique_render_path(dir.path(), "demo", "20260315-142501");
  EXPECT_EQ(second.filename(), "demo-20260315-142501-2.mp4");
  std::filesystem::create_directory(second);  // anything by that name counts as taken
  EXPECT_EQ(unique_render_path(dir.path(), "demo", "20260315-142501").filename(), "demo-20260315-142501-3.mp4");
}

TEST(RenderNaming, CliArgsCarryPathsAndQuality) {
  const std::vector<std::string> expected = {"render", "/p/a b", "-o", "/p/a b/renders/x.mp4", "-q", "looks",
                                             "--format", "mp4"};
  EXPECT_EQ(render_cli_args("/p/a b", "/p/a b/renders/x.mp4", "looks"), expected);
  const struct {
    std::string stored, word;
  } qualities[] = {{"draft", "draft"}, {"delivery", "delivery"}, {"looks", "looks"}, {"", "looks"},
                   {"Draft", "looks"}, {"high", "looks"}};
  // Element 5 is the word after -q. Only the three exact lower-case words pass through; an empty,
  // differently cased or unknown value becomes looks.
  for (const auto& q : qualities) EXPECT_EQ(render_cli_args("/p", "/o", q.stored)[5], q.word) << q.stored;
}

// pct is clamped to 0..100 (150 gives 100, -3 gives 0, 1e2 is 100), extra keys are ignored,
// surrounding whitespace and a trailing carriage return are stripped, and the stage keeps its
// case.
TEST(RenderProgressLines, AcceptedLinesGiveStagePercentAndLabel) {
  const struct {
    std::string line, stage;
    double percent;
  } good[] = {
      {R"(@hf-progress {"code":"encode","pct":42.5})", "encode", 42.5},
      {R"(@hf-progress {"code":"capture","pct":150})", "capture", 100},
      {R"(@hf-progress {"code":"capture","pct":-3})", "capture", 0},
      {R"(@hf-progress {"code":"setup","pct":7})", "setup", 7},
      {R"(   @hf-progress {"code":"x","pct":1, "done": 3}  )", "x", 1},
      {"@hf-progress \t{\"code\":\"\",\"pct\":0}\r", "", 0},
      {R"(@hf-progress {"code":"ENCODE","pct":1e2})", "ENCODE", 100},
  };
  for (const auto& g : good) {
    auto p = parse_progress_line(g.line);
    ASSERT_TRUE(p) << g.line;
    EXPECT_EQ(p->stage, g.stage);
    EXPECT_DOUBLE_EQ(p->percent, g.percent);
  }
  // The marker must be exact lower case, followed by whitespace and a JSON object with a string
  // code, a numeric pct and nothing after it; a code that is not valid UTF-8 is refused too.
  const std::string bad[] = {
      R"(@hf-progress{"code":"encode","pct":4})",
      R"(@hf-progress {"code":"encode","pct":"4"})",
      R"(@hf-progress {"pct":4})",
      R"(@hf-progress {"code":4,"pct":4})",
      R"(@hf-progress [1,2])",
      R"(@hf-progress {"code":"encode","pct":4} trailing)",
      R"(@HF-PROGRESS {"code":"encode","pct":4})",
      "@hf-progress ",
      "Rendering frame 4",
      "@hf-progress {\"code\":\"\xFF\",\"pct\":4}",
  };
  for (const auto& b : bad) EXPECT_FALSE(parse_progress_line(b)) << b;
}

TEST(RenderProgressLines, LabelsByStage) {
  const struct {
    std::string stage, label;
  } cases[] = {{"setup", "Getting ready"}, {"probe", "Getting ready"},   {"compile", "Getting ready"},
               {"capture", "Drawing frames"}, {"frames", "Drawing frames"}, {"encode", "Encoding video"},
               {"assemble", "Finishing"},    {"ENCODE", "Rendering"},      {"", "Rendering"},
               {"extract_video", "Rendering"}};
  // Stages match exactly and in lower case; ENCODE, an empty stage and any unlisted one get the
  // generic Rendering.
  for (const auto& c : cases) EXPECT_EQ(progress_label(c.stage), c.label) << c.stage;
}

TEST(RenderFailure, LogKeepsTheNewest400AndMessageTheLastSixMeaningfulLines) {
  RenderLog log;
  for (int i = 1; i <= 401; ++i) log.push("line " + std::to_string(i));
  ASSERT_EQ(log.lines().size(), RENDER_LOG_LIMIT);
  EXPECT_EQ(log.lines().front(), "line 2");
  EXPECT_EQ(render_failure_message(log.lines()), "line 396\nline 397\nline 398\nline 399\nline 400\nline 401");

  RenderLog mixed;
  // Lines are trimmed, and blank ones are dropped, as are those holding [Render:trace] and those
  // beginning with the progress marker. The marker line with a leading space survives. Four lines
  // remain, fewer than six, so all of them appear.
  for (std::string line : {"  first  ", "", "   ", "[INFO] [Render:trace] {}", "@hf-progress junk",
                           " @hf-progress {\"code\":\"x\"}", "\tError: boom\t", "at x (y.js:1)"})
    mixed.push(line);
  EXPECT_EQ(render_failure_message(mixed.lines()),
            "first\n@hf-progress {\"code\":\"x\"}\nError: boom\nat x (y.js:1)");

  RenderLog silent;
  for (std::string line : {"", "  ", "@hf-progress {}", "x [Render:trace] y"}) silent.push(line);
  // When every line is filtered out, the message is a fixed sentence rather than an empty string.
  EXPECT_EQ(render_failure_message(silent.lines()), "The render stopped without saying why.");
}

}  // namespace
}  // namespace zt
