/*
 * Turns each output line of an agent into AgentEvents for the app, and agent_event_json serialises
 * those events. read_line_object first drops lines that are not a JSON object with a string
 * "type". parse_claude_line takes a ClaudeStreamState that the caller keeps across the lines of
 * one run. That state suppresses a repeated session id and holds a files-changed flag: a writing
 * tool call sets it, and the next "user" line reports and clears it. parse_codex_line keeps no
 * state; each line stands alone.
 */
#include "agent/stream.hpp"

#include <array>

#include "util/text.hpp"

namespace zt {
namespace {

// The line's object, or nothing for anything the parsers must skip silently: banners,
// broken JSON, two values on one line, a NUL byte anywhere, arrays, objects without a string
// "type". A key the agent repeats still leaves one JSON value (the last of its values counts),
// so unlike a stored file the line is not thrown away for it.
std::optional<json> read_line_object(std::string_view line) {
  auto value = parse_strict(line, RepeatedKeys::LastWins);
  if (!value || !value->is_object()) return std::nullopt;
  auto type = value->find("type");
  if (type == value->end() || !type->is_string()) return std::nullopt;
  return std::move(*value);
}

// Gives "" when the value is not an object, the key is missing, or its value is not a string.
std::string string_or_empty(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a pointer into `object` that is valid only while `object` lives. It is null when
// `object` is not an object or the key is missing, and the member's type is not checked.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Only ASCII A–Z are lowered; every other byte, including UTF-8, is left as it is.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// For example, "Frame.PNG" counts as a picture, while "clip.gif" does not.
bool is_picture(std::string_view path) {
  const std::string lower = ascii_lower(path);
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".webp"})
    if (lower.ends_with(ext)) return true;
  return false;
}

// Label of one Claude Code tool call, and whether the call writes project files.
std::pair<std::string, bool> claude_tool_label(const std::string& name, const json& input) {
  // Only Write, Edit and MultiEdit report that they write; those set the stream's files-changed
  // flag.
  if (name == "Write") return {"Built your video", true};
  if (name == "Edit" || name == "MultiEdit") return {"Updated your video", true};
  if (name == "TodoWrite") return {"Planned your video", false};
  if (name == "LS" || name == "Glob" || name == "Grep") return {"Looked around your project", false};
  if (name == "Read")
    return {is_picture(string_or_empty(input, "file_path")) ? "Checked how it looks" : "Looked over your video",
            false};
  if (name == "Bash") return {command_activity_label(string_or_empty(input, "command")), false};
  return {"Worked on your video", false};
}

}  // namespace

ojson agent_event_json(const AgentEvent& event) {
  ojson out = ojson::object();
  switch (event.kind) {
    case AgentEvent::Kind::Session:
      out["type"] = "session";
      out["id"] = event.value;
      break;
    case AgentEvent::Kind::Text:
      out["type"] = "text";
      out["text"] = event.value;
      break;
    case AgentEvent::Kind::Activity:
      out["type"] = "activity";
      out["label"] = event.value;
      break;
    case AgentEvent::Kind::FilesChanged:
      out["type"] = "filesChanged";
      break;
    case AgentEvent::Kind::Error:
      out["type"] = "error";
      out["message"] = event.value;
      break;
    case AgentEvent::Kind::Done:
      out["type"] = "done";
      // A successful finish is sent as "error": null.
      out["error"] = event.done_error ? ojson(*event.done_error) : ojson(nullptr);
      out["cancelled"] = event.cancelled;
      break;
  }
  return out;
}

// An id equal to the last stored non-empty id gives no event, so a "system" line and a "result"
// line with the same id yield one session event.
std::optional<AgentEvent> read_session_id(ClaudeStreamState& state, const json& event) {
  const json* id = member(event, "session_id");
  if (!id || !id->is_string()) return std::nullopt;
  const auto& text = id->get_ref<const std::string&>();
  if (state.last_session_id && !state.last_session_id->empty() && *state.last_session_id == text)
    return std::nullopt;
  state.last_session_id = text;
  return AgentEvent::session(text);
}

std::vector<AgentEvent> parse_claude_line(ClaudeStreamState& state, std::string_view line) {
  std::vector<AgentEvent> out;
  auto object = read_line_object(line);
  if (!object) return out;
  // read_line_object guarantees "type" is a string, so this reference is always valid.
  const auto& type = (*object)["type"].get_ref<const std::string&>();

  if (type == "system") {
    if (auto s = read_session_id(state, *object)) out.push_back(std::move(*s));
  } else if (type == "result") {
    if (auto s = read_session_id(state, *object)) out.push_back(std::move(*s));
    const json* is_error = member(*object, "is_error");
    // Only a boolean true counts as an error. The message is taken from "result" first, then from
    // "subtype", and the fixed sentence is the fallback.
    if (is_error && is_error->is_boolean() && is_error->get<bool>()) {
      const json* result = member(*object, "result");
      const json* subtype = member(*object, "subtype");
      if (result && result->is_string()) out.push_back(AgentEvent::error(result->get<std::string>()));
      else if (subtype && subtype->is_string()) out.push_back(AgentEvent::error(subtype->get<std::string>()));
      else out.push_back(AgentEvent::error("The agent stopped with an error."));
    }
  } else if (type == "assistant") {
    const json* message = member(*object, "message");
    const json* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array()) return out;
    for (const json& element : *content) {
      if (!element.is_object()) continue;
      const json* kind = member(element, "type");
      if (!kind || !kind->is_string()) continue;
      const auto& k = kind->get_ref<const std::string&>();
      if (k == "text") {
        // Text that is blank after trimming yields no event.
        std::string text = trim_unicode(string_or_empty(element, "text"));
        if (!text.empty()) out.push_back(AgentEvent::text(std::move(text)));
      } else if (k == "tool_use") {
        const json* input = member(element, "input");
        auto [label, writes] = claude_tool_label(string_or_empty(element, "name"), input ? *input : json(nullptr));
        if (writes) state.files_changed = true;
        out.push_back(AgentEvent::activity(std::move(label)));
      }
    }
  } else if (type == "user") {
    // Several writing calls before a "user" line (the tool results) still yield a single
    // FilesChanged event.
    if (state.files_changed) {
      state.files_changed = false;
      out.push_back(AgentEvent::files_changed());
    }
  }
  return out;
}

// Each change with a string "path" yields one "Updated your video" activity; a change without one
// yields nothing.
std::vector<AgentEvent> codex_change_activities(const json& changes) {
  std::vector<AgentEvent> out;
  if (!changes.is_array()) return out;
  for (const json& change : changes) {
    const json* path = member(change, "path");
    if (path && path->is_string()) out.push_back(AgentEvent::activity("Updated your video"));
  }
  return out;
}

std::vector<AgentEvent> parse_codex_line(std::string_view line) {
  std::vector<AgentEvent> out;
  auto object = read_line_object(line);
  if (!object) return out;
  const auto& type = (*object)["type"].get_ref<const std::string&>();
  const json* item = member(*object, "item");
  // This stays empty when there is no item object, so none of the comparisons below match.
  std::optional<std::string> item_type;
  if (item && item->is_object()) {
    const json* t = member(*item, "type");
    if (t && t->is_string()) item_type = t->get<std::string>();
  }

  if (type == "thread.started") {
    const json* id = member(*object, "thread_id");
    if (id && id->is_string()) out.push_back(AgentEvent::session(id->get<std::string>()));
  } else if (type == "item.started") {
    if (item_type == "command_execution")
      out.push_back(AgentEvent::activity(command_activity_label(string_or_empty(*item, "command"))));
  } else if (type == "item.completed") {
    if (item_type == "file_change") {
      const json* changes = member(*item, "changes");
      if (changes) out = codex_change_activities(*changes);
      // FilesChanged is sent even when "changes" is missing or yields no activity.
      out.push_back(AgentEvent::files_changed());
    } else if (item_type == "agent_message") {
      std::string text = trim_unicode(string_or_empty(*item, "text"));
      if (!text.empty()) out.push_back(AgentEvent::text(std::move(text)));
    } else if (item_type == "command_execution") {
      // A finished command is treated as possibly having changed project files.
      out.push_back(AgentEvent::files_changed());
    }
  } else if (type == "turn.failed") {
    const json* error = member(*object, "error");
    const json* message = error ? member(*error, "message") : nullptr;
    if (message && message->is_string())
      out.push_back(AgentEvent::error(message->get<std::string>()));
    else
      out.push_back(AgentEvent::error("The agent stopped with an error."));
  } else if (type == "error") {
    const json* message = member(*object, "message");
    std::string text = message && message->is_string() ? message->get<std::string>() : "The agent reported an error.";
    // Errors whose text starts with "Reconnecting..." are dropped and never shown.
    if (!text.starts_with("Reconnecting...")) out.push_back(AgentEvent::error(std::move(text)));
  }
  return out;
}

// Matches a substring anywhere in the command, and the first rule that matches wins. That is why
// "zentrope-voice say" must be checked before plain "zentrope-voice", and "zentrope-sfx add"
// before "zentrope-sfx".
std::string command_activity_label(std::string_view command) {
  auto has = [&](std::string_view needle) { return command.find(needle) != std::string_view::npos; };
  if (has("hyperframes lint") || has("hyperframes check")) return "Made sure it plays well";
  if (has("hyperframes snapshot")) return "Took a peek at the video";
  if (has("zentrope-voice say")) return "Recorded the voice";
  if (has("zentrope-voice")) return "Picked a voice";
  if (has("zentrope-sfx add")) return "Added a sound effect";
  if (has("zentrope-sfx")) return "Looked through the sound effects";
  return "Worked on your video";
}

}  // namespace zt
