/*
 * Decides whether this computer can make videos, and installs the engine. check_deps starts five
 * version probes at once, reads their first lines, derives nodeOk and the FFmpeg version word from
 * them, reads the engine's version, and asks the engine about its browser only when that version
 * exists and Node passes; deps_ready then combines the fields. FirstDepsStatus holds one pending
 * start-up probe under a mutex and hands it out once. install_engine writes a package manifest
 * when none can be found, then runs npm and the browser set-up in turn, streaming each output line
 * to the channel and stopping at the first step that fails.
 */
#include "render/deps.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <deque>
#include <future>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "jobs/jobs.hpp"
#include "render/engine.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {

ojson deps_to_json(const DepsStatus& s) {
  // Absent texts become null rather than missing keys, so every key is always written.
  auto text = [](const std::optional<std::string>& v) { return v ? ojson(*v) : ojson(nullptr); };
  ojson out = ojson::object();
  out["node"] = text(s.node);
  out["nodeOk"] = s.nodeOk;
  out["npm"] = text(s.npm);
  out["ffmpeg"] = text(s.ffmpeg);
  out["engine"] = text(s.engine);
  out["engineExpected"] = s.engineExpected;
  out["chrome"] = s.chrome;
  out["claude"] = text(s.claude);
  out["codex"] = text(s.codex);
  out["ready"] = s.ready;
  return out;
}

bool node_version_ok(const std::optional<std::string>& node) {
  if (!node) return false;
  std::string_view v = *node;
  std::string trimmed = trim_unicode(v);
  v = trimmed;
  while (v.starts_with('v')) v.remove_prefix(1);
  v = v.substr(0, v.find('.'));
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return false;
  uint64_t major = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), major);
  // A partial parse such as "22rc", or a number too large for uint64_t, counts as not ok.
  if (ec != std::errc() || end != v.data() + v.size()) return false;
  return major >= 22;
}

std::optional<std::string> ffmpeg_version_word(const std::optional<std::string>& line) {
  if (!line) return std::nullopt;
  const auto words = split_unicode_whitespace(*line);
  if (words.size() >= 3) return words[2];
  return *line;
}

bool deps_ready(const DepsStatus& s) {
  // The engine must match ENGINE_VERSION exactly, and either agent is enough.
  return s.nodeOk && s.ffmpeg && s.engine && *s.engine == ENGINE_VERSION && s.chrome && (s.claude || s.codex);
}

DepsStatus check_deps(const std::filesystem::path& engine, const ProbeOptions& options) {
  const std::string augmented = augmented_path();
  auto probe = [&](const char* program, const char* arg) {
    ProcCommand command = build_command(program, augmented);
    command.args.push_back(arg);
    // Each task owns its command and limit, so it cannot outlive what it reads; launch::async runs
    // all five probes concurrently.
    return std::async(std::launch::async, [command = std::move(command), limit = options.limit] {
      return command_output(command, limit);
    });
  };
  auto node = probe("node", "--version");
  auto npm = probe("npm", "--version");
  auto ffmpeg = probe("ffmpeg", "-version");
  auto claude = probe("claude", "--version");
  auto codex = probe("codex", "--version");

  DepsStatus s;
  // Each get() blocks in turn, so the total wait is about that of the slowest probe, not the sum.
  s.node = first_line(node.get());
  s.npm = first_line(npm.get());
  s.ffmpeg = ffmpeg_version_word(first_line(ffmpeg.get()));
  s.claude = first_line(claude.get());
  s.codex = first_line(codex.get());
  s.nodeOk = node_version_ok(s.node);
  s.engine = engine_version(engine);
  s.engineExpected = std::string(ENGINE_VERSION);
  // The engine's command needs Node, so chrome stays false when either check fails.
  if (s.engine && s.nodeOk) {
    auto browser = run_captured(engine_command(engine, {"browser", "path"}), options.limit);
    s.chrome = browser && browser->exit_code == 0;
  }
  s.ready = deps_ready(s);
  return s;
}

void FirstDepsStatus::set(PendingDeps pending) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(pending);
}

std::optional<DepsStatus> FirstDepsStatus::take() {
  std::optional<PendingDeps> pending;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the slot under the lock, so a second take finds nothing; the wait in get()
    // happens outside the lock, so a slow probe never blocks set or forget.
    pending.swap(pending_);
  }
  // A default-constructed future is not valid and has no status to give.
  if (!pending || !pending->valid()) return std::nullopt;
  return pending->get();
}

void FirstDepsStatus::forget() {
  std::lock_guard lock(mutex_);
  pending_.reset();
}

std::expected<void, std::string> install_engine(const std::filesystem::path& data_dir, Jobs& jobs,
                                                const ChannelPtr& channel) {
  namespace fs = std::filesystem;
  const fs::path engine = engine_dir(data_dir);
  std::error_code ec;
  fs::create_directories(engine, ec);
  if (ec) return std::unexpected("Could not create " + path_display_text(engine) + ": " + error_text(ec));
  const fs::path manifest = engine / "package.json";
  (void)fs::status(manifest, ec);
  if (ec) {
    if (auto written = write_file_atomic(manifest, kEnginePackageManifest); !written)
      return std::unexpected("Could not write " + path_display_text(manifest) + ": " + written.error());
  }

  struct Step {
    std::string_view label;
    ProcCommand command;
  };
  ProcCommand npm = build_command("npm");
  npm.args = {"install", "hyperframes@" + std::string(ENGINE_VERSION), "--no-audit", "--no-fund", "--save-exact"};
  npm.cwd = engine;
  const Step steps[] = {{kInstallEngineLabel, std::move(npm)},
                        {kDownloadRendererLabel, engine_command(engine, {"browser", "ensure"})}};

  for (const Step& step : steps) {
    channel->send(job_event_step(step.label));
    // Only the newest kInstallStepLines (8) lines are kept, for the failure message.
    std::deque<std::string> last;
    auto on_line = [&](std::string_view text, bool /*from_stderr*/) {
      std::string line = utf8_lossy(text);
      channel->send(job_event_line(line));
      last.push_back(std::move(line));
      if (last.size() > kInstallStepLines) last.pop_front();
    };
    auto outcome = run_job(jobs, "install:engine", step.command, std::nullopt, on_line);
    std::string failure;
    if (!outcome) {
      failure = std::string(step.label) + " could not start. Is Node.js installed? (" + outcome.error() + ")";
    } else if (outcome->cancelled) {
      failure = std::string(step.label) + " was stopped.";
    } else if (!outcome->success) {
      failure = std::string(step.label) + " failed:\n";
      for (size_t k = 0; k < last.size(); ++k) {
        if (k) failure += '\n';
        failure += last[k];
      }
    }
    if (!failure.empty()) {
      channel->send(job_event_failed(failure));
      // A failed step is reported on the channel only; the caller's error covers just the folder
      // preparation above.
      return {};
    }
  }
  channel->send(job_event_done());
  return {};
}

}  // namespace zt
