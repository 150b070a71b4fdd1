/*
 * Keeps projects on disk under root_: each is a folder named by a random UUID, with its metadata
 * in .zentrope/project.json and its chat in .zentrope/chat.json. An id that comes from outside
 * passes valid_project_id before project_dir joins it to root_, and meta_path, update_locked and
 * delete_project all start from project_dir. Metadata is read with a byte ceiling, a UTF-8 check
 * and a strict parse that names the field at fault, and is written back whole through
 * write_file_atomic. create_project and update_locked hold the store's mutex across their whole
 * read, change and write, so two updates made through update never interleave.
 */
#include "projects/store.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sys/random.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "projects/authoring_guide.hpp"
#include "util/folder_list.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

// The order in which meta_to_json writes the keys; the same object gives both the compact reply
// and the pretty file text.
constexpr const char* kMetaKeys[] = {"id", "title", "createdAt", "updatedAt", "agent", "sessionId", "lastRender"};

// Every path named in a message goes through utf8_lossy, built from its native bytes.
std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

// Only 1 to 64 hex digits and hyphens pass, so an id can hold no '/' or '.', and root_ / id always
// names a direct child of root_ and never the .trash folder. A 36-character UUID from new_uuid_v4
// passes; "../x" and "" fail.
bool valid_project_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

// A JSON integer that fits a signed 64-bit value; fractions, exponents and larger values
// are refused rather than rounded.
std::optional<int64_t> as_int64(const ojson& v) {
  // Handled first so that an unsigned value above INT64_MAX, such as 2^63 = 9223372036854775808,
  // is refused instead of being read as an int64_t.
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  // A negative integer is taken here; a float such as 1.0 is neither kind of integer, so it is
  // refused.
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

std::string type_name(const ojson& v) {
  // Describes a mistyped value for the messages below; any type other than a number is named by
  // the JSON library's type_name.
  if (v.is_number()) return v.is_number_float() ? "a floating-point number" : "an out-of-range number";
  return std::string("a value of type ") + v.type_name();
}

// A missing key and a key of another type give different messages, and both name the key in
// backticks.
std::expected<std::string, std::string> required_string(const ojson& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::unexpected(std::string("missing field `") + key + "`");
  if (!it->is_string())
    return std::unexpected(std::string("invalid type for `") + key + "`: " + type_name(*it) + ", expected a string");
  return it->get<std::string>();
}

std::expected<int64_t, std::string> required_int(const ojson& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::unexpected(std::string("missing field `") + key + "`");
  auto n = as_int64(*it);
  if (!n)
    return std::unexpected(std::string("invalid type for `") + key + "`: " + type_name(*it) +
                           ", expected a 64-bit integer");
  return *n;
}

// A missing key and an explicit null both give an empty optional, so the nulls that meta_to_json
// writes read back unchanged. Only a value that is neither null nor a string is an error.
std::expected<std::optional<std::string>, std::string> optional_string(const ojson& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string())
    return std::unexpected(std::string("invalid type for `") + key + "`: " + type_name(*it) +
                           ", expected a string or null");
  return std::optional<std::string>(it->get<std::string>());
}

// Fields are checked in a fixed order (id, title, createdAt, updatedAt, agent, sessionId,
// lastRender) and the first failure is returned, so a file with several faults reports only the
// first of them. Nothing is moved into m until every check has passed, and keys other than these
// seven are ignored.
std::expected<ProjectMeta, std::string> meta_from_json(const ojson& o) {
  if (!o.is_object()) return std::unexpected(type_name(o) + ", expected a project object");
  ProjectMeta m;
  auto id = required_string(o, "id");
  if (!id) return std::unexpected(id.error());
  auto title = required_string(o, "title");
  if (!title) return std::unexpected(title.error());
  auto created = required_int(o, "createdAt");
  if (!created) return std::unexpected(created.error());
  auto updated = required_int(o, "updatedAt");
  if (!updated) return std::unexpected(updated.error());
  auto agent = required_string(o, "agent");
  if (!agent) return std::unexpected(agent.error());
  auto session = optional_string(o, "sessionId");
  if (!session) return std::unexpected(session.error());
  auto last = optional_string(o, "lastRender");
  if (!last) return std::unexpected(last.error());
  m.id = std::move(*id);
  m.title = std::move(*title);
  m.createdAt = *created;
  m.updatedAt = *updated;
  m.agent = std::move(*agent);
  m.sessionId = std::move(*session);
  m.lastRender = std::move(*last);
  return m;
}

// A parse error from parse_strict_ordered is returned as it is; only an error from the field
// checks gets json_end_position(text) appended.
std::expected<ProjectMeta, std::string> parse_meta(std::string_view text) {
  auto parsed = parse_strict_ordered(text);
  if (!parsed) return std::unexpected(parsed.error());
  auto meta = meta_from_json(*parsed);
  // Reading stopped at the end of the value, where a missing or mistyped field is noticed.
  if (!meta) return std::unexpected(meta.error() + json_end_position(text));
  return meta;
}


constexpr std::string_view kHyperframesJson =
    "{\n"
    "  \"$schema\": \"https://hyperframes.heygen.com/schema/hyperframes.json\",\n"
    "  \"paths\": {\n"
    "    \"blocks\": \"compositions\",\n"
    "    \"components\": \"compositions/components\",\n"
    "    \"assets\": \"assets\"\n"
    "  },\n"
    "  \"media\": {\n"
    "    \"autoProxy\": true\n"
    "  }\n"
    "}\n";

}  // namespace

std::string_view hyperframes_file_text() { return kHyperframesJson; }

// duration_cast truncates, so a moment 1234.9 ms after the epoch gives 1234.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// getrandom may return fewer bytes than asked for, or be interrupted by a signal (EINTR, which
// simply retries), so the loop runs until all 16 bytes are filled.
std::string new_uuid_v4() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // getrandom only fails on kernels older than 3.17; there is no safe fallback.
      std::perror("getrandom");
      std::abort();
    }
    got += static_cast<size_t>(n);
  }
  // Sets the UUID version 4 layout: the high nibble of byte 6 becomes 4 and the top two bits of
  // byte 8 become 10. For example, byte 6 = 0xFF becomes 0x4F and byte 8 = 0xFF becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 grouping: 32 hex digits
    // and 4 hyphens, the 36 characters reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

// Absent optionals are written as null rather than left out, so every stored file holds all seven
// keys.
ojson meta_to_json(const ProjectMeta& m) {
  ojson o = ojson::object();
  o[kMetaKeys[0]] = m.id;
  o[kMetaKeys[1]] = m.title;
  o[kMetaKeys[2]] = m.createdAt;
  o[kMetaKeys[3]] = m.updatedAt;
  o[kMetaKeys[4]] = m.agent;
  o[kMetaKeys[5]] = m.sessionId ? ojson(*m.sessionId) : ojson(nullptr);
  o[kMetaKeys[6]] = m.lastRender ? ojson(*m.lastRender) : ojson(nullptr);
  return o;
}

std::string meta_file_text(const ProjectMeta& meta) { return to_pretty(meta_to_json(meta)); }

// The id is checked before the disk is touched, so an invalid id gets its own message. stat
// follows links, so a link at root_/id that leads to a folder also counts as an existing project.
std::expected<fs::path, std::string> ProjectStore::project_dir(const std::string& id) const {
  if (!valid_project_id(id)) return std::unexpected("That project id is not valid.");
  fs::path dir = root_ / id;
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected("That project no longer exists.");
  return dir;
}

// Only the project folder has to exist here; a missing project.json is reported later by whoever
// reads it.
std::expected<fs::path, std::string> ProjectStore::meta_path(const std::string& id) const {
  auto dir = project_dir(id);
  if (!dir) return std::unexpected(dir.error());
  return *dir / ".zentrope" / "project.json";
}

// The checks run in order (size within kProjectMetaLimit, then valid UTF-8, then the strict
// parse), and each failure gets its own message naming the path. The method is static and takes no
// lock; update_locked calls it while holding one.
std::expected<ProjectMeta, std::string> ProjectStore::read_meta(const fs::path& path) {
  auto bytes = read_file(path, kProjectMetaLimit);
  if (!bytes) return std::unexpected(read_failure_sentence(path, kProjectMetaLimit, bytes.error()));
  if (!is_valid_utf8(*bytes))
    return std::unexpected("Could not read " + path_text(path) + ": stream did not contain valid UTF-8");
  auto meta = parse_meta(*bytes);
  if (!meta) return std::unexpected(path_text(path) + " is damaged: " + meta.error());
  return meta;
}

// The whole file is written through write_file_atomic, and a failure message names the path.
std::expected<void, std::string> ProjectStore::write_meta(const fs::path& path, const ProjectMeta& meta) {
  if (auto w = write_file_atomic(path, meta_file_text(meta)); !w)
    return std::unexpected("Could not save " + path_text(path) + ": " + w.error());
  return {};
}

// create_directories makes the project folder and its .zentrope folder, and root_ too when it is
// missing. hyperframes.json and the same authoring guide, under both CLAUDE.md and AGENTS.md, are
// written before project.json, and the empty chat.json comes last. The title is trimmed and cut
// with first_chars to 120, and createdAt and updatedAt get the same moment.
std::expected<ProjectMeta, std::string> ProjectStore::create_project(const std::string& title,
                                                                     const std::string& agent) {
  auto guard = lock();
  const std::string id = new_uuid_v4();
  const fs::path dir = root_ / id;
  const fs::path store_dir = dir / ".zentrope";
  auto fail = [](const std::string& text) {
    return std::unexpected("Could not create the project: " + text);
  };
  std::error_code ec;
  fs::create_directories(store_dir, ec);
  if (ec) return fail(error_text(ec));
  if (auto w = write_file_atomic(dir / "hyperframes.json", kHyperframesJson); !w) return fail(w.error());
  for (const char* name : {"CLAUDE.md", "AGENTS.md"}) {
    if (auto w = write_file_atomic(dir / name, authoring_guide()); !w) return fail(w.error());
  }

  const int64_t now = now_ms();
  ProjectMeta meta{
      .id = id,
      .title = first_chars(trim_unicode(title), 120),
      .createdAt = now,
      .updatedAt = now,
      .agent = agent,
      .sessionId = std::nullopt,
      .lastRender = std::nullopt,
  };
  if (auto w = write_meta(store_dir / "project.json", meta); !w) return std::unexpected(w.error());
  if (auto w = write_chat(store_dir / "chat.json", {}); !w) return std::unexpected(w.error());
  return meta;
}

// trash_ can be built from root_ because root_ is declared before it in the class. lstat does not
// follow links, so only a real folder at the trash name is swept.
ProjectStore::ProjectStore(fs::path root) : root_(std::move(root)), trash_(root_ / ".trash") {
  struct stat st{};
  // What the last run could not remove is named again (on standard error: no page asked).
  if (::lstat(trash_.folder().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) trash_.sweep(true);
}

namespace {

// The trash folder under the projects folder `root`, made when missing. It is the store's own:
// whatever else stands at its name (a file, a link, which is never followed) is moved aside
// under a name of its own and a new folder made, or, when that fails, named.
std::expected<UniqueFd, std::string> open_trash_folder(int root, const fs::path& trash) {
  auto fail = [](const std::string& text) { return std::unexpected("Could not delete the project: " + text); };
  // There are at most two rounds. When the first open fails because something other than a folder
  // stands at .trash (ENOTDIR, or ELOOP for a link under O_NOFOLLOW), that thing is renamed to
  // .trash.<uuid>.not-a-folder and the loop makes and opens a new folder. A second failure, or any
  // other error, ends with the message.
  for (int attempt = 0;; ++attempt) {
    // EEXIST is expected whenever .trash already stands; whether it is a folder is settled by the
    // open that follows.
    if (::mkdirat(root, ".trash", 0700) != 0 && errno != EEXIST) return fail(errno_text(errno));
    UniqueFd fd(::openat(root, ".trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) return fd;
    if ((errno != ENOTDIR && errno != ELOOP) || attempt > 0 ||
        ::renameat(root, ".trash", root, (".trash." + new_uuid_v4() + ".not-a-folder").c_str()) != 0)
      return fail(path_text(trash) + " is not a folder.");
  }
}

}  // namespace

// The rename goes from root_ to the trash folder beneath it, so the project leaves list_projects
// in one step. The name it gets in the trash is id.<uuid>, so a later deletion of the same id does
// not meet an earlier entry. The value that sweep returns is handed back in DeletedProject.sweep.
std::expected<DeletedProject, std::string> ProjectStore::delete_project(const std::string& id) {
  auto dir = project_dir(id);
  if (!dir) return std::unexpected(dir.error());
  auto fail = [](int err) { return std::unexpected("Could not delete the project: " + errno_text(err)); };
  UniqueFd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return fail(errno);
  auto trash = open_trash_folder(root.get(), trash_.folder());
  if (!trash) return std::unexpected(trash.error());
  // The project folder itself moves (a link in its place moves as a link), under a name that no
  // project has; links inside it are removed as links, never what they lead to.
  DeletedProject deleted{.entry = id + "." + new_uuid_v4()};
  if (::renameat(root.get(), dir->filename().c_str(), trash->get(), deleted.entry.c_str()) != 0) return fail(errno);
  deleted.sweep = trash_.sweep();
  return deleted;
}

// Every entry of root_ is tried. One whose project.json cannot be read or parsed is skipped
// without a message, and a root_ that cannot be listed gives an empty list.
std::vector<ProjectMeta> ProjectStore::list_projects() const {
  std::vector<ProjectMeta> out;
  auto entries = list_folder(root_);
  if (!entries) return out;
  for (const auto& entry : *entries) {
    auto meta = read_meta(entry.path() / ".zentrope" / "project.json");
    if (meta) out.push_back(std::move(*meta));
  }
  return out;
}

// change runs on a copy read from disk under the lock. updatedAt is stamped after it, so a change
// that sets updatedAt itself is overwritten.
std::expected<ProjectMeta, std::string> ProjectStore::update_locked(
    const std::string& id, const std::function<void(ProjectMeta&)>& change) {
  auto guard = lock();
  auto path = meta_path(id);
  if (!path) return std::unexpected(path.error());
  auto meta = read_meta(*path);
  if (!meta) return std::unexpected(meta.error());
  change(*meta);
  meta->updatedAt = now_ms();
  if (auto w = write_meta(*path, *meta); !w) return std::unexpected(w.error());
  return meta;
}

// The path is stored as given.
std::expected<ProjectMeta, std::string> ProjectStore::set_last_render(const std::string& id,
                                                                      const std::string& path) {
  return update(id, [&](ProjectMeta& m) { m.lastRender = path; });
}

// The title is stored as given: unlike create_project, this does not trim it or cut its length.
std::expected<ProjectMeta, std::string> ProjectStore::set_project_title(const std::string& id,
                                                                        const std::string& title) {
  return update(id, [&](ProjectMeta& m) { m.title = title; });
}

ojson projects_list_json(const ProjectStore& store) {
  // Projects whose metadata cannot be read are already missing from list_projects, so the reply
  // names only readable ones.
  std::vector<ProjectMeta> metas = store.list_projects();
  // Stable, so projects changed in the same millisecond keep the folder listing's order.
  std::stable_sort(metas.begin(), metas.end(),
                   [](const ProjectMeta& a, const ProjectMeta& b) { return a.updatedAt > b.updatedAt; });
  ojson list = ojson::array();
  for (const auto& m : metas) list.push_back(meta_to_json(m));
  return list;
}

}  // namespace zt
