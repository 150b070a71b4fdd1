#include "render/deps_cache.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <future>
#include <system_error>
#include <thread>

#include "jobs/proc.hpp"
#include "render/engine.hpp"
#include "util/fs.hpp"

namespace zt {

namespace {

namespace fs = std::filesystem;

int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The file a program name resolves to and who it is, or null when there is none.
ojson file_identity(const fs::path& found) {
  std::error_code ec;
  const fs::path real = fs::canonical(found, ec);
  struct stat st {};
  if (ec || ::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  ojson id = ojson::object();
  id["path"] = path_display_text(real);
  id["mtime"] = nanoseconds(st.st_mtim);
  id["ctime"] = nanoseconds(st.st_ctim);
  id["size"] = uint64_t(st.st_size);
  id["inode"] = uint64_t(st.st_ino);
  return id;
}

// A version manager's shim: one file that stands for a tool and runs the version that the
// manager's settings pick at that moment (a default, a project's pin, an environment
// variable), so the file stays the same when the version changes or goes. Volta links every
// tool to its one "volta-shim" binary; mise's shims are links to the mise binary; asdf, mise
// (as scripts) and the *env managers keep their shims in a folder named "shims". `found` is the
// program as found on PATH, `real` the file it resolves to.
bool is_version_manager_shim(const fs::path& found, const fs::path& real) {
  const auto folder_name = [](const fs::path& p) { return p.parent_path().filename(); };
  return real.filename() == "volta-shim" || real.filename() == "mise" || folder_name(found) == "shims" ||
         folder_name(real) == "shims";
}

std::optional<std::string> text_field(const json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

// The status exactly as deps_to_json writes it: the ten keys, each of its type, nothing else.
std::optional<DepsStatus> status_from_json(const json& v) {
  static constexpr std::array<std::string_view, 5> kTexts = {"node", "npm", "ffmpeg", "claude", "codex"};
  static constexpr std::array<std::string_view, 3> kFlags = {"nodeOk", "chrome", "ready"};
  if (!v.is_object() || v.size() != 10) return std::nullopt;
  for (std::string_view name : kTexts) {
    auto it = v.find(name);
    if (it == v.end() || !(it->is_string() || it->is_null())) return std::nullopt;
  }
  for (std::string_view name : kFlags) {
    auto it = v.find(name);
    if (it == v.end() || !it->is_boolean()) return std::nullopt;
  }
  auto engine = v.find("engine");
  auto expected = v.find("engineExpected");
  if (engine == v.end() || !(engine->is_string() || engine->is_null())) return std::nullopt;
  if (expected == v.end() || !expected->is_string()) return std::nullopt;
  DepsStatus s;
  s.node = text_field(v["node"]);
  s.nodeOk = v["nodeOk"].get<bool>();
  s.npm = text_field(v["npm"]);
  s.ffmpeg = text_field(v["ffmpeg"]);
  s.engine = text_field(*engine);
  s.engineExpected = expected->get<std::string>();
  s.chrome = v["chrome"].get<bool>();
  s.claude = text_field(v["claude"]);
  s.codex = text_field(v["codex"]);
  s.ready = v["ready"].get<bool>();
  return s;
}

}  // namespace

std::optional<ojson> deps_key(const fs::path& engine, const std::string& augmented) {
  ojson programs = ojson::object();
  for (const char* name : {"node", "npm", "ffmpeg", "claude", "codex"}) {
    const std::string found = build_command(name, augmented).program;
    // A name found nowhere stays bare (build_command never looks in the working folder).
    if (found.find('/') == std::string::npos) {
      programs[name] = nullptr;
      continue;
    }
    std::error_code ec;
    if (is_version_manager_shim(found, fs::canonical(found, ec))) return std::nullopt;
    programs[name] = file_identity(found);
  }
  programs["engine"] = file_identity(engine_script(engine));
  const auto version = engine_version(engine);
  ojson key = ojson::object();
  key["engine"] = version ? ojson(*version) : ojson(nullptr);
  key["engineExpected"] = std::string(ENGINE_VERSION);
  key["programs"] = std::move(programs);
  return key;
}

void remember_deps(const fs::path& data_dir, const ojson& key, const DepsStatus& status) {
  // A new user's early probes can end before the start-up has made the data folder: made here
  // as the start-up makes it, owner-only (it holds the account key).
  std::error_code ec;
  fs::create_directories(data_dir.parent_path(), ec);
  if (::mkdir(data_dir.c_str(), 0700) != 0 && errno != EEXIST) return;
  ojson file = ojson::object();
  file["key"] = key;
  file["status"] = deps_to_json(status);
  (void)write_file_atomic(data_dir / kDepsStatusFile, to_pretty(file));
}

// Ten fields and a few files' identities: far less than this.
constexpr ReadLimit kDepsStatusLimit{.max_bytes = 1 << 20};

std::optional<DepsStatus> last_known_deps(const fs::path& data_dir, const ojson& key) {
  auto bytes = read_file(data_dir / kDepsStatusFile, kDepsStatusLimit);
  if (!bytes) return std::nullopt;
  auto file = parse_strict(*bytes);
  if (!file || !file->is_object() || file->size() != 2 || !file->contains("key") || !file->contains("status"))
    return std::nullopt;
  // Compared unordered: the stored key's member order is no part of its meaning.
  if ((*file)["key"] != json::parse(to_compact(key))) return std::nullopt;
  return status_from_json((*file)["status"]);
}

std::optional<DepsStatus> last_known_deps(const fs::path& data_dir) {
  const auto key = deps_key(engine_dir(data_dir), augmented_path());
  if (!key) return std::nullopt;
  return last_known_deps(data_dir, *key);
}

DepsStatus check_and_remember_deps(const fs::path& data_dir, const ProbeOptions& options) {
  const fs::path engine = engine_dir(data_dir);
  const auto key = deps_key(engine, augmented_path());
  DepsStatus status = check_deps(engine, options);
  if (key) remember_deps(data_dir, *key, status);
  return status;
}

PendingDeps start_check_and_remember_deps(const fs::path& data_dir, const ProbeOptions& options) {
  std::promise<DepsStatus> promise;
  PendingDeps pending = promise.get_future().share();
  // Detached, so that nobody who drops the result has to wait for the probes to end.
  std::thread([promise = std::move(promise), data_dir, options]() mutable {
    promise.set_value(check_and_remember_deps(data_dir, options));
  }).detach();
  return pending;
}

}  // namespace zt
