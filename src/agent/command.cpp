/*
 * Assembles the process that runs the user's coding agent for a chat turn. agent_arguments picks
 * the argument list: "codex" gets the ChatGPT form, and anything else gets the Claude Code form.
 * agent_command combines those arguments with the project folder as working directory and an
 * environment carrying PATH, the service URL, the sound-effect folders and the API key.
 */
#include "agent/command.hpp"

#include "render/engine.hpp"

namespace zt {

std::string agent_display_name(std::string_view agent) { return agent == "codex" ? "ChatGPT" : "Claude Code"; }

// For codex, a session replaces "--model", so a resumed run never passes a model, and "-" comes
// last. The Claude form can carry "--model" and "--resume" together.
std::vector<std::string> agent_arguments(std::string_view agent, const std::string& model,
                                         const std::optional<std::string>& session) {
  std::vector<std::string> args;
  if (agent == "codex") {
    args.push_back("exec");
    if (session) {
      // A resumed session keeps the model it was started with.
      args.push_back("resume");
      args.push_back(*session);
    } else if (!model.empty()) {
      args.push_back("--model");
      args.push_back(model);
    }
    args.push_back("--dangerously-bypass-approvals-and-sandbox");
    args.push_back("--skip-git-repo-check");
    args.push_back("--json");
    args.push_back("-");
    return args;
  }
  args = {"-p",           "--output-format",      "stream-json", "--verbose",         "--permission-mode",
          "acceptEdits",  "--allowedTools",       kClaudeAllowedTools, "--max-turns", "60",
          "--append-system-prompt", kClaudeSystemPrompt};
  if (!model.empty()) {
    args.push_back("--model");
    args.push_back(model);
  }
  if (session) {
    args.push_back("--resume");
    args.push_back(*session);
  }
  return args;
}

std::string prepend_path(const std::filesystem::path& folder, const std::string& path) {
  return folder.string() + ":" + path;
}

std::string agent_path_env(const std::filesystem::path& data_dir) {
  // Gives "<data_dir>/tools:" followed by the engine's PATH text, so the app's own tools are found
  // first.
  return prepend_path(data_dir / "tools", engine_path_env(engine_dir(data_dir)));
}

ProcCommand agent_command(const AgentCommandInputs& in, const std::string& augmented) {
  ProcCommand command = build_command(in.agent, augmented);
  command.args = agent_arguments(in.agent, in.model, in.session);
  command.cwd = in.project_dir;
  command.env["PATH"] = in.agent_path;
  command.env["ZENTROPE_API_URL"] = in.api_url;
  command.env["ZENTROPE_SFX_DIR"] = (in.data_dir / "sfx").string();
  command.env["ZENTROPE_SFX_CUSTOM_DIR"] = (in.data_dir / "sfx-custom").string();
  // Without a connected account, a key inherited by the app must not reach the agent's tools.
  command.env["ZENTROPE_API_KEY"] = in.api_key;
  return command;
}

}  // namespace zt
