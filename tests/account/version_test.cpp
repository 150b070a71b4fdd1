/*
 * Checks parse_version, which turns a version string into its list of numbers, and version_newer,
 * which compares two lists. The cases pin its rules: whitespace including no-break space is
 * trimmed, leading lowercase v's dropped, and text cut at the first '-' or '+'. The rest is split
 * on dots, and any part not all ASCII digits, or over 64 bits, reads as 0.
 */
#include <gtest/gtest.h>

#include "account/updates.hpp"

namespace zt {
namespace {

using V = std::vector<uint64_t>;

TEST(ParseVersion, ReadsNumbersAndForgivesEverythingElse) {
  const std::vector<std::pair<std::string, V>> cases = {
      {"5.1.0", {5, 1, 0}},
      {"v5.1.0", {5, 1, 0}},
      {"vv5", {5}},
      {"V5.2", {0, 2}},
      {"5.1.0-beta.2", {5, 1, 0}},
      {"5.1.0+build.7", {5, 1, 0}},
      {" \t5.1.0\u00a0\n", {5, 1, 0}},
      {"5..2", {5, 0, 2}},
      {"5.x", {5, 0}},
      {"5.", {5, 0}},
      {"", {0}},
      {"5.+1.2", {5, 0}},
      {"18446744073709551615.1", {18446744073709551615ull, 1}},
      {"18446744073709551616.1", {0, 1}},
      {"٥.1", {0, 1}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_version(text), expected) << text;
}

TEST(ParseVersion, ComparesNumberByNumber) {
  const V app = parse_version("5.0.6");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"5.0.6", false}, {"5.0.6.0", false}, {"5.0.6-rc1", false}, {"5.0.10", true},
      {"5.1", true},    {"4.99.99", false}, {"6", true},          {"not a version", false},
  };
  for (const auto& [feed, newer] : cases) EXPECT_EQ(version_newer(parse_version(feed), app), newer) << feed;
  EXPECT_TRUE(version_newer(parse_version("0.0.1"), parse_version("")));
  EXPECT_FALSE(version_newer(parse_version("junk"), parse_version("0.0")));
}

}  // namespace
}  // namespace zt
