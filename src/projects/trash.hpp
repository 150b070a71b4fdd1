#pragma once
// Clearing deleted projects away off the main loop.
//
// A project may hold a hundred thousand files (one npm install in its folder makes that many),
// and removing them takes seconds. So a deletion only moves the project's folder, in one
// rename, into the projects folder's ".trash" folder, where no project is looked for: the
// project leaves the list at once and whole. This sweeper then removes everything in ".trash" on
// a thread of its own. A crash midway leaves the rest there, out of every list, and the next
// start or the next deletion clears it.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace zt {

class TrashSweeper {
 public:
  explicit TrashSweeper(std::filesystem::path trash) : trash_(std::move(trash)) {}
  // Stops the removal between two entries and waits for its thread.
  ~TrashSweeper();
  TrashSweeper(const TrashSweeper&) = delete;
  TrashSweeper& operator=(const TrashSweeper&) = delete;

  const std::filesystem::path& folder() const { return trash_; }
  // Has everything in the trash folder removed, soon; the thread starts on the first call.
  void sweep();
  // Waits until no sweep is asked for or running, at most `limit`; false on time-out.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  void run(std::stop_token stop);

  std::filesystem::path trash_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  bool pending_ = false;
  bool busy_ = false;
  std::jthread thread_;  // last: stopped and joined before the members it uses go
};

// Removes every entry of the folder `trash` (not the folder itself), links as links, never
// what they lead to. Stops between two entries once `stop` is requested. Whatever cannot be
// removed stays. Holds a bounded number of folders open however deep the tree goes: a folder
// deeper than that is moved up into `trash` and removed from there.
void clear_folder(const std::filesystem::path& trash, std::stop_token stop);

}  // namespace zt
