#pragma once
// Copies files attached to a chat message into the project's "assets" folder.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "projects/store.hpp"

namespace zt {

// The largest file that is attached: a clip far longer than a short video needs. A copy is
// streamed (never held in memory) and takes no more than the file held when it began.
inline constexpr uint64_t kAttachmentMaxBytes = uint64_t{8} << 30;

// One path relative to the project folder ("assets/<safe name>") per source, in order,
// or an error sentence. Files copied before a failing source stay in "assets".
std::expected<std::vector<std::string>, std::string> import_attachments(const ProjectStore& store,
                                                                        const std::string& project_id,
                                                                        const std::vector<std::string>& sources);

// ASCII letters, digits, "-", "." and "_" kept, every other character one "-", then "-" and
// "." trimmed from both ends; "file" when nothing is left.
std::string safe_attachment_name(std::string_view file_name);
// The n-th name tried when `safe_name` is taken: "photo.png" → "photo-<n>.png".
std::string clash_name(const std::string& safe_name, uint64_t n);

}  // namespace zt
