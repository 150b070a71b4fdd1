#pragma once
// Files compiled into the executable: the page, the preview host page, the templates.
#include <optional>
#include <span>
#include <string_view>

namespace zt {

struct EmbeddedFile {
  std::string_view path;  // relative, "/"-separated, e.g. "assets/index-1a2b.js"
  std::string_view data;
};

std::span<const EmbeddedFile> embedded_ui();         // the built page (ui/dist)
std::span<const EmbeddedFile> embedded_runtime();    // the preview host page (ui/runtime/dist)
std::span<const EmbeddedFile> embedded_templates();  // templates/
std::span<const EmbeddedFile> embedded_tools();      // tools/src (the agent tools)
std::span<const EmbeddedFile> embedded_libraries();  // three.js's build files, licence and manifest

std::optional<std::string_view> find_embedded(std::span<const EmbeddedFile> files, std::string_view path);

}  // namespace zt
