#include "sfx/custom.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <set>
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

double probe_seconds(const fs::path& file) {
  ProcCommand command = build_command("ffprobe");
  command.args = {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()};
  auto run = run_captured(command);
  if (!run || run->exit_code != 0) return 0;
  const std::string out = trim_unicode(utf8_lossy(run->out));
  double d = 0;
  auto [end, ec] = std::from_chars(out.data(), out.data() + out.size(), d);
  if (out.empty() || ec != std::errc() || end != out.data() + out.size() || !std::isfinite(d)) return 0;
  return std::round(d * 100) / 100;
}

namespace {

// Copies a regular file whole; a pipe or device swapped in after the check is refused rather
// than read (it could block the import forever or feed it endless bytes).
std::expected<void, std::string> copy_regular_file(const std::string& source, const fs::path& target) {
  ReadSource src;
  if (auto opened = open_read_source(source, src); !opened) return std::unexpected(opened.error());
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(errno_text(errno));
  auto copied = copy_fd(src.fd, fd);
  int err = copied ? 0 : copied.error();
  if (::close(fd) != 0 && !err) err = errno;
  if (err) return std::unexpected(errno_text(err));
  return {};
}

}  // namespace

std::expected<uint64_t, std::string> add_custom_clips(const fs::path& data_dir, const std::vector<std::string>& paths) {
  const fs::path custom = sfx_custom_dir(data_dir);
  std::error_code ec;
  fs::create_directories(custom, ec);
  if (ec) return std::unexpected("Could not create " + path_text(custom) + ": " + error_text(ec));
  Manifest catalogue = read_manifest(custom).value_or(Manifest{});
  std::set<std::string> library_ids;
  if (auto library = read_manifest(sfx_library_dir(data_dir)))
    for (const Clip& c : library->files) library_ids.insert(c.id);

  uint64_t count = 0;
  for (const std::string& path : paths) {
    auto ext = audio_extension(path);
    if (!ext) continue;
    if (!fs::is_regular_file(fs::path(path), ec)) continue;
    const std::string slug = clip_slug(clip_stem(path));
    auto taken = [&](const std::string& id) {
      if (library_ids.contains(id)) return true;
      if (std::ranges::any_of(catalogue.files, [&](const Clip& c) { return c.id == id; })) return true;
      std::error_code e;
      return fs::exists(custom / (id + "." + *ext), e);
    };
    std::string id = "my-" + slug;
    for (uint64_t n = 2; taken(id); ++n) id = "my-" + slug + "-" + std::to_string(n);
    const std::string file = id + "." + *ext;
    const fs::path target = custom / file;
    if (auto copied = copy_regular_file(path, target); !copied)
      return std::unexpected("Could not copy " + utf8_lossy(path) + ": " + copied.error());
    std::error_code size_ec;
    const uintmax_t size = fs::file_size(target, size_ec);
    catalogue.files.push_back(Clip{id, clip_display_name(clip_stem(path)), file, std::string(kCustomCategory),
                                   probe_seconds(target), size_ec ? 0 : static_cast<uint64_t>(size)});
    ++count;
  }
  if (auto stored = store_manifest(custom, catalogue); !stored) return std::unexpected(stored.error());
  return count;
}

std::expected<void, std::string> remove_custom_clip(const fs::path& data_dir, const std::string& id) {
  const fs::path custom = sfx_custom_dir(data_dir);
  auto catalogue = read_manifest(custom);
  if (!catalogue) return std::unexpected(std::string("There are no custom sound effects."));
  auto it = std::ranges::find_if(catalogue->files, [&](const Clip& c) { return c.id == id; });
  if (it == catalogue->files.end()) return {};
  const std::string file = it->file;
  catalogue->files.erase(it);
  // The catalogue can be edited by hand: only a name that stays inside the folder is deleted.
  if (is_valid_clip_file(file)) ::unlink((custom / file).c_str());
  return store_manifest(custom, *catalogue);
}

}  // namespace zt
