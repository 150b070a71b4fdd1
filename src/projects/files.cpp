#include "projects/files.hpp"

#include <array>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "util/folder_list.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> kSkippedFolders = {".git", "renders", ".zentrope", ".hyperframes",
                                                            "node_modules"};

bool wanted_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == "html" || ext == "css" || ext == "js";
}

bool skipped_folder(std::string_view name) {
  for (auto s : kSkippedFolders)
    if (name == s) return true;
  return false;
}

std::string joined(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

// What `rel` leads to from the project folder `root`, only when it lies inside the folder: the
// kernel resolves the whole path beneath the folder's descriptor, so no link, and no folder
// swapped for one meanwhile, can lead the open outside. A composition file may be a link to
// another file of the project (followed, opened as a path only, so that nothing is opened that
// is not then judged a regular file); a folder is never reached through a link.
UniqueFd open_inside(int root, const std::string& rel, const fs::path& real_root, bool folder) {
  open_how how{};
  how.flags = folder ? (O_RDONLY | O_DIRECTORY | O_CLOEXEC) : (O_PATH | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (folder ? RESOLVE_NO_SYMLINKS : 0);
  const long fd = ::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
  // The kernel refuses an absolute link even when it leads inside, and a link that leaves the
  // folder on its way back in; a kernel before 5.6 has no openat2. Such a path is opened as its
  // names say and judged by where the opened descriptor lies.
  if (errno != ENOSYS && (errno != EXDEV || folder)) return {};
  UniqueFd opened(::openat(root, rel.c_str(), folder ? (O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW) : (O_PATH | O_CLOEXEC)));
  if (!opened) return {};
  auto where = opened_path(opened.get());
  if (!where || !lies_inside(real_root, *where)) return {};
  return opened;
}

// One listing, breadth first: the files of a folder before those of its sub-folders, so that
// when a limit ends the listing it is the deepest files that are missing, never index.html.
class Walk {
 public:
  Walk(int root, fs::path real_root, const ListingLimits& limits)
      : root_(root), real_root_(std::move(real_root)), limits_(limits) {}

  ProjectListing run() {
    std::deque<std::pair<std::string, int>> folders{{"", 0}};
    while (!folders.empty() && !full_) {
      auto [rel, depth] = std::move(folders.front());
      folders.pop_front();
      folder(rel, depth, folders);
    }
    return std::move(listing_);
  }

 private:
  void folder(const std::string& rel, int depth, std::deque<std::pair<std::string, int>>& folders) {
    UniqueFd fd = rel.empty() ? UniqueFd(::fcntl(root_, F_DUPFD_CLOEXEC, 0)) : open_inside(root_, rel, real_root_, true);
    if (!fd) return;
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return;
    fd.release();
    while (!full_) {
      const dirent* entry = next_folder_entry(dir);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      const std::string path = joined(rel, name);
      if (++entries_ > limits_.max_entries) {
        stop_at(path);
        break;
      }
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st{};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      // A link to a folder is treated as a file, so the walk never leaves the project.
      if (type == DT_DIR) {
        if (!skipped_folder(name) && depth < kProjectFilesMaxDepth) folders.emplace_back(path, depth + 1);
        continue;
      }
      if (wanted_extension(name)) file(path);
    }
    ::closedir(dir);
  }

  void file(const std::string& rel) {
    UniqueFd where = open_inside(root_, rel, real_root_, false);
    struct stat st{};
    if (!where || ::fstat(where.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (static_cast<uintmax_t>(st.st_size) > kProjectFileMaxBytes) {
      listing_.left_out.push_back({utf8_lossy(rel), LeftOut::Why::too_large});
      return;
    }
    auto [known, first] = texts_.try_emplace({st.st_dev, st.st_ino});
    if (first) {
      if (read_bytes_ + static_cast<uint64_t>(st.st_size) > limits_.max_bytes) return stop_at(rel);
      // Opened for reading only now that it is known to be a regular file of the project.
      const std::string again = "/proc/self/fd/" + std::to_string(where.get());
      UniqueFd fd(::open(again.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
      if (!fd) return;
      auto text = read_opened(fd.get(), ReadLimit{.max_bytes = kProjectFileMaxBytes});
      if (!text) return;
      read_bytes_ += text->size();
      if (is_valid_utf8(*text)) known->second = std::make_shared<const std::string>(std::move(*text));
    }
    if (!known->second) return;
    const std::string& text = *known->second;
    if (listing_.files.size() >= limits_.max_files || sent_bytes_ + text.size() > limits_.max_bytes)
      return stop_at(rel);
    sent_bytes_ += text.size();
    listing_.files[utf8_lossy(rel)] = text;
  }

  void stop_at(const std::string& rel) {
    listing_.left_out.push_back({utf8_lossy(rel), LeftOut::Why::listing_full});
    full_ = true;
  }

  int root_;
  fs::path real_root_;
  const ListingLimits& limits_;
  ProjectListing listing_;
  // Each file read once, however many names lead to it; null: unreadable or not UTF-8.
  std::map<std::pair<dev_t, ino_t>, std::shared_ptr<const std::string>> texts_;
  size_t entries_ = 0;
  uint64_t read_bytes_ = 0;
  uint64_t sent_bytes_ = 0;
  bool full_ = false;
};

}  // namespace

std::expected<ProjectListing, std::string> list_project_files(const ProjectStore& store, const std::string& id,
                                                              const ListingLimits& limits) {
  auto dir = store.project_dir(id);
  if (!dir) return std::unexpected(dir.error());
  UniqueFd root(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::error_code ec;
  fs::path real_root = fs::canonical(*dir, ec);
  if (!root || ec) return ProjectListing{};
  return Walk(root.get(), std::move(real_root), limits).run();
}

ojson project_files_to_json(const ProjectFiles& files) {
  // The keys are already unique and in order; appending to the underlying list skips the
  // ordered map's linear duplicate search, which would make large projects quadratic.
  ojson o = ojson::object();
  auto& list = static_cast<ojson::object_t::Container&>(o.get_ref<ojson::object_t&>());
  list.reserve(files.size());
  for (const auto& [key, text] : files) list.emplace_back(key, ojson(text));
  return o;
}

ojson left_out_to_json(const std::vector<LeftOut>& left_out) {
  ojson list = ojson::array();
  for (const auto& l : left_out) {
    ojson o = ojson::object();
    o["path"] = l.path;
    o["why"] = l.why == LeftOut::Why::too_large ? "tooLarge" : "listingFull";
    list.push_back(std::move(o));
  }
  return list;
}

}  // namespace zt
