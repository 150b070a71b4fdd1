#pragma once
// File-system faults for one folder or file, for tests of the failure paths that a healthy disk
// (and a test run as root, which permissions do not stop) never reaches. The test binary's own
// readdir, read, write, remove, unlink, unlinkat and rmdir stand in front of the C library's and
// pass every call straight on unless a fault is planned for its path.
#include <filesystem>
#include <functional>

namespace zt::test {

// While it lives, reading the next entry of `folder` fails with EIO `times` times after `after`
// entries were delivered.
class FolderListingFault {
 public:
  FolderListingFault(const std::filesystem::path& folder, int after, int times);
  ~FolderListingFault();
  FolderListingFault(const FolderListingFault&) = delete;
  FolderListingFault& operator=(const FolderListingFault&) = delete;
  // How many failures were handed out.
  int failed() const;
};

enum class FileOp {
  Read,    // read() on a descriptor opened on the path
  Write,   // write() on a descriptor opened on the path
  Remove,  // remove(), unlink(), unlinkat() and rmdir() of the path
};

// While it lives, `op` fails with `error` on `where` and on everything below it, after `after`
// such calls went through. Only one FileFault can be planned at a time.
class FileFault {
 public:
  FileFault(FileOp op, const std::filesystem::path& where, int error, int after = 0);
  ~FileFault();
  FileFault(const FileFault&) = delete;
  FileFault& operator=(const FileFault&) = delete;
  int failed() const;
};

// While it lives, records which threads remove something (unlink, unlinkat, rmdir) at or below
// `where`: work meant for another thread is seen where it runs.
class RemovalThreads {
 public:
  explicit RemovalThreads(const std::filesystem::path& where);
  ~RemovalThreads();
  RemovalThreads(const RemovalThreads&) = delete;
  RemovalThreads& operator=(const RemovalThreads&) = delete;
  // How many removals the calling thread made there.
  int by_this_thread() const;
  int total() const;
};

// While it lives, the first look (stat or lstat) at `path` runs `then` once just after the look
// returned: what lies at a name can change between a look at it and its opening, and this is
// that moment, made certain.
class AfterLook {
 public:
  AfterLook(const std::filesystem::path& path, std::function<void()> then);
  ~AfterLook();
  AfterLook(const AfterLook&) = delete;
  AfterLook& operator=(const AfterLook&) = delete;
  bool happened() const;
};

}  // namespace zt::test
