#pragma once
// One chat turn: the project's coding agent (Claude Code or Codex) runs as a child process in
// the project folder, its output becomes chat events and stored entries, and its session is
// kept for the next turn. Also the Codex model list for the settings.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.hpp"
#include "core/job_feed.hpp"
#include "projects/store.hpp"

namespace zt {

class SettingsStore;
class AccountService;
class Jobs;

inline constexpr const char* kEmptyPromptSentence = "Write what the video should be about.";
inline constexpr const char* kTurnBusySentence = "This project is already working. Wait for it or stop it.";
inline constexpr const char* kStoppedNotice = "Stopped.";

std::string agent_job_key(const std::string& project_id);

// The first six words, "…" when there were more, the first letter upper-cased; "New video"
// when the text has no word.
std::string title_from_prompt(std::string_view text);
// The message the agent reads: the prompt, and the list of attached files when there are any.
std::string compose_agent_prompt(const std::string& prompt, const std::vector<std::string>& paths);
ChatEntry new_chat_entry(std::string kind, std::string text);
// Rewrites CLAUDE.md and AGENTS.md when they differ from the authoring guide.
// Error: "Could not update <file name>: <system text>".
std::expected<void, std::string> write_project_guides(const ProjectStore& store, const std::string& project_id);

// Lines of the agent's standard error kept for the error message of a failed attempt.
inline constexpr size_t kStderrTailLines = 200;
// Up to four last non-blank lines of the tail, oldest first, joined by line feeds.
std::string stderr_tail_text(const std::vector<std::string>& tail);
// Whether an attempt's error says the resumed session is unknown to the agent.
bool is_lost_session_error(std::string_view error);

// What the back end keeps of a running turn for a page that comes back to it (the page that
// started the turn keeps it all): the newest text, and the newest activity labels.
struct LiveTurnLimits {
  size_t text_bytes = 64 << 10;
  size_t activity_labels = 500;
};
// Folds the turn's messages into {"type":"snapshot","text","activity"}: the text as the page
// joins it ("…" before it when older text was let go), the labels in arrival order.
std::unique_ptr<FeedSummary> make_turn_summary(LiveTurnLimits limits = {});

struct AgentTurnRequest {
  std::string project_id;
  std::string prompt;
  std::vector<std::string> attachments;
  ChannelPtr channel;
};

struct AgentTurnOptions {
  // Called just before each attempt would start its agent (0, then 1 for a retry), with the
  // turn's job key registered. Tests use it to act at that moment.
  std::function<void(int attempt)> before_attempt;
};

// What a turn uses: the data folder (tools, engine), the project, settings and account stores,
// the registry its job joins and the feeds through which a page comes back to it.
struct TurnContext {
  const std::filesystem::path& data_dir;
  ProjectStore& projects;
  const SettingsStore& settings;
  const AccountService& account;
  Jobs& jobs;
  JobFeeds& feeds;
};

// The body of agent_send: null when the turn reached its end (its outcome is in the closing
// "done" message), or the sentence that refused or ended it. From the moment it takes the
// project's key until it answers, its messages also reach whoever follows it (agent_watch).
Reply run_agent(const TurnContext& ctx, const AgentTurnRequest& request, const AgentTurnOptions& options = {});

struct CodexModel {
  std::string slug;
  std::string displayName;
  bool operator==(const CodexModel&) const = default;
};

inline constexpr std::chrono::milliseconds kCodexModelsLimit{15000};
// The listed models of `codex debug models` output, by priority (stable); [] for anything else.
std::vector<CodexModel> parse_codex_models(std::string_view output);
// Runs `codex debug models`; a listing still running after `limit` is stopped and gives [].
std::vector<CodexModel> codex_models(std::chrono::milliseconds limit = kCodexModelsLimit);
ojson codex_models_json(const std::vector<CodexModel>& models);


}  // namespace zt
