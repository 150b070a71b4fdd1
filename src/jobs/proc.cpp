#include "jobs/proc.hpp"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "jobs/supervised.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

extern char** environ;

namespace zt {

namespace {

// A variable that is unset or not valid UTF-8 counts as unset.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return {};
  std::string_view s(v);
  return is_valid_utf8(s) ? std::string(s) : std::string();
}

bool is_executable_file(const std::string& candidate) {
  struct stat st{};
  if (::stat(candidate.c_str(), &st) != 0) return false;  // follows links
  if (!S_ISREG(st.st_mode)) return false;
  return ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<char*> exec_list(std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (auto& t : texts) list.push_back(t.data());
  list.push_back(nullptr);
  return list;
}

std::vector<std::string> child_environment(const ProcCommand& command) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    if (command.env.contains(name)) continue;
    out.emplace_back(entry);
  }
  for (const auto& [name, value] : command.env)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

std::optional<std::string> start_refusal(const ProcCommand& command) {
  // A bare name was found on no folder of the search path. Starting it would resolve it
  // against the working folder (a project folder the agent writes to), so refuse it instead.
  if (command.program.find('/') == std::string::npos) return errno_text(ENOENT);
  if (command.cwd) {
    // The start would fail too, but this gives a clear system text.
    struct stat st{};
    if (::stat(command.cwd->c_str(), &st) != 0) return errno_text(errno);
    if (!S_ISDIR(st.st_mode)) return errno_text(ENOTDIR);
  }
  return std::nullopt;
}

PathFacts current_path_facts() {
  return PathFacts{env_text("PATH"), env_text("HOME"), env_text("NVM_DIR")};
}

std::string augmented_path(const PathFacts& facts) {
  std::vector<std::string> entries{
      facts.home + "/.local/bin",
      facts.home + "/.npm-global/bin",
      facts.home + "/.volta/bin",
  };
  const std::string nvm = facts.nvm_dir.empty() ? facts.home + "/.nvm" : facts.nvm_dir;
  std::error_code ec;
  // Directory-listing order on purpose: the version manager's own order is not ours to change.
  for (std::filesystem::directory_iterator it(nvm + "/versions/node", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_directory(ec2) || ec2) continue;  // follows links
    entries.push_back(utf8_lossy(it->path().string()) + "/bin");
  }
  entries.emplace_back("/usr/local/bin");
  if (!facts.path.empty()) entries.push_back(facts.path);

  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ':';
    out += entries[i];
  }
  return out;
}

std::string augmented_path() { return augmented_path(current_path_facts()); }

ProcCommand build_command(std::string_view program, const std::string& augmented) {
  ProcCommand cmd;
  cmd.program = std::string(program);
  size_t start = 0;
  while (start <= augmented.size()) {
    size_t end = augmented.find(':', start);
    if (end == std::string::npos) end = augmented.size();
    std::string folder = augmented.substr(start, end - start);
    start = end + 1;
    // An empty entry would mean the working folder, which for a project is agent-written.
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + std::string(program);
    if (is_executable_file(candidate)) {
      cmd.program = std::move(candidate);
      break;
    }
  }
  cmd.env["PATH"] = augmented;
  return cmd;
}

ProcCommand build_command(std::string_view program) { return build_command(program, augmented_path()); }

// ---- command_output ---------------------------------------------------------------------

std::optional<CapturedRun> run_captured(const ProcCommand& command, std::optional<std::chrono::milliseconds> limit,
                                        std::chrono::milliseconds drain) {
  auto spawned = spawn_supervised(command, false, kLeftoverGrace);
  if (!spawned) return std::nullopt;
  SupervisedChild& child = *spawned;
  std::string out;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (limit) deadline = std::chrono::steady_clock::now() + *limit;
  const PumpEnd end = pump(child, {.cancel_fd = -1,
                                   .cancelled = {},
                                   .input = std::nullopt,
                                   .drain = drain,
                                   .deadline = deadline,
                                   .on_data = [&](std::string_view data, bool from_stderr) {
                                     if (!from_stderr) out.append(data);
                                   },
                                   .on_end = {}});
  // Nothing of a probe outlives it: what it left running, or all of it when it ran out of time.
  child.end_run(kLeftoverGrace);
  if (end == PumpEnd::kTimedOut || !child.program_exit()) return std::nullopt;
  return CapturedRun{*child.program_exit(), std::move(out)};
}

std::optional<std::string> command_output(const ProcCommand& command, std::optional<std::chrono::milliseconds> limit) {
  auto run = run_captured(command, limit);
  if (!run || run->exit_code != 0) return std::nullopt;
  return trim_unicode(utf8_lossy(run->out));
}

std::optional<std::string> command_output(std::string_view program, const std::vector<std::string>& args) {
  ProcCommand cmd = build_command(program);
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  return command_output(cmd);
}

}  // namespace zt
