/*
 * Looks up an embedded file by exact path with a linear scan, returning nothing when absent.
 */
#include "util/embedded.hpp"

namespace zt {

std::optional<std::string_view> find_embedded(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const auto& f : files)
    if (f.path == path) return f.data;
  return std::nullopt;
}

}  // namespace zt
