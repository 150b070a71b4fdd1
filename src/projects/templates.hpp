#pragma once
// The built-in templates: nine finished compositions compiled into the program (templates/),
// which the user copies into new projects.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "projects/store.hpp"
#include "util/json.hpp"

namespace zt {

struct TemplateFile {
  std::string_view path;  // relative, "/"-separated
  std::string_view content;
};

struct BuiltinTemplate {
  std::string_view id;
  std::string_view title;  // English; also the title of a project made from it
  std::string_view description;
  std::vector<TemplateFile> files;  // written in this order
  double duration = 0;              // seconds, equal to the root's data-duration
};

// In the order of the templates screen. The file contents are the program's embedded bytes:
// a font that several templates use is stored once and shared by their records.
extern const std::span<const BuiltinTemplate> BUILTIN_TEMPLATES;

// The template whose id is exactly `id` (no case folding, no trimming).
const BuiltinTemplate* find_template(std::string_view id);

// The reply of templates_list: id, title, description and duration of each, in order.
ojson templates_list_json();

// Creates a project titled after the template and writes its files into it, in order; a
// failure while writing removes the half-made project again.
std::expected<ProjectMeta, std::string> project_from_template(ProjectStore& store, const BuiltinTemplate& tpl,
                                                              const std::string& agent);


}  // namespace zt
