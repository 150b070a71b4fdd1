/*
 * Checks which outside tools the app needs are present, and installs the video engine. check_deps
 * starts one timed probe per tool, each on its own thread. Each probe runs the tool with a version
 * flag through run_probe, which drains both output pipes with poll and kills the child's process
 * group at the deadline. The texts are then judged by node_version_ok, ffmpeg_version_word and
 * deps_ready. The browser probe runs last, and only when an engine and a usable Node were found.
 * install_engine runs npm and then the engine's browser download as jobs, streaming each output
 * line to the channel.
 */
#include "services/deps.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <deque>
#include <future>
#include <system_error>
#include <thread>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "lib/app.hpp"
#include "services/engine.hpp"
#include "services/jobs.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {

// Absent texts become JSON null, not empty strings; the booleans and the expected engine version
// are always present.
ojson deps_to_json(const DepsStatus& s) {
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
  // Rebinding the view to the local trimmed copy keeps those bytes alive for the rest of the
  // function.
  v = trimmed;
  while (v.starts_with('v')) v.remove_prefix(1);
  // Keeps only the major part: "v22.3.0" loses its leading "v" and then everything from the first
  // dot, leaving "22", which passes; "v20.11.1" gives 20 and fails.
  v = v.substr(0, v.find('.'));
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return false;
  uint64_t major = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), major);
  // The remaining text must be digits only: "22abc" stops the parse early and is refused, as is a
  // number too large for 64 bits.
  if (ec != std::errc() || end != v.data() + v.size()) return false;
  return major >= 22;
}

std::optional<std::string> ffmpeg_version_word(const std::optional<std::string>& line) {
  if (!line) return std::nullopt;
  // Words split at any Unicode white space.
  std::vector<std::string> words;
  const std::string& text = *line;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  std::string word;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // Invalid bytes decode to a negative c, so they stay inside the current word instead of
    // splitting it.
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(text, static_cast<size_t>(start), static_cast<size_t>(i - start));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  if (words.size() >= 3) return words[2];
  return *line;
}

bool deps_ready(const DepsStatus& s) {
  // npm is not required; the engine must match ENGINE_VERSION exactly, and either one of the two
  // agent commands is enough.
  return s.nodeOk && s.ffmpeg && s.engine && *s.engine == ENGINE_VERSION && s.chrome && (s.claude || s.codex);
}

namespace {

// Runs the child to its end or the deadline, collecting standard output (standard error is
// read and dropped so the child never blocks on a full pipe). Nothing on time-out.
std::optional<std::pair<int, std::string>> run_probe(const ProcCommand& command, std::chrono::milliseconds limit) {
  auto child = spawn_child(command, /*pipe_stdin=*/false, /*pipe_output=*/true);
  if (!child) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto remaining_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  };
  std::string out;
  bool out_open = child->stdout_fd() >= 0, err_open = child->stderr_fd() >= 0;
  char buf[8192];
  while (out_open || err_open) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (out_open) fds[count++] = {child->stdout_fd(), POLLIN, 0};
    if (err_open) fds[count++] = {child->stderr_fd(), POLLIN, 0};
    // The wait shrinks with the time left, so limit bounds the whole probe rather than each poll;
    // once no time is left, poll returns at once.
    const int ready = ::poll(fds.data(), count, remaining_ms());
    if (ready < 0 && errno == EINTR) continue;
    // Zero means the deadline passed, and a negative result is a poll failure. Both end the
    // child's whole group, with a 500 ms grace before SIGKILL, and reap it before giving up.
    if (ready <= 0) {
      child->kill_group(std::chrono::milliseconds(500));
      (void)child->wait();
      return std::nullopt;
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        if (fds[k].fd == child->stdout_fd()) out.append(buf, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // A zero read (end of file) or a failed read closes that stream for good; once both streams
      // are shut, the loop ends.
      if (fds[k].fd == child->stdout_fd()) {
        child->close_stdout();
        out_open = false;
      } else {
        child->close_stderr();
        err_open = false;
      }
    }
  }
  // Both pipes closing does not mean the child has exited, so its status is checked every 5 ms
  // until the same deadline.
  while (true) {
    if (auto code = child->try_wait()) return std::pair{*code, std::move(out)};
    if (remaining_ms() == 0) {
      child->kill_group(std::chrono::milliseconds(500));
      (void)child->wait();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::optional<std::string> probe_output(const ProcCommand& command, std::chrono::milliseconds limit) {
  auto result = run_probe(command, limit);
  // A non-zero exit counts the same as a missing tool or a time-out.
  if (!result || result->first != 0) return std::nullopt;
  return trim_unicode(utf8_lossy(result->second));
}

bool probe_succeeds(const ProcCommand& command, std::chrono::milliseconds limit) {
  auto result = run_probe(command, limit);
  return result && result->first == 0;
}

DepsStatus check_deps(const std::filesystem::path& engine, const ProbeOptions& options) {
  const std::string augmented = augmented_path();
  // Each probe resolves its program along the augmented PATH and runs on its own thread, so the
  // five probes overlap and the slowest one, not their sum, bounds the wait.
  auto probe = [&](const char* program, const char* arg) {
    ProcCommand command = build_command(program, augmented);
    command.args.push_back(arg);
    return std::async(std::launch::async, [command = std::move(command), limit = options.limit] {
      return probe_output(command, limit);
    });
  };
  auto node = probe("node", "--version");
  auto npm = probe("npm", "--version");
  auto ffmpeg = probe("ffmpeg", "-version");
  auto claude = probe("claude", "--version");
  auto codex = probe("codex", "--version");

  // Each get blocks until its probe is done, so the Chrome probe below starts only after all five
  // have finished.
  DepsStatus s;
  s.node = first_line(node.get());
  s.npm = first_line(npm.get());
  s.ffmpeg = ffmpeg_version_word(first_line(ffmpeg.get()));
  s.claude = first_line(claude.get());
  s.codex = first_line(codex.get());
  s.nodeOk = node_version_ok(s.node);
  s.engine = engine_version(engine);
  s.engineExpected = std::string(ENGINE_VERSION);
  if (s.engine && s.nodeOk) s.chrome = probe_succeeds(engine_command(engine, {"browser", "path"}), options.limit);
  s.ready = deps_ready(s);
  return s;
}

std::expected<void, std::string> install_engine(App& app, const ChannelPtr& channel) {
  namespace fs = std::filesystem;
  const fs::path engine = engine_dir(app.data_dir);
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
  // --save-exact makes npm record the exact ENGINE_VERSION in package.json.
  npm.args = {"install", "hyperframes@" + std::string(ENGINE_VERSION), "--no-audit", "--no-fund", "--save-exact"};
  npm.cwd = engine;
  // Steps run in this order, and a failed step ends the loop before the next one starts.
  const Step steps[] = {{kInstallEngineLabel, std::move(npm)},
                        {kDownloadRendererLabel, engine_command(engine, {"browser", "ensure"})}};

  for (const Step& step : steps) {
    channel->send(job_event_step(step.label));
    // Keeps only the last kInstallStepLines lines from either stream for the failure message,
    // while every line still goes to the channel.
    std::deque<std::string> last;
    auto on_line = [&](std::string_view text, bool /*from_stderr*/) {
      std::string line = utf8_lossy(text);
      channel->send(job_event_line(line));
      last.push_back(std::move(line));
      if (last.size() > kInstallStepLines) last.pop_front();
    };
    auto outcome = run_job(app.jobs, "install:engine", step.command, std::nullopt, on_line);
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
      // A step's failure is reported on the channel and the function still returns success; only
      // folder and manifest problems come back as errors.
      return {};
    }
  }
  channel->send(job_event_done());
  return {};
}

}  // namespace zt
