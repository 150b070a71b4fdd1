/*
 * Runs one chat turn of a project's agent and stores its outcome, with helpers for titles,
 * prompts, error texts and the Codex model list. run_turn refuses early, takes the project's job
 * key through a TurnTicket, opens the feed, writes tools and guides, stores the user entry, then
 * runs at most two attempts whose output lines on_line folds into the assistant entry and the
 * feed. The session, the assistant entry and any notice are stored before the closing "done"
 * message, and run_agent closes the feed with the reply.
 */
#include "agent/turn.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <thread>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "agent/command.hpp"
#include "agent/stream.hpp"
#include "agent/tools.hpp"
#include "account/account.hpp"
#include "jobs/jobs.hpp"
#include "settings/settings.hpp"
#include "jobs/jobs.hpp"
#include "projects/attachments.hpp"
#include "projects/authoring_guide.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {

// One key per project, so the job registry refuses a second turn on a project while one holds its
// key.
std::string agent_job_key(const std::string& project_id) { return "agent:" + project_id; }

namespace {

std::string upper_first(const std::string& text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  UChar32 c;
  // Decodes the first code point and moves i past it; a malformed first sequence leaves c negative
  // and the text is returned unchanged.
  U8_NEXT(s, i, n, c);
  if (c < 0) return text;
  std::string upper;
  // Upper-cases with the root locale, so the result does not depend on the user's language;
  // "éclair" becomes "Éclair".
  icu::UnicodeString(c).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
  return upper + text.substr(static_cast<size_t>(i));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string title_from_prompt(std::string_view text) {
  const auto words = split_unicode_whitespace(text);
  if (words.empty()) return "New video";
  std::string title;
  for (size_t i = 0; i < words.size() && i < 6; ++i) {
    if (i > 0) title += ' ';
    title += words[i];
  }
  // Example: "make a short video about red foxes" has seven words and gives "Make a short video
  // about red…".
  if (words.size() >= 7) title += "\u2026";
  return upper_first(title);
}

std::string compose_agent_prompt(const std::string& prompt, const std::vector<std::string>& paths) {
  if (paths.empty()) return prompt;
  // A blank prompt with attachments still gets a sentence, so the agent is not sent the file list
  // alone.
  std::string text = trim_unicode(prompt).empty() ? std::string("Use the attached files in the video.") : prompt;
  text += "\n\nI attached these files. They are in the project folder; use them with relative paths:\n";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += '\n';
    text += "- " + paths[i];
  }
  return text;
}

ChatEntry new_chat_entry(std::string kind, std::string text) {
  ChatEntry entry;
  entry.id = new_uuid_v4();
  entry.kind = std::move(kind);
  entry.text = std::move(text);
  entry.at = now_ms();
  return entry;
}

std::expected<void, std::string> write_project_guides(const ProjectStore& store, const std::string& project_id) {
  auto dir = store.project_dir(project_id);
  if (!dir) return std::unexpected(dir.error());
  return write_authoring_guide(*dir);
}

std::string stderr_tail_text(const std::vector<std::string>& tail) {
  std::vector<std::string> chosen;
  // Walks back from the newest line keeping up to four trimmed non-blank lines; the second loop
  // restores oldest first. Example: tail "a", "", "b", "c", "d", "e" gives "b\nc\nd\ne".
  for (auto it = tail.rbegin(); it != tail.rend() && chosen.size() < 4; ++it) {
    std::string line = trim_unicode(*it);
    if (!line.empty()) chosen.push_back(std::move(line));
  }
  std::string text;
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    if (!text.empty()) text += '\n';
    text += *it;
  }
  return text;
}

bool is_lost_session_error(std::string_view error) {
  // Matching ignores ASCII case, and "session" and "not found" may appear anywhere in the text, in
  // either order.
  const std::string lower = ascii_lower(error);
  return lower.find("no conversation found") != std::string::npos ||
         (lower.find("session") != std::string::npos && lower.find("not found") != std::string::npos);
}

namespace {

// Holds the turn's job key from the busy check until an attempt takes it over, so a second
// send is refused at once and a stop during the preparation is seen.
class TurnTicket {
 public:
  TurnTicket(Jobs& jobs, JobTicket ticket) : jobs_(jobs), ticket_(std::move(ticket)) {}
  ~TurnTicket() { release(); }
  TurnTicket(const TurnTicket&) = delete;
  TurnTicket& operator=(const TurnTicket&) = delete;

  bool held() const { return held_; }
  bool cancelled() const { return ticket_.cancel && ticket_.cancel->fired(); }
  const JobTicket& ticket() const { return ticket_; }
  // run_registered_job unregisters the ticket itself.
  void handed_over() { held_ = false; }
  // Unregisters at most once: later calls, the destructor and calls after handed_over do nothing.
  void release() {
    if (held_) jobs_.unregister(ticket_);
    held_ = false;
  }

 private:
  Jobs& jobs_;
  JobTicket ticket_;
  bool held_ = true;
};

constexpr const char* kAgentCutOffSentence =
    "The agent was stopped by something outside Zentrope. Send your message again to continue.";

struct AttemptResult {
  std::optional<std::string> error;
  std::optional<std::string> new_session;
  bool cancelled = false;
};

// The turn itself; `feed` is opened once the turn holds the project's key.
Reply run_turn(const TurnContext& ctx, const AgentTurnRequest& request, const AgentTurnOptions& options,
               std::optional<FeedScope>& feed) {
  const std::string& id = request.project_id;
  const std::string key = agent_job_key(id);

  // Refusals that store nothing.
  const std::string prompt = trim_unicode(request.prompt);
  // Checked on the trimmed prompt, so whitespace alone counts as empty unless files are attached.
  if (prompt.empty() && request.attachments.empty()) return std::unexpected(std::string(kEmptyPromptSentence));
  auto first_ticket = ctx.jobs.try_register(key);
  if (!first_ticket) return std::unexpected(std::string(kTurnBusySentence));
  // From here on any early return unregisters the key through the ticket's destructor.
  auto ticket = std::make_unique<TurnTicket>(ctx.jobs, std::move(*first_ticket));
  // The feed opens only once the key is held, so a refused send never opens one.
  feed.emplace(ctx.feeds, key, request.channel, make_turn_summary());

  // The project and the settings of this turn.
  auto meta_path = ctx.projects.meta_path(id);
  if (!meta_path) return std::unexpected(meta_path.error());
  auto meta = ProjectStore::read_meta(*meta_path);
  if (!meta) return std::unexpected(meta.error());
  auto project_dir = ctx.projects.project_dir(id);
  if (!project_dir) return std::unexpected(project_dir.error());
  const std::string agent = meta->agent;
  const bool codex = agent == "codex";
  const Settings settings = ctx.settings.snapshot();
  const std::string model = codex ? settings.codexModel : settings.claudeModel;

  // Tools, environment, guides.
  if (auto tools = write_agent_tools(ctx.data_dir / "tools"); !tools) return std::unexpected(tools.error());
  const std::string augmented = augmented_path();
  const std::string agent_path = agent_path_env(ctx.data_dir);
  const std::optional<std::string> api_key = ctx.account.api_key();
  if (auto guides = write_project_guides(ctx.projects, id); !guides) return std::unexpected(guides.error());

  // Attachments, the user's entry, the title from the first prompt.
  auto imported = import_attachments(ctx.projects, id, request.attachments);
  if (!imported) return std::unexpected(imported.error());
  // From what the store knows of the history (an opened project's is known): a long history is
  // not read for it.
  auto talked = ctx.projects.holds_user_entry(id);
  if (!talked) return std::unexpected(talked.error());
  // Read before the user entry is appended below, which would otherwise always make it true.
  const bool first_turn = !*talked;
  ChatEntry user = new_chat_entry("user", prompt);
  user.attachments = *imported;
  if (auto appended = ctx.projects.append_chat(id, user); !appended) return std::unexpected(appended.error());
  // Only a project still holding the default title is renamed, so a title already changed stays.
  if (first_turn && meta->title == "New video") {
    if (auto titled = ctx.projects.set_project_title(id, title_from_prompt(prompt)); !titled)
      return std::unexpected(titled.error());
  }

  // The attempts.
  const std::string input = compose_agent_prompt(prompt, *imported);
  // One assistant entry serves both attempts: text and labels of a failed first attempt stay in
  // it.
  ChatEntry assistant = new_chat_entry("assistant", "");
  std::optional<std::string> session = meta->sessionId;
  std::optional<std::string> final_error;
  bool cancelled = false;
  const std::string display = agent_display_name(agent);
  const std::string not_installed = display + " is not installed or could not start. Open Setup to check it.";

  for (int attempt = 0; attempt < 2; ++attempt) {
    // The first attempt's ticket was handed to run_registered_job, which unregistered it, so a
    // retry must register the key again.
    if (attempt == 1) {
      auto again = ctx.jobs.try_register(key);
      if (!again) {
        // Another send took the project in the moment between the two attempts.
        final_error = not_installed;
        break;
      }
      ticket = std::make_unique<TurnTicket>(ctx.jobs, std::move(*again));
    }
    if (options.before_attempt) options.before_attempt(attempt);
    // Checked after before_attempt, so a stop sent during the preparation or at that moment ends
    // the turn as cancelled without starting the agent.
    if (ticket->cancelled()) {
      ticket->release();
      cancelled = true;
      break;
    }

    AttemptResult result;
    ClaudeStreamState claude_state;
    std::deque<std::string> tail;
    std::optional<std::string> stream_error;
    auto on_line = [&](std::string_view raw, bool from_stderr) {
      // Stored and sent texts must stay valid UTF-8, whatever reaches this point.
      std::string line = utf8_lossy(raw);
      if (from_stderr) {
        tail.push_back(std::move(line));
        if (tail.size() > kStderrTailLines) tail.pop_front();
        return;
      }
      auto events = codex ? parse_codex_line(line) : parse_claude_line(claude_state, line);
      for (const AgentEvent& event : events) {
        switch (event.kind) {
          case AgentEvent::Kind::Session: result.new_session = event.value; break;
          case AgentEvent::Kind::Text:
            // Text events are joined with a blank line, as separate paragraphs.
            if (!assistant.text.empty()) assistant.text += "\n\n";
            assistant.text += event.value;
            break;
          case AgentEvent::Kind::Activity: assistant.activity.push_back(event.value); break;
          // Only the last error event of the stream is kept.
          case AgentEvent::Kind::Error: stream_error = event.value; break;
          default: break;
        }
        // Every parsed event, including Session and FilesChanged, reaches the feed, whether or not
        // it changes the entry.
        feed->send(agent_event_json(event));
      }
    };

    // The project file is editable: nothing but the two known agents is ever started.
    if (agent != "claude" && agent != "codex") {
      ticket->release();
      result.error = not_installed;
    } else {
      AgentCommandInputs in{agent, model, session, *project_dir, ctx.data_dir, agent_path, api_key, api_base_url()};
      ProcCommand command = agent_command(in, augmented);
      // From here run_registered_job owns the registration, so the ticket must not unregister it
      // again.
      ticket->handed_over();
      auto outcome = run_registered_job(ctx.jobs, ticket->ticket(), command, input, on_line);
      if (!outcome) {
        // An agent that started and was then cut off (its job's supervisor killed) is there: only
        // one that could not start may be missing.
        result.error = job_broke(outcome.error()) ? kAgentCutOffSentence : not_installed;
      } else if (outcome->cancelled) {
        result.cancelled = true;
      } else if (outcome->success) {
        // A clean exit still fails the attempt when the stream reported an error.
        result.error = stream_error;
      } else if (stream_error) {
        result.error = stream_error;
      } else {
        // Without a stream error the stderr tail explains a failed exit; with no usable lines the
        // sentence names the agent.
        std::string tail_text = stderr_tail_text(std::vector<std::string>(tail.begin(), tail.end()));
        result.error = tail_text.empty() ? display + " stopped unexpectedly." : tail_text;
      }
    }

    // A session reported by a failed attempt is kept too, so it is stored at the end.
    if (result.new_session) session = result.new_session;
    if (result.cancelled) {
      cancelled = true;
      break;
    }
    // Only the first attempt retries, and only when it ran with a session and its error says that
    // session is lost; the retry runs with no session.
    if (attempt == 0 && result.error && session && is_lost_session_error(*result.error)) {
      session.reset();
      continue;
    }
    final_error = result.error;
    break;
  }
  // Only unregisters a key still held; a ticket already released or handed over is left as it is.
  ticket->release();

  // The end: session, entries, "done". A project deleted meanwhile (or removed from outside)
  // has nowhere to keep them: nothing is written, nothing made again, and the turn ends as it
  // would have, since what the user asked for happened.
  auto keep = [&](const std::expected<void, std::string>& step) -> std::optional<std::string> {
    // A failed step is ignored when the project folder no longer resolves, so a deleted project
    // ends the turn normally.
    if (step || !ctx.projects.project_dir(id)) return std::nullopt;
    return step.error();
  };
  // Written even when the session was reset, so a lost session is not resumed on the next turn.
  auto stored = ctx.projects.update(id, [&](ProjectMeta& m) { m.sessionId = session; });
  if (!stored) {
    // When the session cannot be stored, the assistant entry and notice are not appended either.
    if (auto failed = keep(std::unexpected(stored.error()))) return std::unexpected(*failed);
  } else {
    if (!assistant.text.empty() || !assistant.activity.empty()) {
      if (auto failed = keep(ctx.projects.append_chat(id, assistant))) return std::unexpected(*failed);
    }
    if (cancelled || final_error) {
      ChatEntry notice = new_chat_entry("notice", cancelled ? kStoppedNotice : *final_error);
      if (auto failed = keep(ctx.projects.append_chat(id, notice))) return std::unexpected(*failed);
    }
  }
  // A cancelled turn sends no error in "done", only its stop flag; the reply stays null even on
  // failure, since the outcome travels here.
  feed->send(agent_event_json(AgentEvent::done(cancelled ? std::nullopt : final_error, cancelled)));
  return ojson(nullptr);
}

}  // namespace

Reply run_agent(const TurnContext& ctx, const AgentTurnRequest& request, const AgentTurnOptions& options) {
  std::optional<FeedScope> feed;
  Reply reply = run_turn(ctx, request, options, feed);
  // feed is set only once run_turn held the project's key; it is closed with the same reply the
  // caller gets, refusal sentence or null.
  if (feed) feed->close(reply);
  return reply;
}

std::vector<CodexModel> parse_codex_models(std::string_view output) {
  // Parsing without exceptions: malformed output gives a discarded value and an empty list.
  const json value = json::parse(output, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return {};
  auto models = value.find("models");
  if (models == value.end() || !models->is_array()) return {};

  struct Candidate {
    CodexModel model;
    int64_t priority;
  };
  std::vector<Candidate> candidates;
  for (const json& element : *models) {
    if (!element.is_object()) continue;
    auto visibility = element.find("visibility");
    auto slug = element.find("slug");
    // Only entries with visibility "list" and a string slug are kept; the slug doubles as display
    // name when display_name is absent or not a string.
    if (visibility == element.end() || !visibility->is_string() || visibility->get<std::string>() != "list") continue;
    if (slug == element.end() || !slug->is_string()) continue;
    Candidate c{{slug->get<std::string>(), slug->get<std::string>()}, std::numeric_limits<int64_t>::max()};
    if (auto name = element.find("display_name"); name != element.end() && name->is_string())
      c.model.displayName = name->get<std::string>();
    // A missing, fractional or out-of-range priority stays at the int64 maximum and sorts last.
    if (auto priority = element.find("priority"); priority != element.end()) {
      if (priority->is_number_unsigned()) {
        const auto u = priority->get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) c.priority = static_cast<int64_t>(u);
      } else if (priority->is_number_integer()) {
        c.priority = priority->get<int64_t>();
      }
    }
    candidates.push_back(std::move(c));
  }
  // Stable sort keeps input order among equal priorities. Example: priorities 3, none, 1 give the
  // order 1, 3, none.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.priority < b.priority; });
  std::vector<CodexModel> out;
  for (auto& c : candidates) out.push_back(std::move(c.model));
  return out;
}

std::vector<CodexModel> codex_models(std::chrono::milliseconds limit) {
  ProcCommand command = build_command("codex");
  command.args = {"debug", "models"};
  auto output = command_output(command, limit);
  if (!output) return {};
  return parse_codex_models(*output);
}

ojson codex_models_json(const std::vector<CodexModel>& models) {
  ojson out = ojson::array();
  for (const auto& m : models) {
    ojson item = ojson::object();
    item["slug"] = m.slug;
    item["displayName"] = m.displayName;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace zt
