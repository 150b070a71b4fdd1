#pragma once
// Clearing deleted projects away off the main loop.
//
// A project may hold a hundred thousand files (one npm install in its folder makes that many),
// and removing them takes seconds. So a deletion only moves the project's folder, in one
// rename, into the projects folder's ".trash" folder, where no project is looked for: the
// project leaves the list at once and whole. This sweeper then removes everything in ".trash" on
// a thread of its own. A crash midway leaves the rest there, out of every list, and the next
// start or the next deletion clears it. What cannot be removed (a file of another user, say) is
// named: in the answer of the deletion that waits for it, or on standard error at start.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace zt {

class TrashSweeper {
 public:
  // Where a sweep asked for with `tell` reports what it could not remove, one sentence each; by
  // default the app's standard error (the sweep at start has no page to answer).
  using Report = std::function<void(const std::string& sentence)>;
  explicit TrashSweeper(std::filesystem::path trash, Report report = {});
  // Stops the removal between two entries and waits for its thread.
  ~TrashSweeper();
  TrashSweeper(const TrashSweeper&) = delete;
  TrashSweeper& operator=(const TrashSweeper&) = delete;

  const std::filesystem::path& folder() const { return trash_; }
  // Has everything in the trash folder removed, soon; the thread starts on the first call.
  // Gives the sweep's number, for left_of. With `tell`, what that sweep cannot remove is
  // reported (the sweep at start, which no deletion waits for).
  uint64_t sweep(bool tell = false);
  // Waits until no sweep is asked for or running, at most `limit`; false on time-out.
  bool wait_idle(std::chrono::milliseconds limit);
  // Waits at most `limit` for sweep `sweep` (or a later one) to end; then the sentence naming
  // what it could not remove of the trash's entry `entry`, or nothing when the entry is gone.
  // `ended` tells whether the sweep ended in time (nothing is known otherwise).
  std::optional<std::string> left_of(uint64_t sweep, const std::string& entry, std::chrono::milliseconds limit,
                                     bool* ended = nullptr);
  // The sentences of what the last sweep could not remove.
  std::vector<std::string> left() const;

 private:
  void run(std::stop_token stop);

  std::filesystem::path trash_;
  Report report_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  uint64_t asked_ = 0;      // sweeps asked for
  uint64_t ended_ = 0;      // sweeps covered by the last one that ended
  uint64_t tell_upto_ = 0;  // the newest sweep whose leftovers are to be reported
  uint64_t told_upto_ = 0;
  bool busy_ = false;
  std::map<std::string, std::string> left_;  // entry of the trash → what stayed of it
  std::jthread thread_;  // last: stopped and joined before the members it uses go
};

// Removes every entry of the folder `trash` (not the folder itself), links as links, never
// what they lead to. Folders of the user's that a program made read-only are given their
// owner's permissions back first. Stops between two entries once `stop` is requested. Whatever
// cannot be removed stays; the answer maps each entry that stayed to a sentence naming the
// first thing of it that could not be removed ("Could not remove <path>: <system text>").
// Holds a bounded number of folders open however deep the tree goes: a folder deeper than that
// is moved up into `trash` and removed from there.
std::map<std::string, std::string> clear_folder(const std::filesystem::path& trash, std::stop_token stop);

}  // namespace zt
