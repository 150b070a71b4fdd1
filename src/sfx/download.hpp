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

// Fetches the catalogue and every clip not yet in place (each written to "<file>.part" and
// renamed once its size is right), then stores the catalogue. True when complete, false when
// stopped on request, or the sentence for the user.
std::expected<bool, std::string> download_library(const std::filesystem::path& data_dir, Channel& channel,
                                                  const SfxNet& net = {});

// The sfx_download body: refuses a second download, runs one, and sends exactly one final
// message ("done", "cancelled" or "failed") on `channel`.
void run_sfx_download(const std::filesystem::path& data_dir, Channel& channel, const SfxNet& net = {});

// Deletes the library folder with everything in it; a missing folder is no error.
std::expected<void, std::string> remove_library(const std::filesystem::path& data_dir);

}  // namespace zt
