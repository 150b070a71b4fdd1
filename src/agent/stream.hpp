#pragma once
// The agents' JSON-lines output turned into chat events, and the short labels the chat shows
// in place of the agents' raw tool calls.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.hpp"
#include "util/json.hpp"

namespace zt {

// The message of the agent_send channel. Session, Text, Activity and Error carry one text
// (the id, the text, the label, the message); Done carries the turn's error and its stop flag.
struct AgentEvent {
  enum class Kind { Session, Text, Activity, FilesChanged, Error, Done };
  Kind kind = Kind::Text;
  std::string value;
  std::optional<std::string> done_error;
  bool cancelled = false;

  static AgentEvent session(std::string id) { return {Kind::Session, std::move(id), {}, false}; }
  static AgentEvent text(std::string text) { return {Kind::Text, std::move(text), {}, false}; }
  static AgentEvent activity(std::string label) { return {Kind::Activity, std::move(label), {}, false}; }
  static AgentEvent files_changed() { return {Kind::FilesChanged, {}, {}, false}; }
  static AgentEvent error(std::string message) { return {Kind::Error, std::move(message), {}, false}; }
  static AgentEvent done(std::optional<std::string> error, bool cancelled) {
    return {Kind::Done, {}, std::move(error), cancelled};
  }
  bool operator==(const AgentEvent&) const = default;
};

// The compact channel form: "type" first, then the variant's keys.
ojson agent_event_json(const AgentEvent& event);

// Claude Code's parser state for one attempt of a turn.
struct ClaudeStreamState {
  std::optional<std::string> last_session_id;
  bool files_changed = false;
};

std::optional<AgentEvent> read_session_id(ClaudeStreamState& state, const json& event);
std::vector<AgentEvent> parse_claude_line(ClaudeStreamState& state, std::string_view line);
std::vector<AgentEvent> parse_codex_line(std::string_view line);
std::string command_activity_label(std::string_view command);
std::vector<AgentEvent> codex_change_activities(const json& changes);

}  // namespace zt
