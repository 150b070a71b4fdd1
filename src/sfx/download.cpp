#include "sfx/download.hpp"

#include <cerrno>
#include <set>
#include <unistd.h>

#include "account/account.hpp"
#include "util/fs.hpp"

namespace zt {
namespace fs = std::filesystem;

SfxFlags& sfx_flags() {
  static SfxFlags flags;
  return flags;
}

namespace {

struct Counts {
  uint64_t done_files = 0, total_files = 0, done_bytes = 0, total_bytes = 0;
};

void send_progress(Channel& channel, const Counts& c, uint64_t current) {
  ojson m = ojson::object();
  m["type"] = "progress";
  m["done_files"] = c.done_files;
  m["total_files"] = c.total_files;
  m["doneBytes"] = add_bytes(c.done_bytes, current);
  m["totalBytes"] = c.total_bytes;
  channel.send(m);  // a page that is gone does not stop the download
}

void send_final(Channel& channel, const std::string& type, const std::string* message = nullptr) {
  ojson m = ojson::object();
  m["type"] = type;
  if (message) m["message"] = *message;
  channel.send(m);
}

enum class ClipEnd { Done, Cancelled };

std::string unreachable(const Clip& clip) {
  return "Could not download " + clip.name + ". Check your connection and try again.";
}
std::string incomplete(const Clip& clip) { return clip.name + " arrived incomplete. Try again."; }

bool stop_requested() { return sfx_flags().cancel.load(); }

// One clip from the service into its part file and, once its size is right, under its name.
// Never more than the clip's catalogue size is written: a body that runs past it ends the
// transfer at once.
std::expected<ClipEnd, std::string> download_clip(const HttpClient& client, const fs::path& library, const Clip& clip,
                                                  Channel& channel, const Counts& counts, uint64_t& written) {
  const fs::path part = library / (clip.file + ".part");
  const std::string write_failed = "Could not write " + path_text(part) + ": ";
  auto opened = open_for_writing(part, WriteTarget{.how = WriteOpen::replace});
  // A pipe, a device or a link there is refused unopened, so the download never waits on it.
  if (!opened) return std::unexpected(write_failed + error_text(opened.error()));
  const int fd = *opened;

  written = 0;
  bool cancelled = false, too_long = false;
  int write_error = 0;
  auto take = [&](std::string_view chunk) {
    if (chunk.empty()) return true;
    if (stop_requested()) {
      cancelled = true;
      return false;
    }
    if (chunk.size() > clip.bytes - written) {
      too_long = true;
      return false;
    }
    if (auto w = write_all(fd, chunk); !w) {
      write_error = w.error();
      return false;
    }
    written += chunk.size();
    send_progress(channel, counts, written);
    return true;
  };
  HttpRequest request;
  request.url = api_base_url() + "/sfx/" + clip.file;
  request.should_stop = stop_requested;  // a stop ends the request at once, whatever it waits for
  request.error_body_limit = 0;          // an error status fails the clip as soon as it arrives
  auto response = client.send(request, take);
  const int close_error = ::close(fd) == 0 ? 0 : errno;
  // The body of an answer other than 2xx (a 3xx that was not followed) is no clip, however long.
  const long status = response ? response->status : response.error().status;
  const bool clip_answer = status >= 200 && status <= 299;

  // There is no resuming inside a clip, so a part file is of no use once its clip failed: only
  // the rename of a whole clip keeps its bytes.
  auto fail = [&](std::string sentence) -> std::expected<ClipEnd, std::string> {
    ::unlink(part.c_str());
    return std::unexpected(std::move(sentence));
  };
  const bool aborted = !response && response.error().kind == HttpFailure::Aborted;
  if (cancelled || (aborted && !too_long && !write_error)) {
    ::unlink(part.c_str());
    return ClipEnd::Cancelled;
  }
  if (status != 0 && !clip_answer) return fail(unreachable(clip));
  if (write_error) return fail(write_failed + errno_text(write_error));
  if (too_long) return fail(incomplete(clip));
  if (!response) {
    // No answer at all: out of reach; an answer whose body broke off: interrupted.
    if (status == 0) return fail(unreachable(clip));
    return fail("The download of " + clip.name + " was interrupted. Try again.");
  }
  if (close_error) return fail(errno_text(close_error));
  if (written != clip.bytes) return fail(incomplete(clip));
  if (::rename(part.c_str(), (library / clip.file).c_str()) != 0) return fail(errno_text(errno));
  return ClipEnd::Done;
}

}  // namespace

std::expected<bool, std::string> download_library(const fs::path& data_dir, Channel& channel, const SfxNet& net) {
  const fs::path library = sfx_library_dir(data_dir);
  std::error_code ec;
  fs::create_directories(library, ec);
  if (ec) return std::unexpected("Could not create " + path_text(library) + ": " + error_text(ec));
  auto manifest = fetch_manifest(net, stop_requested);
  if (!manifest) {
    if (stop_requested()) return false;  // stopped while the catalogue was on its way
    return std::unexpected(manifest.error());
  }
  const HttpClient client = sfx_http_client(net);

  Counts counts;
  counts.total_files = manifest->files.size();
  for (const Clip& c : manifest->files) counts.total_bytes = add_bytes(counts.total_bytes, c.bytes);
  counts.done_files = present_count(library, manifest->files);
  counts.done_bytes = present_bytes(library, manifest->files);
  send_progress(channel, counts, 0);

  std::set<std::string> fetched;  // files this download put in place
  for (const Clip& clip : manifest->files) {
    if (clip_is_present(library, clip)) {
      // An entry whose file an earlier entry of this download fetched (same name, same size)
      // was not in place at the start, so it is counted now; no chunk of its own will tell it.
      if (fetched.contains(clip.file)) {
        counts.done_bytes = add_bytes(counts.done_bytes, clip.bytes);
        counts.done_files += 1;
        send_progress(channel, counts, 0);
      }
      continue;
    }
    uint64_t written = 0;
    auto end = download_clip(client, library, clip, channel, counts, written);
    if (!end) return std::unexpected(end.error());
    if (*end == ClipEnd::Cancelled) return false;
    counts.done_bytes = add_bytes(counts.done_bytes, written);
    counts.done_files += 1;
    fetched.insert(clip.file);
  }
  if (auto stored = store_manifest(library, *manifest); !stored) return std::unexpected(stored.error());
  return true;
}

SfxDownloadClaim::SfxDownloadClaim() : claimed_(!sfx_flags().downloading.exchange(true)) {
  if (claimed_) sfx_flags().cancel.exchange(false);
}

void SfxDownloadClaim::release() {
  if (claimed_) sfx_flags().downloading.store(false);
  claimed_ = false;
}

void run_sfx_download(const fs::path& data_dir, Channel& channel, SfxDownloadClaim& claim, const SfxNet& net) {
  if (!claim.claimed()) {
    const std::string busy = "The sound effects are already downloading.";
    send_final(channel, "failed", &busy);
    return;
  }
  auto result = download_library(data_dir, channel, net);
  if (!result) {
    send_final(channel, "failed", &result.error());
  } else {
    send_final(channel, *result ? "done" : "cancelled");
  }
  claim.release();
}

void run_sfx_download(const fs::path& data_dir, Channel& channel, const SfxNet& net) {
  SfxDownloadClaim claim;
  run_sfx_download(data_dir, channel, claim, net);
}

std::expected<void, std::string> remove_library(const fs::path& data_dir) {
  const fs::path library = sfx_library_dir(data_dir);
  std::error_code ec;
  if (!fs::exists(library, ec)) return {};
  fs::remove_all(library, ec);
  if (ec) return std::unexpected("Could not delete " + path_text(library) + ": " + error_text(ec));
  return {};
}

}  // namespace zt
