#pragma once
// Libraries that travel with a project, so that a composition importing them renders without a
// network: three.js, the release the preview ships, as
// `./node_modules/three/build/three.module.min.js` inside the project.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zt {

// The address a composition imports three.js from, relative to the project folder.
inline constexpr std::string_view kThreeModulePath = "node_modules/three/build/three.module.min.js";

// Writes the app's three.js files into `project` where none is yet. A name already taken (by
// anything: the agent's own copy, a link, a pipe) is left as it is, and no link on the way is
// followed, so nothing outside the project and nothing of the agent's is ever written.
std::expected<void, std::string> add_project_libraries(const std::filesystem::path& project);

// Whether `text` imports three.js from the project's own copy.
bool imports_project_three(std::string_view text);

// Whether the composition of `project` imports three.js from the project's own copy: its
// .html, .js and .mjs files in the folder and the folders just below it (not node_modules or
// renders), a bounded number of entries and bytes, read without blocking.
bool composition_imports_project_three(const std::filesystem::path& project);

}  // namespace zt
