#pragma once
// Rendering a project's composition to MP4 with the engine: output naming, progress lines,
// the bounded log and the failure message, and the render job itself.
#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/channel.hpp"
#include "core/job_feed.hpp"

namespace zt {

class ProjectStore;
class SettingsStore;
class Jobs;

inline constexpr size_t RENDER_LOG_LIMIT = 400;
inline constexpr size_t RENDER_FAILURE_LINES = 6;
inline constexpr size_t SLUG_MAX_CHARS = 48;

inline constexpr std::string_view kNothingToRender = "There is nothing to render yet. Describe a video first.";
inline constexpr std::string_view kEngineMissing = "The video engine is not installed. Open Setup to install it.";
inline constexpr std::string_view kRenderSilent = "The render stopped without saying why.";
inline constexpr std::string_view kRenderFirst = "Render the video first.";
inline constexpr std::string_view kEngineRestarting = "Starting the video engine again";
inline constexpr std::string_view kEngineFailedTwice =
    "The video engine lost its browser and was started again, but the render failed again. Close other heavy programs and try again.";

// A title made safe for a file name: ASCII letters lowered, other letters and numbers kept,
// everything else a single "-" between words, at most 48 characters; "video" when empty.
std::string slugify(std::string_view title);
// Local time as "%Y%m%d-%H%M%S".
std::string render_timestamp(std::chrono::system_clock::time_point when);
std::string render_output_name(std::string_view slug, std::string_view timestamp);
// The output path in `renders` for this slug and time that no file takes yet: the plain name,
// else the name with "-2", "-3", … before ".mp4", so a render never writes over another.
std::filesystem::path unique_render_path(const std::filesystem::path& renders, std::string_view slug,
                                         std::string_view timestamp);
// "delivery" and "draft" pass; any other stored value renders as "looks".
std::string render_quality(std::string_view stored);
std::vector<std::string> render_cli_args(const std::filesystem::path& project, const std::filesystem::path& output,
                                         std::string_view quality);

struct RenderProgress {
  std::string stage;
  double percent = 0;
};
// A line "@hf-progress {json}" (surrounding white space allowed) with a string "code" and a
// number "pct"; the percentage clamped to 0..100. Anything else is not a progress line.
std::optional<RenderProgress> parse_progress_line(std::string_view line);
std::string progress_label(std::string_view stage);

// The render's output lines, oldest first, at most RENDER_LOG_LIMIT.
class RenderLog {
 public:
  void push(std::string line);
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::deque<std::string> lines_;
};
// The last meaningful lines of the log (no progress, trace or blank lines), trimmed and
// joined with line feeds; a fixed sentence when there are none.
std::string render_failure_message(const std::deque<std::string>& log);

// Whether a failed render's log shows the engine's browser gone (its connection reset or
// closed, its target closed) before the video was written: a failure a new start mends.
bool engine_lost_browser(const std::deque<std::string>& log);

// The names in `renders` that have the form of the engine's scratch folders (a render's work
// folder "work-<job uuid>-XXXXXX", an output's transaction folder ".<stem>.hf-transaction-XXXXXX").
std::set<std::string> render_scratch_names(const std::filesystem::path& renders);
// Removes what the engine process `engine` left of the render to `output` in `renders`: its
// transaction folder and its work folder (the one whose owner file names `engine`), never a
// name in `before` (taken before the render began) and never anything of another name.
void remove_render_scratch(const std::filesystem::path& renders, const std::filesystem::path& output, pid_t engine,
                           const std::set<std::string>& before);

struct RenderOptions {
  // How long the engine gets after SIGTERM to close its browsers and remove its work folder
  // before its process group is killed.
  std::chrono::milliseconds stop_grace{30000};
};

// "render:" and the project id: the render's key among the jobs and the feeds.
std::string render_job_key(const std::string& project_id);

// What a render uses: the engine in the data folder, the project and its settings, the
// registry its job joins and the feeds through which a page comes back to it.
struct RenderContext {
  const std::filesystem::path& data_dir;
  ProjectStore& projects;
  const SettingsStore& settings;
  Jobs& jobs;
  JobFeeds& feeds;
};

// Folds a render's messages into the newest "progress" message ("Getting ready" at 0 % before
// the engine's first one): what a page that comes back to the render shows first.
std::unique_ptr<FeedSummary> make_render_summary();

// The body of render_start: refuses before any message with one sentence, else sends progress
// and exactly one of "done", "failed" or "cancelled" on `channel`. From the moment it takes the
// project's key until it answers, its messages also reach whoever follows it (render_watch).
std::expected<void, std::string> run_render(const RenderContext& ctx, const std::string& project_id,
                                            const ChannelPtr& channel, const RenderOptions& options = {});

}  // namespace zt
