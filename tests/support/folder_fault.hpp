#pragma once
// Makes the system's folder listing fail for one folder: while a FolderListingFault lives,
// reading the next entry of `folder` fails with EIO `times` times after `after` entries were
// delivered. The test binary's own readdir stands in front of the C library's and passes every
// other call straight on.
#include <filesystem>

namespace zt::test {

class FolderListingFault {
 public:
  FolderListingFault(const std::filesystem::path& folder, int after, int times);
  ~FolderListingFault();
  FolderListingFault(const FolderListingFault&) = delete;
  FolderListingFault& operator=(const FolderListingFault&) = delete;
  // How many failures were handed out.
  int failed() const;
};

}  // namespace zt::test
