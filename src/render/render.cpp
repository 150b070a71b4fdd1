#include "render/render.hpp"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "jobs/jobs.hpp"
#include "projects/libraries.hpp"
#include "projects/store.hpp"
#include "settings/settings.hpp"
#include "render/engine.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zt {

namespace {

bool keeps_in_slug(UChar32 c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool all_of_class(std::string_view text, size_t count, bool (*accept)(char)) {
  return text.size() == count && std::all_of(text.begin(), text.end(), accept);
}
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The engine's temporary folder names end in six letters or digits after a "-".
bool has_temp_suffix(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
         all_of_class(name.substr(prefix.size()), 6, is_alnum);
}

// "work-" + a render job's UUID + "-" + six letters or digits: the engine's work folder.
bool is_work_folder_name(std::string_view name) {
  if (!name.starts_with("work-") || name.size() != 5 + 36 + 1 + 6) return false;
  const std::string_view uuid = name.substr(5, 36);
  static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
  size_t at = 0;
  for (size_t g : kGroups) {
    if (!all_of_class(uuid.substr(at, g), g, is_lower_hex)) return false;
    at += g;
    if (at < 36 && uuid[at++] != '-') return false;
  }
  return has_temp_suffix(name, name.substr(0, 5 + 36 + 1));
}

// The engine's note of one process id. It lies in the project, where the agent can put
// anything in its place.
constexpr ReadLimit kOwnerFileLimit{.max_bytes = 64 << 10};

// The process id that the engine's owner file in `folder` names, if it names one.
std::optional<int64_t> scratch_owner(const std::filesystem::path& folder) {
  auto bytes = read_file(folder / "owner.json", kOwnerFileLimit);
  if (!bytes) return std::nullopt;
  auto owner = parse_strict(*bytes);
  if (!owner || !owner->is_object()) return std::nullopt;
  auto pid = owner->find("pid");
  if (pid == owner->end() || !pid->is_number_integer()) return std::nullopt;
  return pid->get<int64_t>();
}

}  // namespace

std::set<std::string> render_scratch_names(const std::filesystem::path& renders) {
  std::set<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(renders, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_work_folder_name(name) || name.find(".hf-transaction-") != std::string::npos) names.insert(name);
  }
  return names;
}

void remove_render_scratch(const std::filesystem::path& renders, const std::filesystem::path& output, pid_t engine,
                           const std::set<std::string>& before) {
  namespace fs = std::filesystem;
  const std::string transaction = "." + output.stem().string() + ".hf-transaction-";
  for (const std::string& name : render_scratch_names(renders)) {
    if (before.contains(name)) continue;
    const fs::path folder = renders / name;
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // The transaction folder carries this render's own output name; a work folder names no
    // output, so only the one whose owner file names this render's engine process is taken.
    const bool ours = has_temp_suffix(name, transaction) ||
                      (is_work_folder_name(name) && engine > 0 && scratch_owner(folder) == engine);
    if (!ours) continue;
    std::error_code ec;
    fs::remove_all(folder, ec);  // links inside are removed, never followed
  }
}

std::string slugify(std::string_view title) {
  // Map every character, then rebuild with one "-" between the pieces that remain.
  std::string mapped;
  mapped.reserve(title.size());
  const auto* s = reinterpret_cast<const uint8_t*>(title.data());
  const auto n = static_cast<int32_t>(title.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c >= 'A' && c <= 'Z') {
      mapped += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      mapped += static_cast<char>(c);
    } else if (c > 0x7F && keeps_in_slug(c)) {
      mapped.append(title.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    } else {
      mapped += '-';
    }
  }
  std::string joined;
  size_t pos = 0;
  while (pos <= mapped.size()) {
    size_t dash = mapped.find('-', pos);
    if (dash == std::string::npos) dash = mapped.size();
    if (dash > pos) {
      if (!joined.empty()) joined += '-';
      joined.append(mapped, pos, dash - pos);
    }
    pos = dash + 1;
  }
  std::string slug = first_chars(joined, SLUG_MAX_CHARS);
  return slug.empty() ? std::string("video") : slug;
}

std::string render_timestamp(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  const size_t len = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return std::string(buf, len);
}

std::string render_output_name(std::string_view slug, std::string_view timestamp) {
  std::string name(slug);
  name += '-';
  name += timestamp;
  name += ".mp4";
  return name;
}

std::filesystem::path unique_render_path(const std::filesystem::path& renders, std::string_view slug,
                                         std::string_view timestamp) {
  auto taken = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
  };
  std::filesystem::path path = renders / render_output_name(slug, timestamp);
  for (int n = 2; taken(path); ++n) {
    path = renders / render_output_name(slug, std::string(timestamp) + "-" + std::to_string(n));
  }
  return path;
}

std::string render_quality(std::string_view stored) {
  if (stored == "delivery" || stored == "draft") return std::string(stored);
  return "looks";
}

std::vector<std::string> render_cli_args(const std::filesystem::path& project, const std::filesystem::path& output,
                                         std::string_view quality) {
  return {"render", path_display_text(project), "-o", path_display_text(output), "-q", render_quality(quality), "--format", "mp4"};
}

std::optional<RenderProgress> parse_progress_line(std::string_view line) {
  static constexpr std::string_view kMarker = "@hf-progress ";
  const std::string trimmed = trim_unicode(line);
  if (!std::string_view(trimmed).starts_with(kMarker)) return std::nullopt;
  json value = json::parse(std::string_view(trimmed).substr(kMarker.size()), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto code = value.find("code");
  auto pct = value.find("pct");
  if (code == value.end() || !code->is_string() || pct == value.end() || !pct->is_number()) return std::nullopt;
  const double raw = pct->get<double>();
  return RenderProgress{code->get<std::string>(), std::clamp(raw, 0.0, 100.0)};
}

std::string progress_label(std::string_view stage) {
  if (stage == "setup" || stage == "probe" || stage == "compile") return "Getting ready";
  if (stage == "capture" || stage == "frames") return "Drawing frames";
  if (stage == "encode") return "Encoding video";
  if (stage == "assemble") return "Finishing";
  return "Rendering";
}

void RenderLog::push(std::string line) {
  lines_.push_back(std::move(line));
  while (lines_.size() > RENDER_LOG_LIMIT) lines_.pop_front();
}

std::string render_failure_message(const std::deque<std::string>& log) {
  std::vector<const std::string*> kept;
  for (const auto& line : log) {
    if (line.starts_with("@hf-progress")) continue;
    if (line.find("[Render:trace]") != std::string::npos) continue;
    if (trim_unicode(line).empty()) continue;
    kept.push_back(&line);
  }
  if (kept.empty()) return std::string(kRenderSilent);
  const size_t from = kept.size() > RENDER_FAILURE_LINES ? kept.size() - RENDER_FAILURE_LINES : 0;
  std::string message;
  for (size_t k = from; k < kept.size(); ++k) {
    if (!message.empty()) message += '\n';
    message += trim_unicode(*kept[k]);
  }
  return message;
}

bool engine_lost_browser(const std::deque<std::string>& log) {
  // What the engine's browser driver reports when the browser went away under it.
  static constexpr std::string_view kMarkers[] = {"ECONNRESET", "Target closed", "TargetCloseError",
                                                  "Connection closed", "browser has disconnected",
                                                  "Browser disconnected", "socket hang up"};
  for (const auto& line : log)
    for (std::string_view marker : kMarkers)
      if (line.find(marker) != std::string::npos) return true;
  return false;
}

std::string render_job_key(const std::string& project_id) { return "render:" + project_id; }

namespace {

class RenderSummary final : public FeedSummary {
 public:
  void take(const ojson& message) override {
    if (message.value("type", "") == "progress") last_ = message;
  }
  ojson snapshot() const override { return last_; }

 private:
  ojson last_{{"type", "progress"}, {"label", "Getting ready"}, {"percent", 0}};
};

// The render itself; `feed` is opened once the render holds the project's key.
std::expected<void, std::string> render_body(const RenderContext& ctx, const std::string& project_id,
                                             const ChannelPtr& channel, const RenderOptions& options,
                                             std::optional<FeedScope>& feed) {
  namespace fs = std::filesystem;
  auto project = ctx.projects.project_dir(project_id);
  if (!project) return std::unexpected(project.error());

  std::error_code ec;
  if (!fs::is_regular_file(fs::status(*project / "index.html", ec))) return std::unexpected(std::string(kNothingToRender));

  const fs::path engine = engine_dir(ctx.data_dir);
  if (!engine_version(engine)) return std::unexpected(std::string(kEngineMissing));

  auto meta_file = ctx.projects.meta_path(project_id);
  if (!meta_file) return std::unexpected(meta_file.error());
  auto meta = ProjectStore::read_meta(*meta_file);
  if (!meta) return std::unexpected(meta.error());

  const std::string quality = render_quality(ctx.settings.snapshot().renderQuality);

  // The key is taken before anything is written, so a busy project is refused with nothing
  // created, and the output name below cannot race another render of this project.
  auto ticket = ctx.jobs.try_register(render_job_key(project_id));
  if (!ticket) return std::unexpected(std::string(kBusySentence));
  struct Release {
    Jobs& jobs;
    const JobTicket& ticket;
    bool armed = true;
    ~Release() {
      if (armed) jobs.unregister(ticket);
    }
  } release{ctx.jobs, *ticket};
  feed.emplace(ctx.feeds, render_job_key(project_id), channel, make_render_summary());

  const fs::path renders = *project / "renders";
  // One level only: a project folder deleted meanwhile is never made again.
  fs::create_directory(renders, ec);
  if (ec) return std::unexpected("Could not create " + path_display_text(renders) + ": " + error_text(ec));

  const fs::path output =
      unique_render_path(renders, slugify(meta->title), render_timestamp(std::chrono::system_clock::now()));

  // A composition that imports three.js from the project's own copy gets it back if it went
  // missing (the agent removed it, an older project). What cannot be added, the render names.
  if (composition_imports_project_three(*project)) (void)add_project_libraries(*project);

  const EngineTuning tuning = engine_tuning(usable_cores());
  std::vector<std::string> args = render_cli_args(*project, output, quality);
  args.insert(args.end(), {"--workers", std::to_string(tuning.workers)});
  ProcCommand command = engine_command(engine, args);
  for (const auto& [name, value] : tuning.env) command.env[name] = value;
  command.cwd = *project;

  // What the engine's own scratch folders look like before it starts, so that only this
  // render's are removed after it.
  const std::set<std::string> scratch_before = render_scratch_names(renders);

  RenderLog log;
  auto on_line = [&](std::string_view text, bool /*from_stderr*/) {
    std::string line = utf8_lossy(text);
    if (auto progress = parse_progress_line(line)) {
      ojson message = ojson::object();
      message["type"] = "progress";
      message["stage"] = progress->stage;
      message["label"] = progress_label(progress->stage);
      message["percent"] = progress->percent;
      feed->send(message);
      return;
    }
    log.push(std::move(line));
  };

  // The ticket stays registered between the two starts, so no other render takes the project
  // meanwhile; a cancel in between is seen by the second start.
  std::expected<JobOutcome, std::string> outcome;
  bool restarted = false;
  for (int start = 0; start < 2; ++start) {
    outcome = run_registered_job(ctx.jobs, *ticket, command, std::nullopt, on_line,
                                 JobOptions{.kill_grace = options.stop_grace, .keep_ticket = true});
    if (!outcome) return std::unexpected(outcome.error());
    // The engine removes its work and transaction folders itself unless it was stopped first
    // (a cancel, the app closing, a grace that ran out): then nothing of it runs any more, and
    // what it left goes here.
    remove_render_scratch(renders, output, outcome->pid, scratch_before);
    const bool mendable = !outcome->cancelled && !outcome->success && start == 0 &&
                          !fs::exists(fs::symlink_status(output, ec)) && engine_lost_browser(log.lines());
    if (!mendable) break;
    restarted = true;
    log = RenderLog{};
    ojson message = ojson::object();
    message["type"] = "progress";
    message["stage"] = "restart";
    message["label"] = std::string(kEngineRestarting);
    message["percent"] = 0;
    feed->send(message);
  }
  // Free before the outcome is sent: a page told the render ended may start the next at once.
  release.armed = false;
  ctx.jobs.unregister(*ticket);

  if (outcome->cancelled) {
    fs::remove(output, ec);
    feed->send(ojson{{"type", "cancelled"}});
    return {};
  }
  if (outcome->success && fs::is_regular_file(fs::status(output, ec))) {
    const std::string path = path_display_text(output);
    auto recorded = ctx.projects.set_last_render(project_id, path);
    if (!recorded) return std::unexpected(recorded.error());
    ojson done = ojson::object();
    done["type"] = "done";
    done["path"] = path;
    feed->send(done);
    return {};
  }
  ojson failed = ojson::object();
  failed["type"] = "failed";
  std::string message = render_failure_message(log.lines());
  if (restarted) message = std::string(kEngineFailedTwice) + "\n" + message;
  failed["message"] = message;
  feed->send(failed);
  return {};
}

}  // namespace

std::unique_ptr<FeedSummary> make_render_summary() { return std::make_unique<RenderSummary>(); }

std::expected<void, std::string> run_render(const RenderContext& ctx, const std::string& project_id,
                                            const ChannelPtr& channel, const RenderOptions& options) {
  std::optional<FeedScope> feed;
  auto done = render_body(ctx, project_id, channel, options, feed);
  if (feed) feed->close(done ? Reply(nullptr) : Reply(std::unexpected(done.error())));
  return done;
}

}  // namespace zt
