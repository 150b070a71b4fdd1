/*
 * Tests the strict JSON readers and the surrogate repair that can run before them. Each table row
 * pairs an input with its exact expected result. The rows go either through both parse_strict and
 * parse_strict_ordered, or through replace_lone_surrogates followed by parse_strict.
 */
#include "util/json.hpp"

#include <gtest/gtest.h>

namespace zt {
namespace {

using namespace std::string_literals;

// Every refusal names the problem in the reader's own words, never the library's tag or the
// text it last read, and ends with where reading stopped.
TEST(StrictJson, RefusalsNameTheProblemAndWhereReadingStopped) {
  struct Case {
    std::string text;
    std::string error;
  };
  // In the first row, column 11 is the colon after the second a, so the duplicate is reported once
  // its key has been read in full.
  const Case cases[] = {
      {R"({"a":1,"a":2})", "duplicate key `a` at line 1 column 11"},
      {"{\n  \"x\": {\"k\": 1,\n    \"k\": 2}\n}", "duplicate key `k` at line 3 column 8"},
      {R"([{"a":1},{"a":2}])", ""},  // the same key in two objects is fine
      {"{\"a\":1}\0garbage"s, "a NUL byte is not allowed at line 1 column 8"},
      {"[\"x\"]\n\0"s, "a NUL byte is not allowed at line 2 column 1"},
      {"\"a\0b\""s, "a NUL byte is not allowed at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "a byte-order mark is not allowed at line 1 column 1"},
      {"{a}", "syntax error while parsing object key - invalid literal; expected string literal at line 1 column 2"},
      {R"({"key":"sk_secret)", "syntax error while parsing value - invalid string: missing closing quote at line 1 column 18"},
      {"[1] [2]", "syntax error while parsing value - unexpected '['; expected end of input at line 1 column 5"},
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
  };
  // An empty error marks input that must parse; otherwise both readers must refuse it with the
  // same sentence.
  for (const auto& c : cases) {
    auto parsed = parse_strict(c.text);
    auto ordered = parse_strict_ordered(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << c.text;
      continue;
    }
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
    ASSERT_FALSE(ordered) << c.text;
    EXPECT_EQ(ordered.error(), c.error) << c.text;
    EXPECT_EQ(parsed.error().find("json.exception"), std::string::npos);
    // Neither the library's exception tag nor any text from inside the input may appear in the
    // message.
    EXPECT_EQ(parsed.error().find("sk_secret"), std::string::npos);
  }
}

TEST(StrictJson, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::string_view text;
    std::string_view replaced;
  };
  const Case cases[] = {
      {R"({"t":"bad \ud83d"})", R"({"t":"bad \uFFFD"})"},
      {R"({"t":"\ude00x"})", R"({"t":"\uFFFDx"})"},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},          // a pair stays
      {R"(["\ud83d\ud83d\ude00"])", R"(["\uFFFD\ud83d\ude00"])"},
      {R"(["\\ud83d"])", R"(["\\ud83d"])"},                    // an escaped backslash, no escape
      {R"(["\"\ud800"])", R"(["\"\uFFFD"])"},
      {R"({"\udfff":1})", R"({"\uFFFD":1})"},
      {R"([1, "plain"])", R"([1, "plain"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_lone_surrogates(c.text), c.replaced) << c.text;
    EXPECT_TRUE(parse_strict(replace_lone_surrogates(c.text))) << c.text;
  }
  // After parsing, the replacement is the UTF-8 encoding of U+FFFD.
  EXPECT_EQ(parse_strict(replace_lone_surrogates(R"({"t":"bad \ud83d"})"))->at("t"), "bad \xEF\xBF\xBD");
}

}  // namespace
}  // namespace zt
