#pragma once
// The text of a project's composition files (.html, .css, .js), for the page and the preview.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "projects/store.hpp"

namespace zt {

// Relative path ("/" separators) → file text. std::string orders by unsigned bytes, which is
// the byte order the page receives the keys in.
using ProjectFiles = std::map<std::string, std::string>;

inline constexpr int kProjectFilesMaxDepth = 4;
inline constexpr uintmax_t kProjectFileMaxBytes = 2000000;

// What one listing may take in all. A project is the agent's folder: it may hold a hundred
// thousand files, or a few hundred names for one large file, and all of the listing goes to the
// page at once. Real compositions are a few files of some kilobytes each.
struct ListingLimits {
  size_t max_files = 1000;                     // files listed
  uint64_t max_bytes = uint64_t{4} << 20;      // their texts, counted once per name
  size_t max_entries = 1000000;                // folder entries looked at
};

// A composition file the listing left out, for the user to hear of it: one over the ceiling of
// a composition file, the one at which the listing stopped because it was full (always a
// composition file, also when the ceiling of entries looked at ended it), or, named by the
// folder that holds them, those whose names the page cannot take as they are (not text, or
// holding a control character or a line break). Every path named is one that exists, byte for
// byte, and can stand in a sentence.
struct LeftOut {
  enum class Why { too_large, listing_full, name_not_text };
  std::string path;
  Why why;
  bool operator==(const LeftOut&) const = default;
};

struct ProjectListing {
  ProjectFiles files;
  std::vector<LeftOut> left_out;
};

// The composition files of a project, keyed by their paths byte for byte, or the sentence of
// project_dir. Never fails otherwise: whatever cannot be read is left out, and the files left
// out for their size, their names or the listing's limits are named. Files are read through
// descriptors opened beneath the project folder, so what is read is what was judged to lie
// inside it; where openat2 is missing or refused (a sandbox), paths are opened one name at a
// time without following links instead. A file that several names lead to is read once.
std::expected<ProjectListing, std::string> list_project_files(const ProjectStore& store, const std::string& id,
                                                              const ListingLimits& limits = {});

ojson project_files_to_json(const ProjectFiles& files);
ojson left_out_to_json(const std::vector<LeftOut>& left_out);

}  // namespace zt
