#pragma once
// Sound-clip catalogues: the "manifest.json" of the library folder ("sfx", the downloaded
// pack) and of the custom folder ("sfx-custom", the user's own clips), in one format that the
// service's catalogue shares.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

struct Clip {
  std::string id;
  std::string name;
  std::string file;  // inside the catalogue's folder; joined to it only when is_valid_clip_file
  std::string category;
  double seconds = 0;  // always finite
  uint64_t bytes = 0;
};

struct Manifest {
  uint32_t version = 1;
  std::vector<Clip> files;
};

inline constexpr std::string_view kManifestFile = "manifest.json";

// Reads catalogue text strictly: one JSON value, every member present with its exact type
// (objects, or arrays of the field values in order), unknown members skipped. Any fault makes
// the whole text unreadable; there is no partial catalogue.
std::optional<Manifest> parse_manifest(std::string_view text);

// The catalogue stored in `folder`; nothing when it is missing, unreadable or damaged.
std::optional<Manifest> read_manifest(const std::filesystem::path& folder);

// The stored text: two-space indentation, members in field order, `seconds` in its shortest
// round-trip form, no line break at the end.
std::string write_manifest(const Manifest& manifest);

// Replaces `folder`/manifest.json through a temporary file, flushed and renamed, so a crash
// never leaves a half-written catalogue (which would read as none and hide every clip).
// The error is the system's text alone.
std::expected<void, std::string> store_manifest(const std::filesystem::path& folder, const Manifest& manifest);

// 1 to 119 bytes of ASCII letters, digits, "-", "_" and ".", not starting with ".": a name that
// can only ever mean a file directly inside its folder.
bool is_valid_clip_file(std::string_view name);

// The shortest decimal text that reads back as `seconds`: whole values keep ".0", magnitudes
// from 1e16 up or below 1e-5 use an exponent ("1e16", "1.5e-7").
std::string seconds_text(double seconds);

}  // namespace zt
