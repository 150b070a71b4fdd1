#pragma once
// The project store: one folder per video under the data folder's "projects".
#include <filesystem>
#include <mutex>

namespace zt {

class ProjectStore {
 public:
  explicit ProjectStore(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  mutable std::mutex mutex_;
};

}  // namespace zt
