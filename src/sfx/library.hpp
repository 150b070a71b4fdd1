#pragma once
// The sound-effects library: its folders and addresses, the service's catalogue, which clips
// are on disk, and the status the settings page shows.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <span>
#include <string>

#include "sfx/catalogue.hpp"
#include "util/http.hpp"
#include "util/json.hpp"

namespace zt {


inline constexpr std::string_view kSfxFolder = "sfx";
inline constexpr std::string_view kSfxCustomFolder = "sfx-custom";

inline std::filesystem::path sfx_library_dir(const std::filesystem::path& data_dir) { return data_dir / kSfxFolder; }
inline std::filesystem::path sfx_custom_dir(const std::filesystem::path& data_dir) {
  return data_dir / kSfxCustomFolder;
}

// api_base_url() + "/sfx".
std::string sfx_base_url();

// Time limits of the sound-effects requests: 15 s to connect, 30 s for the head and for each
// further piece of the body, none for the whole transfer. Tests make them small.
struct SfxNet {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds read{30000};
};
HttpClient sfx_http_client(const SfxNet& net);

// A real catalogue is a few kilobytes; a body past this is no catalogue.
inline constexpr size_t kCatalogueLimit = 4 << 20;

// The service's catalogue with the clips that keep_usable_library_clips drops, or the sentence
// for the user. `should_stop` aborts the request at once (the unreachable sentence).
std::expected<Manifest, std::string> fetch_manifest(const SfxNet& net = {},
                                                    const std::function<bool()>& should_stop = {});

// Drops, keeping the order of the rest: a clip whose file name fails is_valid_clip_file; one
// named like a file of the library folder's own ("manifest.json", a part file "*.part"); and
// one whose file an earlier clip already names with another size (both could never be in
// place at once).
void keep_usable_library_clips(Manifest& manifest);

// Byte sums stop at the largest count instead of wrapping round to a small one.
inline uint64_t add_bytes(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The clip's file is in the library folder with exactly the catalogue's size.
bool clip_is_present(const std::filesystem::path& library_dir, const Clip& clip);
uint64_t present_count(const std::filesystem::path& library_dir, std::span<const Clip> clips);
uint64_t present_bytes(const std::filesystem::path& library_dir, std::span<const Clip> clips);

// The custom clips that can be used: valid file names whose files exist as regular files.
std::vector<Clip> existing_custom_clips(const std::filesystem::path& custom_dir);

// The reply of sfx_status: library clips, then custom clips, with folder, base address and
// the two byte totals of the library.
ojson build_library_status(const std::filesystem::path& library_dir, Manifest library,
                           const std::filesystem::path& custom_dir);

// The service's catalogue, else the stored one, else the custom clips alone, else the
// service's sentence.
std::expected<ojson, std::string> sfx_status(const std::filesystem::path& data_dir, const SfxNet& net = {});

// A path as the page and the sentences show it (lossy UTF-8, "/" separators).
std::string path_text(const std::filesystem::path& path);


}  // namespace zt
