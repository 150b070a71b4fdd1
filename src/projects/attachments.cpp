#include "projects/attachments.hpp"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/utf8.h>

#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

// The last component of a source path: trailing "/" and "." components name the folder
// before them, and a path ending in ".." (or a root alone) has no file name.
std::optional<std::string> source_file_name(const std::string& source) {
  std::string_view rest(source);
  for (;;) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest == ".") return std::nullopt;
    if (rest.ends_with("/.")) {
      rest.remove_suffix(2);
      continue;
    }
    break;
  }
  const auto slash = rest.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  return std::string(name);
}

}  // namespace

std::string safe_attachment_name(std::string_view file_name) {
  const std::string text = utf8_lossy(file_name);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  std::string out;
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_';
    out += keep ? static_cast<char>(c) : '-';
  }
  const auto first = out.find_first_not_of("-.");
  if (first == std::string::npos) return "file";
  const auto last = out.find_last_not_of("-.");
  return out.substr(first, last - first + 1);
}

std::string clash_name(const std::string& safe_name, uint64_t n) {
  const auto dot = safe_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return safe_name + "-" + std::to_string(n);
  return safe_name.substr(0, dot) + "-" + std::to_string(n) + safe_name.substr(dot);
}

std::expected<std::vector<std::string>, std::string> import_attachments(const ProjectStore& store,
                                                                        const std::string& project_id,
                                                                        const std::vector<std::string>& sources) {
  auto dir = store.project_dir(project_id);
  if (!dir) return std::unexpected(dir.error());
  const fs::path assets = *dir / "assets";
  std::error_code ec;
  // One level only: a project folder removed meanwhile is never made again.
  fs::create_directory(assets, ec);
  if (ec) return std::unexpected("Could not create the assets folder: " + error_text(ec));

  std::vector<std::string> out;
  out.reserve(sources.size());
  for (const auto& source : sources) {
    auto file_name = source_file_name(source);
    if (!file_name) return std::unexpected(source + " is not a file.");
    const std::string safe = safe_attachment_name(*file_name);
    auto refuse = [&](const std::string& text) {
      return std::unexpected("Could not attach " + utf8_lossy(source) + ": " + text);
    };

    ReadSource src;
    if (auto opened = open_read_source(source, src, kAttachmentMaxBytes); !opened) return refuse(opened.error());

    // The name is claimed with O_EXCL, so a concurrent import (or anything else that appears
    // meanwhile, a dangling link included) moves this one on to the next free name instead of
    // being overwritten or followed.
    std::string name = safe;
    int fd = -1;
    for (uint64_t k = 2;; ++k) {
      auto opened = open_for_writing(assets / name, WriteTarget{.how = WriteOpen::create_new, .mode = 0600});
      if (opened) {
        fd = *opened;
        break;
      }
      if (opened.error() != std::errc::file_exists) return refuse(error_text(opened.error()));
      name = clash_name(safe, k);
    }
    const fs::path target = assets / name;
    auto copied = copy_fd(src.fd, fd);
    int err = copied ? 0 : copied.error();
    if (!err && ::fchmod(fd, src.mode) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (err) {
      ::unlink(target.c_str());
      return refuse(errno_text(err));
    }
    out.push_back("assets/" + name);
  }
  return out;
}

}  // namespace zt
