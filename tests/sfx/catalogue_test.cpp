/*
 * Checks the sound-effect catalogue: parse_manifest reading text, write_manifest and seconds_text
 * producing it, read_manifest and store_manifest going through a folder's manifest.json, and
 * is_valid_clip_file judging clip file names. The reader checks types and layout strictly but not
 * content, and one faulty clip rejects the whole catalogue. Unknown members are accepted on read
 * and dropped on write. The written text is a fixed point: parsing it and writing again gives the
 * same bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "sfx/catalogue.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

// One clip carrying all six fields the reader requires.
const char* kClip = R"({"id":"a","name":"A","file":"a.wav","category":"Hits","seconds":1.5,"bytes":3})";

// Wraps clip records in a version-1 catalogue.
std::string catalogue_with(const std::string& clip) { return R"({"version":1,"files":[)" + clip + "]}"; }

TEST(SfxCatalogueReader, AcceptsTheFormatAndRejectsAnyFault) {
  struct Case { std::string text; bool readable; };
  const Case cases[] = {
      {catalogue_with(kClip), true},
      {" \t\r\n" + catalogue_with(kClip) + "\n ", true},
      {R"({"files":[],"version":4294967295})", true},
      {R"({"version":-0,"files":[]})", true},
      {R"([7,[["a","A","a.wav","Hits",2,0]]])", true},  // records as arrays of their fields
      {R"({"version":1,"files":[],"tags":{"x":[1,2]}})", true},
      {catalogue_with(R"({"id":"a","name":"","file":"../x.mp3","category":"","seconds":-1e3,"bytes":18446744073709551615,"extra":null})"), true},
      {"", false},
      {"\xEF\xBB\xBF" + catalogue_with(kClip), false},  // byte-order mark
      {catalogue_with(kClip) + "x", false},
      {R"({"version":1,"files":[],"version":1})", false},  // repeated key
      {R"({"Version":1,"files":[]})", false},
      {R"({"version":4294967296,"files":[]})", false},
      {R"({"version":1.0,"files":[]})", false},
      {R"({"version":1,"files":null})", false},
      {R"([1,[],3])", false},
      {catalogue_with(R"({"id":"a","name":"A","file":"a.wav","category":"Hits","seconds":1})"), false},
      {catalogue_with(R"({"id":"a","name":"A","file":"a.wav","category":"Hits","seconds":1,"bytes":1.0})"), false},
      {catalogue_with(R"({"id":"a","name":"A","file":"a.wav","category":"Hits","seconds":1,"bytes":-1})"), false},
      {catalogue_with(R"({"id":"a","name":"A","file":"a.wav","category":"Hits","seconds":1,"bytes":"12"})"), false},
      {catalogue_with(R"({"id":"a","name":"A","file":"a.wav","category":"Hits","seconds":1,"bytes":18446744073709551616})"), false},
      {catalogue_with(R"({"id":"a","name":"A","file":"a.wav","category":"Hits","seconds":"1","bytes":1})"), false},
      {catalogue_with(R"({"id":null,"name":"A","file":"a.wav","category":"Hits","seconds":1,"bytes":1})"), false},
      {catalogue_with(std::string(kClip) + R"(,["b","B","b.wav","Hits",1])"), false},  // one bad clip spoils all
      {"{\"version\":1,\"files\":[{\"id\":\"\xC3\",\"name\":\"A\"}]}", false},        // not UTF-8
  };
  // A five-field array clip beside a good one, or a truncated UTF-8 sequence, fails the whole
  // text.
  for (const auto& c : cases) EXPECT_EQ(parse_manifest(c.text).has_value(), c.readable) << c.text;
}

TEST(SfxCatalogueReader, ReadsValuesAsStored) {
  auto m = parse_manifest(catalogue_with(
      R"({"bytes":7,"seconds":3,"category":"Cat","file":"f.mp3","name":"N\u00e9 \"q\"","id":"x","tags":[1]})"));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->files.size(), 1u);
  const Clip& c = m->files[0];
  EXPECT_EQ(c.id, "x");
  EXPECT_EQ(c.name, "N\xC3\xA9 \"q\"");
  EXPECT_EQ(c.file, "f.mp3");
  EXPECT_EQ(c.category, "Cat");
  EXPECT_EQ(c.seconds, 3.0);
  EXPECT_EQ(c.bytes, 7u);
}

TEST(SfxCatalogueWriter, WritesTheExactLayout) {
  Manifest m;
  m.version = 2;
  m.files.push_back({"door", "Door \"knock\"\\\n", "door.wav", "Foley/Doors", 3.0, 12});
  m.files.push_back({"b", "\xC3\xA9t\xC3\xA9", "b.mp3", "", -1.5, 0});
  // Quotes, backslashes and newlines are escaped, while non-ASCII UTF-8 is written as raw bytes.
  // Seconds always show a decimal point or an exponent.
  EXPECT_EQ(write_manifest(m),
            "{\n"
            "  \"version\": 2,\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"id\": \"door\",\n"
            "      \"name\": \"Door \\\"knock\\\"\\\\\\n\",\n"
            "      \"file\": \"door.wav\",\n"
            "      \"category\": \"Foley/Doors\",\n"
            "      \"seconds\": 3.0,\n"
            "      \"bytes\": 12\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"b\",\n"
            "      \"name\": \"\xC3\xA9t\xC3\xA9\",\n"
            "      \"file\": \"b.mp3\",\n"
            "      \"category\": \"\",\n"
            "      \"seconds\": -1.5,\n"
            "      \"bytes\": 0\n"
            "    }\n"
            "  ]\n"
            "}");
  // A default Manifest writes as version 1 with an empty files list on a single line.
  EXPECT_EQ(write_manifest(Manifest{}), "{\n  \"version\": 1,\n  \"files\": []\n}");
}

TEST(SfxCatalogueWriter, SecondsInShortestRoundTripForm) {
  struct Case { double value; const char* text; };
  // Whole numbers gain ".0" until exponent form takes over, as at 1e16. 1e-5 stays plain, but
  // 1.5e-7 uses an exponent.
  const Case cases[] = {{3, "3.0"},        {0, "0.0"},       {1.25, "1.25"},   {0.1, "0.1"},
                        {2.24, "2.24"},    {1e16, "1e16"},   {1.5e-7, "1.5e-7"}, {-2.5e20, "-2.5e20"},
                        {1e-5, "0.00001"}, {123456789012345.6, "123456789012345.6"}};
  for (const auto& c : cases) {
    EXPECT_EQ(seconds_text(c.value), c.text);
    // Every text must parse back to exactly the same double.
    EXPECT_EQ(std::stod(seconds_text(c.value)), c.value);
  }
}

TEST(SfxCatalogueWriter, RoundTripsThroughTheFileAndDropsUnknownMembers) {
  test::TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "manifest.json",
                                catalogue_with(R"({"id":"a","name":"A","file":"a.wav","category":"Hits","seconds":3,"bytes":1,"tags":["x"]})")));
  auto m = read_manifest(dir.path());
  ASSERT_TRUE(m);
  // Storing drops the unknown "tags" member and writes seconds 3 as "3.0".
  ASSERT_TRUE(store_manifest(dir.path(), *m));
  const std::string text = *read_file(dir / "manifest.json");
  EXPECT_EQ(text.find("tags"), std::string::npos);
  EXPECT_NE(text.find("\"seconds\": 3.0"), std::string::npos);
  auto again = parse_manifest(text);
  ASSERT_TRUE(again);
  // Writing what was parsed back reproduces the file byte for byte.
  EXPECT_EQ(write_manifest(*again), text);
  // No temporary file stays beside the catalogue.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // read_manifest takes a folder, and a missing folder gives no catalogue.
  EXPECT_FALSE(read_manifest(dir / "missing"));
}

TEST(SfxClipFileName, OnlyPlainNamesInsideTheFolder) {
  struct Case { std::string name; bool valid; };
  // Up to 119 characters is accepted and 120 is not. A leading dot is refused (".wav", ".."), but
  // dots inside the name are fine. Separators, a drive colon, spaces and non-ASCII bytes are
  // refused.
  const Case cases[] = {
      {"door-knock_2.mp3", true}, {"a.b.c", true},   {"a..b.wav", true},     {std::string(119, 'a'), true},
      {std::string(120, 'a'), false}, {"", false},   {".wav", false},        {"..", false},
      {"../x.mp3", false},        {"C:x.wav", false}, {"a b.wav", false},    {"\xC3\xA9.wav", false},
      {"a/b.wav", false},         {"a\\b.wav", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_clip_file(c.name), c.valid) << c.name;
}

}  // namespace
}  // namespace zt
