#pragma once
// Downloading the sound-effects pack into the library folder, clip by clip, with progress on
// the call's channel; stopping it; removing and opening the folder.
#include <atomic>
#include <expected>
#include <filesystem>
#include <string>

#include "core/channel.hpp"
#include "sfx/library.hpp"

namespace zt {

// At most one download runs in the whole process; a stop request is noticed at the next
// piece of a clip's body that arrives.
struct SfxFlags {
  std::atomic<bool> downloading{false};
  std::atomic<bool> cancel{false};
};
SfxFlags& sfx_flags();

// One call's claim on the download. Made as the call arrives, on the thread that takes the
// page's calls in their order, so that a Stop sent right after Download reaches this download
// even when it comes before the download's own thread has begun. Claimed: no download ran, the
// flag is raised now and a stop request made before is forgotten. Not claimed: another download
// runs and this call is refused, leaving both flags as they are. A claim lowers the flag when
// released or destroyed, however the download ended.
class SfxDownloadClaim {
 public:
  SfxDownloadClaim();
  ~SfxDownloadClaim() { release(); }
  SfxDownloadClaim(const SfxDownloadClaim&) = delete;
  SfxDownloadClaim& operator=(const SfxDownloadClaim&) = delete;
  bool claimed() const { return claimed_; }
  void release();

 private:
  bool claimed_;
};

// Fetches the catalogue and every clip not yet in place (each written to "<file>.part" and
// renamed once its size is right), then stores the catalogue. True when complete, false when
// stopped on request, or the sentence for the user.
std::expected<bool, std::string> download_library(const std::filesystem::path& data_dir, Channel& channel,
                                                  const SfxNet& net = {});

// The sfx_download body: refuses the call when `claim` was not claimed, else runs the download;
// sends exactly one final message ("done", "cancelled" or "failed") on `channel`, then
// releases the claim.
void run_sfx_download(const std::filesystem::path& data_dir, Channel& channel, SfxDownloadClaim& claim,
                      const SfxNet& net = {});
// The same with a claim made at once.
void run_sfx_download(const std::filesystem::path& data_dir, Channel& channel, const SfxNet& net = {});

// Deletes the library folder with everything in it; a missing folder is no error.
std::expected<void, std::string> remove_library(const std::filesystem::path& data_dir);

}  // namespace zt
