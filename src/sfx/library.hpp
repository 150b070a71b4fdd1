#pragma once
// The sound-effects library: its folders and addresses, the service's catalogue, which clips
// are on disk, and the status the settings page shows.
#include <chrono>
#include <expected>
#include <filesystem>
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

// The service's catalogue with every clip whose file name fails is_valid_clip_file dropped,
// or the sentence for the user.
std::expected<Manifest, std::string> fetch_manifest(const SfxNet& net = {});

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
