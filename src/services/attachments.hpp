#pragma once
// Copies files attached to a chat message into the project's "assets" folder.
#include <expected>
#include <string>
#include <vector>

#include "services/projects.hpp"

namespace zt {

// One path relative to the project folder ("assets/<safe name>") per source, in order,
// or an error sentence.
std::expected<std::vector<std::string>, std::string> import_attachments(const ProjectStore& store,
                                                                        const std::string& project_id,
                                                                        const std::vector<std::string>& sources);

}  // namespace zt
