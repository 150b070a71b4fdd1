#include "render/engine.hpp"

#include <algorithm>
#include <system_error>

#include <sched.h>

#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zt {

std::filesystem::path engine_dir(const std::filesystem::path& data_dir) { return data_dir / "engine"; }

std::filesystem::path engine_bin_dir(const std::filesystem::path& engine) {
  return engine / "node_modules" / ".bin";
}

std::filesystem::path engine_script(const std::filesystem::path& engine) {
  return engine / "node_modules" / "hyperframes" / "bin" / "hyperframes.mjs";
}

std::string path_display_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// npm's own file, which npm may reach through a link (a package installed from a folder).
constexpr ReadLimit kPackageFileLimit{.max_bytes = 4 << 20, .follow_link = true};

std::optional<std::string> engine_version(const std::filesystem::path& engine) {
  auto bytes = read_file(engine / "node_modules" / "hyperframes" / "package.json", kPackageFileLimit);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  json manifest = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::status(engine_script(engine), ec)) || ec)
    return std::nullopt;
  if (!manifest.is_object()) return std::nullopt;
  auto it = manifest.find("version");
  if (it == manifest.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string engine_path_env(const std::filesystem::path& engine, const std::string& augmented) {
  return path_display_text(engine_bin_dir(engine)) + ":" + augmented;
}

std::string engine_path_env(const std::filesystem::path& engine) { return engine_path_env(engine, augmented_path()); }

ProcCommand engine_command(const std::filesystem::path& engine, const std::vector<std::string>& args) {
  const std::string augmented = augmented_path();
  ProcCommand command = build_command("node", augmented);
  command.args.push_back(path_display_text(engine_script(engine)));
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.env["PATH"] = engine_path_env(engine, augmented);
  command.env["HYPERFRAMES_NO_TELEMETRY"] = "1";
  command.env["DO_NOT_TRACK"] = "1";
  command.env["NO_COLOR"] = "1";
  command.env["HYPERFRAMES_SKIP_SKILLS"] = "1";
  // The engine would otherwise watch every ancestor (the terminal or launcher that started the
  // app included) and cancel its render when one of them exits. The app owns its children's
  // lifetime instead: it stops them when it closes, and they are signalled if it dies.
  command.env["HYPERFRAMES_RENDER_DETACHED"] = "1";
  return command;
}

EngineTuning engine_tuning(unsigned cores) {
  cores = std::max(1u, cores);
  EngineTuning tuning;
  // Each worker is a browser drawing with software WebGL; more of them than half the cores
  // starve each other and the encoder, and a starved browser drops its connection.
  tuning.workers = static_cast<int>(std::clamp(cores / 2, 1u, 4u));
  // The engine's default budgets assume a machine to itself. On few cores, with a build or
  // another render beside it, the page takes longer to load and the player to be ready.
  const unsigned scale = std::clamp(8u / cores, 1u, 4u);
  tuning.env["PRODUCER_PLAYER_READY_TIMEOUT_MS"] = std::to_string(45000 * scale);
  tuning.env["PRODUCER_RENDER_READY_TIMEOUT_MS"] = std::to_string(15000 * scale);
  tuning.env["PRODUCER_PAGE_NAVIGATION_TIMEOUT_MS"] = std::to_string(60000 * scale);
  // Frame-exact capture first probes its browser within a fixed two seconds, then kills it and
  // starts another: on a busy small machine the probe misses and the restart is what breaks
  // the connection. Screenshot capture, which that probe falls back to anyway, needs no probe.
  if (cores <= 4) tuning.env["PRODUCER_FORCE_SCREENSHOT"] = "true";
  return tuning;
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

std::optional<std::string> first_line(const std::optional<std::string>& output) {
  if (!output) return std::nullopt;
  std::string_view text = *output;
  if (auto lf = text.find('\n'); lf != std::string_view::npos) {
    text = text.substr(0, lf);
    if (text.ends_with('\r')) text.remove_suffix(1);
  }
  std::string line = trim_unicode(utf8_lossy(text));
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace zt
