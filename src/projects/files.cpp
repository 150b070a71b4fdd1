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

// Whether a name can stand in the page as it is: text (UTF-8) without a control character or a
// line break. Keys reach the page byte for byte, and the preview names left-out files in a
// sentence; a name that is not text would be changed on its way (two such names became one),
// and one with a line break would break its sentence.
bool showable_name(std::string_view name) {
  if (!is_valid_utf8(name)) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // C1 controls (U+0080–U+009F, the next-line character among them): C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0) return false;
    // The line and paragraph separators U+2028 and U+2029: E2 80 A8 and E2 80 A9.
    if (c == 0xE2 && name.substr(i, 3) == "\xE2\x80\xA8") return false;
    if (c == 0xE2 && name.substr(i, 3) == "\xE2\x80\xA9") return false;
  }
  return true;
}

std::string joined(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

// Errors with which openat2 judges the path itself: there is nothing there, it is not what the
// walk asked for, or it leads where the walk never goes. Any other error (ENOSYS before Linux
// 5.6, EPERM from a sandbox's seccomp filter that does not know the call, EINVAL, E2BIG) says
// only that openat2 cannot be used, and the walk opens the path another way.
bool judges_path(int err, bool folder) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EACCES:
    case ENAMETOOLONG:
    case ENXIO:
    case EISDIR:
      return true;
    case EXDEV:
      // A folder is never reached through a link; a file may be, by an absolute link or one
      // that leaves the folder on its way back in, which the kernel refuses and the walk judges
      // by where the opened descriptor lies.
      return folder;
    default:
      return false;
  }
}

// The path `rel` (names joined with "/") opened one name at a time from the project folder,
// never following a link on the way or at its end: where openat2 cannot judge a path, nothing
// that is not a folder of the project is ever passed through.
UniqueFd open_by_names(int root, const std::string& rel, int flags) {
  UniqueFd at(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  size_t from = 0;
  for (;;) {
    const size_t slash = rel.find('/', from);
    const std::string name = rel.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (slash == std::string::npos) return UniqueFd(::openat(at.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    at = UniqueFd(::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!at) return {};
    from = slash + 1;
  }
}

// openat2 beneath the project folder, or -1 with errno.
int open_beneath(int root, const std::string& rel, uint64_t flags, uint64_t resolve) {
  open_how how{};
  how.flags = flags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | resolve;
  return static_cast<int>(::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how));
}

// One listing, breadth first: the files of a folder before those of its sub-folders, so that
// when a limit ends the listing it is the deepest files that are missing, never index.html.
class Walk {
 public:
  Walk(int root, fs::path real_root, const ListingLimits& limits)
      : root_(root), real_root_(std::move(real_root)), limits_(limits) {}

  ProjectListing run() {
    folders_.push_back({"", "", 0});
    while (!folders_.empty() && !full_) {
      Folder next = std::move(folders_.front());
      folders_.pop_front();
      folder(next);
    }
    return std::move(listing_);
  }

 private:
  struct Folder {
    std::string rel;
    std::string shown;  // the deepest folder on its way (itself included) whose names can be shown
    int depth = 0;
  };

  // The folder `rel` of the project, reached without following any link: the kernel resolves
  // the whole path beneath the project folder's descriptor, so no folder swapped for a link
  // meanwhile leads outside.
  UniqueFd open_folder_inside(const std::string& rel) {
    if (!openat2_unusable_) {
      const int fd = open_beneath(root_, rel, O_RDONLY | O_DIRECTORY | O_CLOEXEC, RESOLVE_NO_SYMLINKS);
      if (fd >= 0 || judges_path(errno, true)) return UniqueFd(fd);
      openat2_unusable_ = true;
    }
    return open_by_names(root_, rel, O_RDONLY | O_DIRECTORY);
  }

  // The file `rel` of the project, opened as a path only (so that nothing is opened that is not
  // then judged a regular file), only when it lies inside the folder. A composition file may be
  // a link to another file of the project: followed, and where the kernel refuses it (an
  // absolute link, one that leaves the folder on its way back in), or cannot judge it, the link
  // is opened as it says and judged by where the opened descriptor lies.
  UniqueFd open_file_inside(const std::string& rel) {
    if (!openat2_unusable_) {
      const int fd = open_beneath(root_, rel, O_PATH | O_CLOEXEC, 0);
      if (fd >= 0) return UniqueFd(fd);
      const int err = errno;
      if (judges_path(err, false)) return {};
      if (err != EXDEV) openat2_unusable_ = true;
    }
    UniqueFd opened = open_by_names(root_, rel, O_PATH);
    struct stat st{};
    if (!opened || ::fstat(opened.get(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) return opened;
    opened = UniqueFd(::openat(root_, rel.c_str(), O_PATH | O_CLOEXEC));
    if (!opened) return {};
    auto where = opened_path(opened.get());
    if (!where || !lies_inside(real_root_, *where)) return {};
    return opened;
  }

  void folder(const Folder& here) {
    UniqueFd fd = here.rel.empty() ? UniqueFd(::fcntl(root_, F_DUPFD_CLOEXEC, 0)) : open_folder_inside(here.rel);
    if (!fd) return;
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return;
    fd.release();
    while (!full_) {
      const dirent* entry = next_folder_entry(dir);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      const std::string path = joined(here.rel, name);
      const bool showable = here.shown.size() == here.rel.size() && showable_name(name);
      if (++entries_ > limits_.max_entries) looking_for_stop_ = true;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st{};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      // A link to a folder is treated as a file, so the walk never leaves the project.
      if (type == DT_DIR) {
        if (!skipped_folder(name) && here.depth < kProjectFilesMaxDepth)
          folders_.push_back({path, showable ? path : here.shown, here.depth + 1});
        continue;
      }
      if (!wanted_extension(name)) continue;
      if (looking_for_stop_) {
        // Past the ceiling of entries looked at, the listing ends at the next composition file
        // it would have listed: that is the file the user hears was left out.
        if (showable) stop_at(path);
        continue;
      }
      if (!showable) {
        name_not_text(here.shown);
        continue;
      }
      file(path);
    }
    ::closedir(dir);
  }

  void name_not_text(const std::string& folder) {
    for (const auto& l : listing_.left_out)
      if (l.why == LeftOut::Why::name_not_text && l.path == folder) return;
    listing_.left_out.push_back({folder, LeftOut::Why::name_not_text});
  }

  void file(const std::string& rel) {
    UniqueFd where = open_file_inside(rel);
    struct stat st{};
    if (!where || ::fstat(where.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (static_cast<uintmax_t>(st.st_size) > kProjectFileMaxBytes) {
      listing_.left_out.push_back({rel, LeftOut::Why::too_large});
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
    listing_.files[rel] = text;
  }

  void stop_at(const std::string& rel) {
    listing_.left_out.push_back({rel, LeftOut::Why::listing_full});
    full_ = true;
  }

  int root_;
  fs::path real_root_;
  const ListingLimits& limits_;
  std::deque<Folder> folders_;
  ProjectListing listing_;
  // Each file read once, however many names lead to it; null: unreadable or not UTF-8.
  std::map<std::pair<dev_t, ino_t>, std::shared_ptr<const std::string>> texts_;
  size_t entries_ = 0;
  uint64_t read_bytes_ = 0;
  uint64_t sent_bytes_ = 0;
  bool full_ = false;
  // Past the ceiling of entries looked at, only names are read (no file is looked at or
  // opened), to find the next composition file: the one the user hears was left out.
  bool looking_for_stop_ = false;
  // openat2 is missing or refused here: every later path is opened one name at a time.
  bool openat2_unusable_ = false;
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
    switch (l.why) {
      case LeftOut::Why::too_large: o["why"] = "tooLarge"; break;
      case LeftOut::Why::listing_full: o["why"] = "listingFull"; break;
      case LeftOut::Why::name_not_text: o["why"] = "nameNotText"; break;
    }
    list.push_back(std::move(o));
  }
  return list;
}

}  // namespace zt
