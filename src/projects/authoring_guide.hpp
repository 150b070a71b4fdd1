#pragma once
// The authoring guide for the agents, written as "CLAUDE.md" and "AGENTS.md" in each project.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zt {

std::string_view authoring_guide();
// Writes the guide as both files when their content differs (anything but the guide in a
// regular file does, unread). Error: "Could not update CLAUDE.md: <the system's text>".
std::expected<void, std::string> write_authoring_guide(const std::filesystem::path& project_dir);

}  // namespace zt
