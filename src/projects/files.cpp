#include "projects/files.hpp"

#include <array>
#include <string_view>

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

}  // namespace

void walk_project_dir(const fs::path& project_dir, const fs::path& current, int depth, ProjectFiles& files) {
  if (depth > kProjectFilesMaxDepth) return;
  auto entries = list_folder(current);
  if (!entries) return;
  const size_t prefix = project_dir.native().size() + 1;
  for (const fs::directory_entry& entry : *entries) {
    const std::string name = entry.path().filename().native();
    std::error_code kind_ec;
    const bool link = entry.is_symlink(kind_ec);
    // A link to a folder is treated as a file, so the walk never leaves the project.
    if (!link && entry.is_directory(kind_ec)) {
      bool skipped = false;
      for (auto s : kSkippedFolders) skipped = skipped || name == s;
      if (!skipped) walk_project_dir(project_dir, entry.path(), depth + 1, files);
      continue;
    }
    if (!wanted_extension(name)) continue;
    // The listing goes to the page and the preview: a link may name another file of the
    // project, but nothing outside it.
    if (link && !resolves_inside(project_dir, entry.path())) continue;
    // A link that stays in the project is followed, to a file no bigger than a composition's.
    auto text = read_file(entry.path(), ReadLimit{.max_bytes = kProjectFileMaxBytes, .follow_link = true});
    if (!text || !is_valid_utf8(*text)) continue;
    files[utf8_lossy(std::string_view(entry.path().native()).substr(prefix))] = std::move(*text);
  }
}

std::expected<ProjectFiles, std::string> list_project_files(const ProjectStore& store, const std::string& id) {
  auto dir = store.project_dir(id);
  if (!dir) return std::unexpected(dir.error());
  ProjectFiles files;
  walk_project_dir(*dir, *dir, 0, files);
  return files;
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

}  // namespace zt
