/*
 * Builds the status of the sound-effects library: the service's catalogue or a stored copy,
 * checked against the files on disk, plus any custom clips. fetch_manifest downloads and parses
 * the catalogue and turns each failure into one of two sentences. keep_usable_library_clips
 * filters every catalogue before use, whichever source it came from. sfx_status tries the service,
 * then the stored catalogue, then the custom clips alone. build_library_status turns the chosen
 * catalogue into the JSON reply, using clip_is_present to decide each clip's path.
 */
#include "sfx/library.hpp"

#include <map>

#include <sys/stat.h>

#include "account/account.hpp"
#include "util/text.hpp"

namespace zt {
namespace fs = std::filesystem;

std::string sfx_base_url() { return api_base_url() + "/" + std::string(kSfxFolder); }

std::string path_text(const fs::path& path) { return utf8_lossy(path.string()); }

HttpClient sfx_http_client(const SfxNet& net) {
  // A total of zero is passed through as "no limit", so only the connect and per-read limits of
  // SfxNet bound a request.
  return HttpClient(HttpTimeouts{.total = std::chrono::milliseconds(0), .connect = net.connect, .read = net.read});
}

std::expected<Manifest, std::string> fetch_manifest(const SfxNet& net, const std::function<bool()>& should_stop) {
  const std::string host(kServiceHost);
  const std::string unreachable = "Could not reach " + host + " to load the sound effects.";
  const std::string unreadable = "The sound effects list from " + host + " could not be read.";
  HttpRequest request;
  request.url = sfx_base_url() + "/" + std::string(kManifestFile);
  request.should_stop = should_stop;
  request.body_limit = kCatalogueLimit;
  request.error_body_limit = 0;  // an error page counts by its status; its body is never read
  auto response = sfx_http_client(net).send(request);
  if (!response) {
    // An answer that arrived but whose body broke off (or grew past any catalogue) could not
    // be read; no answer at all means the service was out of reach.
    const long status = response.error().status;
    // A transport failure carries the status it had reached. Status 0 (nothing arrived) or an
    // error status reads as unreachable. A 200 whose body broke off or passed kCatalogueLimit
    // reads as unreadable.
    if (status == 0 || status >= 400) return std::unexpected(unreachable);
    return std::unexpected(unreadable);
  }
  // Client and server errors both mean the catalogue could not be fetched, so they share the
  // unreachable sentence.
  if (response->status >= 400 && response->status <= 599) return std::unexpected(unreachable);
  // Only a 2xx answer is the catalogue: the body of a 3xx that was not followed is not.
  if (response->status < 200 || response->status > 299) return std::unexpected(unreadable);
  auto manifest = parse_manifest(response->body);
  if (!manifest) return std::unexpected(unreadable);
  // The filtering happens here, so callers never see a clip this function would drop.
  keep_usable_library_clips(*manifest);
  return std::move(*manifest);
}

void keep_usable_library_clips(Manifest& manifest) {
  std::map<std::string, uint64_t, std::less<>> sizes;
  std::erase_if(manifest.files, [&](const Clip& c) {
    if (!is_valid_clip_file(c.file) || c.file == kManifestFile || c.file.ends_with(".part")) return true;
    auto [it, first] = sizes.emplace(c.file, c.bytes);
    return !first && it->second != c.bytes;
  });
}

bool clip_is_present(const fs::path& library_dir, const Clip& clip) {
  struct stat st{};
  // stat follows links. A missing or unreadable entry counts as absent, and a file of any other
  // size (such as a partial download) also counts as absent.
  if (::stat((library_dir / clip.file).c_str(), &st) != 0) return false;
  return static_cast<uint64_t>(st.st_size) == clip.bytes;
}

uint64_t present_count(const fs::path& library_dir, std::span<const Clip> clips) {
  uint64_t n = 0;
  for (const Clip& c : clips) n += clip_is_present(library_dir, c) ? 1 : 0;
  return n;
}

uint64_t present_bytes(const fs::path& library_dir, std::span<const Clip> clips) {
  uint64_t n = 0;
  for (const Clip& c : clips)
    if (clip_is_present(library_dir, c)) n = add_bytes(n, c.bytes);
  return n;
}

std::vector<Clip> existing_custom_clips(const fs::path& custom_dir) {
  std::vector<Clip> out;
  // With no readable catalogue in the custom folder, no custom clips are listed, even if clip
  // files lie there.
  auto manifest = read_manifest(custom_dir);
  if (!manifest) return out;
  for (Clip& c : manifest->files) {
    if (!is_valid_clip_file(c.file)) continue;
    std::error_code ec;
    // Errors from the check are swallowed into "not a regular file". Clips are moved out of the
    // local manifest, which is discarded afterwards.
    if (fs::is_regular_file(custom_dir / c.file, ec)) out.push_back(std::move(c));
  }
  return out;
}

namespace {

ojson clip_status(const Clip& c, bool downloaded, bool custom, const std::string& path) {
  ojson o = ojson::object();
  o["id"] = c.id;
  o["name"] = c.name;
  o["file"] = c.file;
  o["category"] = c.category;
  o["seconds"] = c.seconds;
  o["bytes"] = c.bytes;
  o["downloaded"] = downloaded;
  o["custom"] = custom;
  o["path"] = path;
  return o;
}

}  // namespace

ojson build_library_status(const fs::path& library_dir, Manifest library, const fs::path& custom_dir) {
  const std::string base = sfx_base_url();
  ojson clips = ojson::array();
  uint64_t total = 0, downloaded_bytes = 0;
  for (const Clip& c : library.files) {
    // Presence is checked once per clip and used for both the byte total and the path. totalBytes
    // counts every catalogue clip, while downloadedBytes counts only those present.
    const bool present = clip_is_present(library_dir, c);
    total = add_bytes(total, c.bytes);
    if (present) downloaded_bytes = add_bytes(downloaded_bytes, c.bytes);
    // A present clip gets its local path. A missing one gets its download address, base + "/" +
    // file, such as ".../sfx/rain.ogg".
    clips.push_back(clip_status(c, present, false, present ? path_text(library_dir / c.file) : base + "/" + c.file));
  }
  // Custom clips are always marked downloaded and custom, and they add nothing to either byte
  // total.
  for (const Clip& c : existing_custom_clips(custom_dir))
    clips.push_back(clip_status(c, true, true, path_text(custom_dir / c.file)));
  ojson out = ojson::object();
  out["clips"] = std::move(clips);
  out["folder"] = path_text(library_dir);
  out["baseUrl"] = base;
  out["totalBytes"] = total;
  out["downloadedBytes"] = downloaded_bytes;
  return out;
}

std::expected<ojson, std::string> sfx_status(const fs::path& data_dir, const SfxNet& net) {
  const fs::path library = sfx_library_dir(data_dir), custom = sfx_custom_dir(data_dir);
  // No stop callback is passed, so this request runs until it finishes or hits its time limits.
  auto fetched = fetch_manifest(net);
  if (fetched) return build_library_status(library, std::move(*fetched), custom);
  if (auto stored = read_manifest(library)) {
    // The stored catalogue is a file on disk like any other (it can be edited): it is held to
    // the same rules as the service's.
    keep_usable_library_clips(*stored);
    return build_library_status(library, std::move(*stored), custom);
  }
  // Only when all three sources are empty is the service's sentence returned. Custom clips alone
  // still give a reply with an empty library list.
  if (existing_custom_clips(custom).empty()) return std::unexpected(fetched.error());
  return build_library_status(library, Manifest{}, custom);
}

}  // namespace zt
