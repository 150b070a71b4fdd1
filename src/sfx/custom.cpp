#include "sfx/custom.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "jobs/proc.hpp"
#include "sfx/catalogue.hpp"
#include "sfx/library.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {
namespace fs = std::filesystem;

namespace {

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The final component of a path; nothing when the path ends in "/" or has none.
std::optional<std::string_view> final_component(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty()) return std::nullopt;
  return last;
}

// The position of the extension's "." in the final component, when it has one.
std::optional<size_t> extension_dot(std::string_view component) {
  if (component == "..") return std::nullopt;
  const size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

constexpr std::string_view kAudioExtensions[] = {"wav", "mp3", "m4a", "aac", "ogg", "flac", "aif", "aiff"};

}  // namespace

std::optional<std::string> audio_extension(std::string_view path) {
  auto component = final_component(path);
  if (!component) return std::nullopt;
  auto dot = extension_dot(*component);
  if (!dot) return std::nullopt;
  const std::string_view ext = component->substr(*dot + 1);
  if (!is_valid_utf8(ext)) return std::nullopt;
  std::string lower = unicode_lower(ext);
  if (std::ranges::find(kAudioExtensions, lower) == std::end(kAudioExtensions)) return std::nullopt;
  return lower;
}

std::string clip_stem(std::string_view path) {
  std::string_view component = final_component(path).value_or("");
  if (auto dot = extension_dot(component)) component = component.substr(0, *dot);
  if (!is_valid_utf8(component)) return "sound";
  return std::string(component);
}

std::string clip_slug(std::string_view stem) {
  const std::string lower = unicode_lower(stem);
  std::string slug;
  for (size_t i = 0; i < lower.size();) {
    const unsigned char c = static_cast<unsigned char>(lower[i]);
    // One character: its UTF-8 length from the lead byte.
    const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug.push_back(static_cast<char>(c));
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
    i += len;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.size() > 60) slug.resize(60);
  return slug.empty() ? "sound" : slug;
}

std::string clip_display_name(std::string_view stem) {
  std::string name(stem);
  std::ranges::replace(name, '-', ' ');
  std::ranges::replace(name, '_', ' ');
  name = trim_unicode(name);
  return name.empty() ? "Sound" : name;
}

AudioProbe probe_audio(const fs::path& file) {
  ProcCommand command = build_command("ffprobe");
  command.args = {"-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_type:format=duration",
                  "-of", "default=noprint_wrappers=1", file.string()};
  auto run = run_captured(command);
  if (!run) return AudioProbe{.ran = false};
  AudioProbe probe{.ran = true};
  if (run->exit_code != 0) return probe;
  std::string_view out = run->out;
  while (!out.empty()) {
    const size_t end = std::min(out.find('\n'), out.size());
    const std::string line = trim_unicode(utf8_lossy(out.substr(0, end)));
    out.remove_prefix(std::min(end + 1, out.size()));
    if (line == "codec_type=audio") {
      probe.audio = true;
    } else if (line.starts_with("duration=")) {
      const std::string_view text = std::string_view(line).substr(9);
      double d = 0;
      auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      if (!text.empty() && ec == std::errc() && last == text.data() + text.size() && std::isfinite(d))
        probe.seconds = std::round(d * 100) / 100;
    }
  }
  return probe;
}

namespace {

// Every change of the custom catalogue is made under this lock (CatalogueLock) on a catalogue
// read afresh under it, so overlapping imports and removals never write back a stale copy over
// each other's work. An import holds it only to pick a clip's name and to list its clips at the
// end, not while it copies or measures; the clip's file, made when its name is picked, keeps
// that name taken meanwhile.
std::mutex& catalogue_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The catalogue lock: the process's mutex, and with it an advisory lock on a file in the custom
// folder, since a second app on the same data folder (another login, or no session bus to make
// the two one) changes the catalogue from a process of its own. Without the folder (a removal
// never makes it) or the lock file, the mutex alone is held and error() tells why; the caller
// then changes nothing.
class CatalogueLock {
 public:
  explicit CatalogueLock(const fs::path& custom) : held_(catalogue_mutex()) {
    auto opened = open_for_writing(custom / kCustomLockFile, WriteTarget{.how = WriteOpen::keep, .mode = 0600});
    if (!opened) {
      error_ = opened.error();
      return;
    }
    fd_ = *opened;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = std::error_code(errno, std::generic_category());
      break;
    }
  }
  ~CatalogueLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor lets the file lock go
  }
  CatalogueLock(const CatalogueLock&) = delete;
  CatalogueLock& operator=(const CatalogueLock&) = delete;
  // Why other processes are not kept out; empty when they are.
  const std::error_code& error() const { return error_; }
  // The sentence for error().
  static std::string sentence(const fs::path& custom, const std::error_code& error) {
    return "Could not open " + path_text(custom / kCustomLockFile) + ": " + error_text(error);
  }

 private:
  std::lock_guard<std::mutex> held_;
  int fd_ = -1;
  std::error_code error_;
};

// The kernel's own file systems: their files tell about the system (a process's environment,
// its memory), they are no one's recordings.
bool on_kernel_file_system(int fd) {
  struct statfs fsinfo{};
  if (::fstatfs(fd, &fsinfo) != 0) return true;
  switch (static_cast<unsigned long>(fsinfo.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
      return true;
    default:
      return false;
  }
}

// The source, opened, when it can hold a recording: a regular file with a size, on a real file
// system. A pipe or device swapped in after the check is refused rather than read (it could
// block the import forever or feed it endless bytes). Nothing (skipped) or the copy sentence.
std::expected<bool, std::string> open_source(const std::string& path, ReadSource& src) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(path), ec)) return false;
  if (auto opened = open_read_source(path, src); !opened) return std::unexpected(opened.error());
  struct stat st{};
  if (::fstat(src.fd, &st) != 0 || st.st_size <= 0 || on_kernel_file_system(src.fd)) return false;
  return true;
}

}  // namespace

std::expected<uint64_t, std::string> add_custom_clips(const fs::path& data_dir, const std::vector<std::string>& paths) {
  const fs::path custom = sfx_custom_dir(data_dir);
  std::error_code ec;
  fs::create_directories(custom, ec);
  if (ec) return std::unexpected("Could not create " + path_text(custom) + ": " + error_text(ec));
  std::set<std::string> library_ids;
  if (auto library = read_manifest(sfx_library_dir(data_dir)))
    for (const Clip& c : library->files) library_ids.insert(c.id);

  std::vector<Clip> added;
  std::vector<fs::path> made;  // files this call created
  // A failed import takes back every file it made, so the folder and the catalogue stay as
  // they were and a later import of the same clips gets the same names.
  auto undo = [&] {
    for (const fs::path& f : made) ::unlink(f.c_str());
  };
  // An import picks names and changes the catalogue only with every other process kept out:
  // else a second app could take the name this one found free before this one claims it.
  auto unlocked = [&](const CatalogueLock& lock) -> std::optional<std::string> {
    if (!lock.error()) return std::nullopt;
    undo();
    return CatalogueLock::sentence(custom, lock.error());
  };

  for (const std::string& path : paths) {
    auto ext = audio_extension(path);
    if (!ext) continue;
    ReadSource src;
    auto usable = open_source(path, src);
    if (!usable) {
      undo();
      return std::unexpected("Could not copy " + utf8_lossy(path) + ": " + usable.error());
    }
    if (!*usable) continue;

    const std::string slug = clip_slug(clip_stem(path));
    std::string id, file;
    int fd = -1;
    {
      CatalogueLock lock(custom);
      if (auto failed = unlocked(lock)) return std::unexpected(*failed);
      const Manifest catalogue = read_manifest(custom).value_or(Manifest{});
      // A clip file of that name takes it whatever its extension: an import that has copied
      // its clip but not yet listed it is known to other processes by that file alone, and two
      // clips under one id would share whatever happens to that id.
      auto taken = [&](const std::string& candidate) {
        auto same = [&](const Clip& c) { return c.id == candidate; };
        if (library_ids.contains(candidate) || std::ranges::any_of(catalogue.files, same) ||
            std::ranges::any_of(added, same))
          return true;
        return std::ranges::any_of(kAudioExtensions, [&](std::string_view extension) {
          std::error_code e;
          return fs::exists(fs::symlink_status(custom / (candidate + "." + std::string(extension)), e));
        });
      };
      for (uint64_t n = 1; fd < 0; ++n) {
        id = n == 1 ? "my-" + slug : "my-" + slug + "-" + std::to_string(n);
        if (taken(id)) continue;
        file = id + "." + *ext;
        auto opened = open_for_writing(custom / file, WriteTarget{.how = WriteOpen::create_new});
        if (opened) {
          fd = *opened;
        } else if (opened.error() != std::errc::file_exists) {
          undo();
          return std::unexpected("Could not copy " + utf8_lossy(path) + ": " + error_text(opened.error()));
        }
      }
    }
    const fs::path target = custom / file;
    made.push_back(target);
    auto copied = copy_fd(src.fd, fd);
    int err = copied ? 0 : copied.error();
    struct stat st{};
    const bool sized = err == 0 && ::fstat(fd, &st) == 0;
    if (::close(fd) != 0 && !err) err = errno;
    if (err) {
      undo();
      return std::unexpected("Could not copy " + utf8_lossy(path) + ": " + errno_text(err));
    }
    const AudioProbe probe = probe_audio(target);
    if (probe.ran && !probe.audio) {
      // Whatever ffprobe cannot read as sound does not stay where the page plays clips from,
      // and its name is free again.
      ::unlink(target.c_str());
      made.pop_back();
      continue;
    }
    added.push_back(Clip{id, clip_display_name(clip_stem(path)), file, std::string(kCustomCategory), probe.seconds,
                         sized ? static_cast<uint64_t>(st.st_size) : 0});
  }

  CatalogueLock lock(custom);
  if (auto failed = unlocked(lock)) return std::unexpected(*failed);
  Manifest catalogue = read_manifest(custom).value_or(Manifest{});
  catalogue.files.insert(catalogue.files.end(), added.begin(), added.end());
  if (auto stored = store_manifest(custom, catalogue); !stored) {
    undo();
    return std::unexpected(stored.error());
  }
  return added.size();
}

std::expected<void, std::string> remove_custom_clip(const fs::path& data_dir, const std::string& id) {
  const fs::path custom = sfx_custom_dir(data_dir);
  CatalogueLock lock(custom);
  auto catalogue = read_manifest(custom);
  if (!catalogue) return std::unexpected(std::string("There are no custom sound effects."));
  // Unlocked, a second app could be changing the catalogue meanwhile: it is left alone.
  if (lock.error()) return std::unexpected(CatalogueLock::sentence(custom, lock.error()));
  auto it = std::ranges::find_if(catalogue->files, [&](const Clip& c) { return c.id == id; });
  if (it == catalogue->files.end()) return {};
  const std::string file = it->file;
  catalogue->files.erase(it);
  // The catalogue can be edited by hand: only a name that stays inside the folder is deleted.
  if (is_valid_clip_file(file)) ::unlink((custom / file).c_str());
  return store_manifest(custom, *catalogue);
}

}  // namespace zt
