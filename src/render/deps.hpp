#pragma once
// Whether this computer can make videos (the programs and the engine it needs), and the
// installation of the engine with npm.
#include <chrono>
#include <expected>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "jobs/proc.hpp"
#include "util/json.hpp"

namespace zt {

class Jobs;

struct DepsStatus {
  std::optional<std::string> node;
  bool nodeOk = false;
  std::optional<std::string> npm;
  std::optional<std::string> ffmpeg;
  std::optional<std::string> engine;
  std::string engineExpected;
  bool chrome = false;
  std::optional<std::string> claude;
  std::optional<std::string> codex;
  bool ready = false;
};

// The ten keys in their fixed order; absent texts as null.
ojson deps_to_json(const DepsStatus& status);

// Node.js 22 or newer, read from its version line ("v22.1.0", "22", "+22.1").
bool node_version_ok(const std::optional<std::string>& node);
// The version word of FFmpeg's first line (its third word), or the whole line when shorter.
std::optional<std::string> ffmpeg_version_word(const std::optional<std::string>& line);
bool deps_ready(const DepsStatus& status);

struct ProbeOptions {
  // A program that has not answered by then counts as giving no answer, so a hung program
  // cannot hold the status (or a problem report) back for ever.
  std::chrono::milliseconds limit{30000};
};

// Probes Node.js, npm, FFmpeg and the two agents at the same time, reads the engine's version
// and, when the engine can run, asks it whether its browser is in place. Never fails.
DepsStatus check_deps(const std::filesystem::path& engine, const ProbeOptions& options = {});

// A status being probed on a thread of its own (start_check_and_remember_deps).
using PendingDeps = std::shared_future<DepsStatus>;

// The status probed when the process starts, so that the probes run while the window and its
// web process come up. It answers the first request only (waiting for it if it is still
// running); every later request, and one made after an engine installation started, probes
// afresh.
class FirstDepsStatus {
 public:
  void set(PendingDeps pending);
  // The early status, once; nothing after that or when none was started.
  std::optional<DepsStatus> take();
  // Drops the early status: the computer has changed since it was probed.
  void forget();

 private:
  std::mutex mutex_;
  std::optional<PendingDeps> pending_;
};

inline constexpr std::string_view kInstallEngineLabel = "Installing the video engine";
inline constexpr std::string_view kDownloadRendererLabel = "Downloading the renderer";
inline constexpr std::string_view kEnginePackageManifest = R"({ "name": "zentrope-engine", "private": true })";
inline constexpr size_t kInstallStepLines = 8;

// The body of deps_install_engine: prepares the engine folder (the only errors it answers),
// then runs npm and the engine's browser set-up as the job "install:engine", reporting
// "step", "line" and one closing "done" or "failed" on `channel`.
std::expected<void, std::string> install_engine(const std::filesystem::path& data_dir, Jobs& jobs,
                                                const ChannelPtr& channel);


}  // namespace zt
