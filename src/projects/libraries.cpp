#include "projects/libraries.hpp"

#include <atomic>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "util/embedded.hpp"
#include "util/fs.hpp"

namespace zt {

namespace {

// Far above a written composition file; a larger one is not looked into.
constexpr ReadLimit kCompositionFileLimit{.max_bytes = 8 << 20};
// A project may hold 100,000 files; looking for the import never walks more than this.
constexpr size_t kMaxEntriesLooked = 4000;
constexpr size_t kMaxFilesRead = 200;

// The folder `name` inside `parent`, made when missing; never through a link.
UniqueFd open_or_make_dir(int parent, const std::string& name) {
  if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return UniqueFd();
  return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// `bytes` as `name` in `dir`, only if the name is free: written under a temporary name first, so
// a half-written file never stands under the real one.
std::expected<void, std::string> write_new_file(int dir, const std::string& name, std::string_view bytes) {
  struct stat st{};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return {};
  static std::atomic<unsigned> counter{0};
  const std::string temp = "." + name + ".zt-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  UniqueFd fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return std::unexpected(errno_text(errno));
  if (auto w = write_all(fd.get(), bytes); !w) {
    ::unlinkat(dir, temp.c_str(), 0);
    return std::unexpected(errno_text(w.error()));
  }
  fd.reset();
  const long moved = ::syscall(SYS_renameat2, dir, temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
  const int err = errno;
  if (moved != 0) {
    ::unlinkat(dir, temp.c_str(), 0);
    if (err != EEXIST) return std::unexpected(errno_text(err));
  }
  return {};
}

bool looked_at(const std::filesystem::path& file) {
  const auto ext = file.extension();
  return ext == ".html" || ext == ".js" || ext == ".mjs";
}

}  // namespace

std::expected<void, std::string> add_project_libraries(const std::filesystem::path& project) {
  UniqueFd root(::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return std::unexpected("Could not open " + project.string() + ": " + errno_text(errno));
  for (const EmbeddedFile& file : embedded_libraries()) {
    std::vector<std::string> parts{"node_modules", "three"};
    for (const auto& part : std::filesystem::path(file.path)) parts.push_back(part.string());
    const std::string name = parts.back();
    parts.pop_back();
    UniqueFd dir(::dup(root.get()));
    for (const auto& part : parts) {
      dir = open_or_make_dir(dir.get(), part);
      if (!dir) break;
    }
    // A folder on the way that is a link or no folder is the agent's: its copy stays.
    if (!dir) {
      if (errno == ELOOP || errno == ENOTDIR) return {};
      return std::unexpected("Could not add three.js to the project: " + errno_text(errno));
    }
    if (auto w = write_new_file(dir.get(), name, file.data); !w)
      return std::unexpected("Could not add three.js to the project: " + w.error());
  }
  return {};
}

bool imports_project_three(std::string_view text) { return text.find(kThreeModulePath) != std::string_view::npos; }

bool composition_imports_project_three(const std::filesystem::path& project) {
  namespace fs = std::filesystem;
  size_t entries = 0, read = 0;
  std::vector<fs::path> folders{project};
  for (size_t i = 0; i < folders.size(); ++i) {
    std::error_code ec;
    for (fs::directory_iterator it(folders[i], ec), end; !ec && it != end; it.increment(ec)) {
      if (++entries > kMaxEntriesLooked) return false;
      const fs::path path = it->path();
      const std::string name = path.filename().string();
      if (name.starts_with(".")) continue;
      std::error_code type_ec;
      if (i == 0 && it->is_directory(type_ec) && !it->is_symlink(type_ec) && name != "node_modules" && name != "renders") {
        folders.push_back(path);
        continue;
      }
      if (!looked_at(path) || read >= kMaxFilesRead) continue;
      ++read;
      auto text = read_file(path, kCompositionFileLimit);
      if (text && imports_project_three(*text)) return true;
    }
  }
  return false;
}

}  // namespace zt
