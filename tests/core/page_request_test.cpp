/*
 * Checks that read_page_request turns any page text carrying a usable id into a request the shell
 * can answer. Readable messages keep their fields, and unreadable ones still come back with that
 * id plus a refusal sentence. Only text with no usable id gives nothing. Lone surrogate escapes
 * are read, each as U+FFFD, rather than refused.
 */
#include "core/page_request.hpp"

#include <gtest/gtest.h>

namespace zt {
namespace {

using namespace std::string_literals;

// Every message that carries an id is answered: read, or refused for that id.
TEST(PageRequest, EveryMessageWithAnIdGetsAnAnswer) {
  // A lone high surrogate in a string value does not refuse the request; it reads as U+FFFD.
  auto rename = read_page_request(
      R"({"k":"invoke","id":7,"cmd":"project_rename","args":{"id":"x","title":"bad \ud83d"}})");
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->id, 7u);
  EXPECT_EQ(rename->kind, "invoke");
  EXPECT_FALSE(rename->refusal);
  EXPECT_EQ(rename->message["args"]["title"], "bad \xEF\xBF\xBD");

  struct Case {
    std::string text;
    uint64_t id;
    std::string refusal;
  };
  // An empty refusal means only the generic prefix is checked for that case. The s suffix on the
  // NUL case keeps the embedded byte and the text after it in the string.
  const Case refused[] = {
      {R"({"k":"invoke","id":8,"cmd":"a","cmd":"b"})", 8,
       "The request could not be read: duplicate key `cmd` at line 1 column 37."},
      {"{\"k\":\"invoke\",\"id\":9,\"cmd\":\"\xff\"}", 9, ""},
      {"{\"k\":\"invoke\",\"id\":10}\0{}"s, 10,
       "The request could not be read: a NUL byte is not allowed at line 1 column 23."},
      {R"({"k":"invoke","id":11,"args":{)", 11, ""},
      {R"({"id":12})", 12, "The request has no kind."},
      // Both keys read as "a" + U+FFFD: the refusal says why two different keys are one.
      {R"({"k":"invoke","id":13,"args":{"a\ud800":1,"a\udbff":2}})", 13,
       "The request could not be read: duplicate key `a\xEF\xBF\xBD` at line 1 column 52 (keys that differ "
       "only in unpaired surrogate halves read alike, each half as U+FFFD)."},
  };
  for (const auto& c : refused) {
    auto r = read_page_request(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->id, c.id) << c.text;
    ASSERT_TRUE(r->refusal) << c.text;
    if (!c.refusal.empty()) EXPECT_EQ(*r->refusal, c.refusal);
    else EXPECT_TRUE(r->refusal->starts_with("The request could not be read: ")) << *r->refusal;
  }
  // Empty text, a non-object, a missing id and a negative id all give nothing, since no id is left
  // to answer.
  for (std::string_view no_id : {"", "[]", R"({"k":"invoke"})", R"({"k":"invoke","id":-1})", "garbage"})
    EXPECT_FALSE(read_page_request(no_id)) << no_id;
}

}  // namespace
}  // namespace zt
