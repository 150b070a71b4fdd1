/*
 * These tests cover how dispatch finds commands by name in a table and how a command's body reads
 * its arguments through Args. They also cover how refusals and exceptions become error replies. An
 * unknown name makes dispatch return false and nothing is replied. A known name is answered
 * through the port, and the test waits for that answer. Channel messages a body sends reach the
 * port's log before its reply. Channel references are checked separately through
 * parse_channel_ref.
 */
#include <gtest/gtest.h>

#include "support/fakes.hpp"

namespace zt {
namespace {

TEST(Dispatcher, NamesMatchExactly) {
  test::TestApp t;
  // Names must match exactly, with no change of case, no padding and no prefix. The empty name is
  // refused too.
  for (const char* name : {"Settings_get", "settings_get ", " settings_get", "settings", ""}) {
    auto port = std::make_shared<test::RecordingPort>();
    EXPECT_FALSE(dispatch(*t.app, command_table(), name, ojson::object(), port)) << name;
    EXPECT_FALSE(port->replied());
  }
  // Arguments a command does not read do not cause a refusal.
  EXPECT_TRUE(t.call("settings_get", {{"id", 5}})) << "unknown keys are ignored";
}

TEST(Dispatcher, ArgumentRefusalsNameCommandAndKey) {
  CommandTable table;
  table.add("probe", CommandKind::Task, [](App&, const Args& a) -> Reply {
    auto id = a.str("id");
    auto list = a.opt_str_list("attachments");
    auto ch = a.channel("onEvent");
    ch->send({{"type", "seen"}});
    return ojson{{"id", id}, {"n", list ? list->size() : 0}};
  });
  test::TestApp t;
  auto run = [&](ojson args) {
    auto port = std::make_shared<test::RecordingPort>();
    EXPECT_TRUE(dispatch(*t.app, table, "probe", std::move(args), port));
    return std::make_pair(port->wait(), port);
  };
  // A valid page-form reference, so that only the key under test is wrong.
  const std::string ref = test::channel_ref(7);
  struct Case { ojson args; const char* expect; };
  const Case cases[] = {
      {ojson::object(), "Invalid arguments for command probe: missing required key id."},
      {{{"id", 5}}, "Invalid arguments for command probe: key id: invalid type: a number, expected a string."},
      {{{"id", nullptr}}, "Invalid arguments for command probe: key id: invalid type: null, expected a string."},
      {{{"id", "a"}, {"attachments", {1}}, {"onEvent", ref}},
       "Invalid arguments for command probe: key attachments: invalid type: a number, expected a string."},
      {{{"id", "a"}}, "Invalid arguments for command probe: missing required key onEvent."},
      {{{"id", "a"}, {"onEvent", "nope"}},
       "Invalid arguments for command probe: key onEvent: expected a channel reference, found \"nope\"."},
      {{{"id", "a"}, {"onEvent", 3}},
       "Invalid arguments for command probe: key onEvent: invalid type: a number, expected a channel reference."},
  };
  for (const auto& c : cases) {
    auto [reply, port] = run(c.args);
    ASSERT_FALSE(reply) << c.args;
    EXPECT_EQ(reply.error(), c.expect);
    EXPECT_TRUE(port->messages().empty());
  }
  // Absent and null optional arguments count as not given; the message precedes the reply.
  for (ojson att : {ojson(nullptr), ojson::array({"x", "y"})}) {
    auto [reply, port] = run({{"id", "a"}, {"attachments", att}, {"onEvent", ref}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["n"], att.is_null() ? 0 : 2);
    auto log = port->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["type"], "seen");
    EXPECT_TRUE(log[1].contains("reply"));
  }
}

// A body that throws answers its call, and the process goes on serving calls.
TEST(Dispatcher, ThrowingBodiesAnswerTheirCall) {
  CommandTable table;
  // Short and Task commands both reply with the exception's message. A thrown non-exception, such
  // as the int 42, gets the generic failure sentence with the command's name.
  table.add("sentence", CommandKind::Short, [](App&, const Args&) -> Reply {
    throw std::runtime_error("The disk is full.");
  });
  table.add("task_sentence", CommandKind::Task, [](App&, const Args&) -> Reply {
    throw std::runtime_error("The disk is full.");
  });
  table.add("bare", CommandKind::Task, [](App&, const Args&) -> Reply { throw 42; });
  test::TestApp t;
  const std::pair<const char*, const char*> cases[] = {
      {"sentence", "The disk is full."},
      {"task_sentence", "The disk is full."},
      {"bare", "Command bare failed unexpectedly."},
  };
  for (auto [name, sentence] : cases) {
    auto port = std::make_shared<test::RecordingPort>();
    ASSERT_TRUE(dispatch(*t.app, table, name, ojson::object(), port));
    auto reply = port->wait();
    ASSERT_FALSE(reply) << name;
    EXPECT_EQ(reply.error(), sentence);
  }
  EXPECT_TRUE(t.call("settings_get", ojson::object()));
}

TEST(ChannelRef, OnlyThePageFormIsAReference) {
  EXPECT_EQ(parse_channel_ref("__ZT_CHANNEL__:42"), 42u);
  // Refused forms: no digits, a trailing letter, a lowercase prefix, a bare number, a sign, and 20
  // nines, which exceeds 18446744073709551615, the largest 64-bit unsigned value.
  for (const char* bad : {"__ZT_CHANNEL__:", "__ZT_CHANNEL__:4x", "__zt_channel__:1", "42", "__ZT_CHANNEL__:-1",
                          "__ZT_CHANNEL__:99999999999999999999"})
    EXPECT_FALSE(parse_channel_ref(bad)) << bad;
}

}  // namespace
}  // namespace zt
