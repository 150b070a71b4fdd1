#pragma once
// How one attempt of a chat turn starts the user's coding agent: program, arguments, folder,
// environment.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/proc.hpp"

namespace zt {

inline constexpr const char* kClaudeAllowedTools =
    "Read,Write,Edit,MultiEdit,Glob,Grep,Bash(hyperframes lint:*),Bash(hyperframes snapshot:*),"
    "Bash(hyperframes check:*),Bash(zentrope-voice:*),Bash(zentrope-sfx:*)";
inline constexpr const char* kClaudeSystemPrompt =
    "You are running inside the Zentrope desktop app. Follow CLAUDE.md (or AGENTS.md) in the current folder "
    "exactly: it is the authoring guide for this project.";

// "ChatGPT" for "codex", "Claude Code" for anything else.
std::string agent_display_name(std::string_view agent);

// The arguments after the program name; the message itself goes to standard input.
std::vector<std::string> agent_arguments(std::string_view agent, const std::string& model,
                                         const std::optional<std::string>& session);

// The folder, ":", then the PATH text.
std::string prepend_path(const std::filesystem::path& folder, const std::string& path);
// The tools folder, the engine's command folder, then the augmented PATH.
std::string agent_path_env(const std::filesystem::path& data_dir);

struct AgentCommandInputs {
  std::string agent;
  std::string model;
  std::optional<std::string> session;
  std::filesystem::path project_dir;
  std::filesystem::path data_dir;
  std::string agent_path;
  std::optional<std::string> api_key;
  std::string api_url;
};

// The full command. `augmented` is the PATH the program is looked up on.
ProcCommand agent_command(const AgentCommandInputs& in, const std::string& augmented);

}  // namespace zt
