#include <gtest/gtest.h>

#include <cstddef>
#include <fcntl.h>
#include <future>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "projects/files.hpp"
#include "support/bad_files.hpp"
#include "support/fakes.hpp"
#include "support/folder_fault.hpp"
#include "util/fs.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace zt {
namespace {

namespace fs = std::filesystem;

struct FilesProject : ::testing::Test {
  test::TempDir dir;
  ProjectStore store{dir.path()};
  std::string id = store.create_project("x", "claude").value().id;
  fs::path root = store.project_dir(id).value();

  void put(const std::string& rel, std::string_view bytes = "x") {
    fs::create_directories((root / rel).parent_path());
    ASSERT_TRUE(write_file_atomic(root / rel, bytes));
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    const auto files = list_project_files(store, id).value().files;
    for (const auto& [k, v] : files) out.push_back(k);
    return out;
  }
};

// Makes openat2 fail with `err` in this process from now on, as a sandbox's seccomp filter does
// for calls it does not know (older container runtimes answer EPERM, others ENOSYS). True when
// the filter is in place and openat2 answers so.
bool refuse_openat2(int err) {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) return false;
  open_how how{};
  how.flags = O_PATH;
  return ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how) < 0 && errno == err;
}

// The listing's keys and left-out items as one text, for a listing made in a child process.
std::string listing_text(const ProjectListing& listing) {
  std::string text;
  for (const auto& [key, value] : listing.files) text += key + "=" + value + "\n";
  return text + to_compact(left_out_to_json(listing.left_out));
}

TEST_F(FilesProject, ListsOnlyCompositionFilesInByteOrder) {
  put("index.html", "<!doctype html>\r\n\xEF\xBB\xBF<p>\xC3\xA9</p>");
  put("style.css", "body{}");
  put("motion.js");
  put("assets/voice.m4a");
  put("compositions/scene.HTML");
  put("page.htm");
  put("lib.mjs");
  put("data.json");
  put(".css");
  put("ends.");
  put("Zed.js");
  put("_under.js");
  // CLAUDE.md, AGENTS.md and hyperframes.json come with the project and are not listed.
  EXPECT_EQ(keys(), (std::vector<std::string>{"Zed.js", "_under.js", "compositions/scene.HTML", "index.html",
                                              "motion.js", "style.css"}));
  // Content is passed on unchanged: line ends and a byte-order mark in the middle included.
  EXPECT_EQ(list_project_files(store, id)->files.at("index.html"), "<!doctype html>\r\n\xEF\xBB\xBF<p>\xC3\xA9</p>");
  EXPECT_EQ(to_compact(project_files_to_json(list_project_files(store, id)->files)).substr(0, 26),
            R"({"Zed.js":"x","_under.js":)");
}

TEST_F(FilesProject, DepthSkippedFoldersAndSizeLimit) {
  put("a/b/c/d/x.js");
  put("a/b/c/d/e/y.js");
  put("node_modules/m.js");
  put("src/node_modules/deep.js");
  put("renders/r.js");
  put(".git/g.js");
  put(".hyperframes/h.js");
  put(".zentrope/z.js");
  put("Renders/ok.js");
  put("Node_Modules/ok.js");
  put("exact.js", std::string(kProjectFileMaxBytes, 'a'));
  put("over.js", std::string(kProjectFileMaxBytes + 1, 'a'));
  put("bad.js", "\xFF\xFE");
  EXPECT_EQ(keys(), (std::vector<std::string>{"Node_Modules/ok.js", "Renders/ok.js", "a/b/c/d/x.js", "exact.js"}));
}

TEST_F(FilesProject, LinksAreNeverWalked) {
  test::TempDir outside;
  ASSERT_TRUE(write_file_atomic(outside / "secret.js", "outside"));
  fs::create_directory_symlink(outside.path(), root / "linked-folder");
  fs::create_directory_symlink(outside.path(), root / "folder-link.js");  // a link to a folder with a js name
  fs::create_symlink(outside / "secret.js", root / "secret.js");          // a file outside the project
  put("src/real.js", "inside");
  fs::create_symlink("src/real.js", root / "linked-file.js");             // another file of the project
  fs::create_symlink(root / "missing.js", root / "dangling.js");
  fs::create_directories(root / "folder.css");                             // a folder with a css name is walked
  put("folder.css/inner.css");
  EXPECT_EQ(keys(), (std::vector<std::string>{"folder.css/inner.css", "linked-file.js", "src/real.js"}));
  EXPECT_EQ(list_project_files(store, id)->files.at("linked-file.js"), "inside");
}

// A pipe with a composition file's name, and a link to it, reach the open itself: it must not
// wait for a writer.
TEST_F(FilesProject, APipeInAFilesPlaceNeverBlocks) {
  put("index.html", "<p>");
  ASSERT_EQ(::mkfifo((root / "pipe.js").c_str(), 0644), 0);
  fs::create_symlink("pipe.js", root / "to-pipe.js");
  auto listing = std::async(std::launch::async, [&] { return keys(); });
  if (listing.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Free each blocked open so the test can end, then fail.
    do {
      const int fd = ::open((root / "pipe.js").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    } while (listing.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    FAIL() << "listing a pipe blocked";
  }
  EXPECT_EQ(listing.get(), (std::vector<std::string>{"index.html"}));
}

TEST_F(FilesProject, AFailedEntryOfTheListingIsSkipped) {
  put("a.js");
  put("b.js");
  put("c.js");
  test::FolderListingFault fault(root, 3, 2);
  EXPECT_EQ(keys(), (std::vector<std::string>{"a.js", "b.js", "c.js"}));
  EXPECT_EQ(fault.failed(), 2);
}

// Where openat2 is refused (a sandbox's seccomp filter) or missing, the listing opens paths one
// name at a time instead: the same files, the same limits, nothing outside, never an empty
// answer.
TEST_F(FilesProject, ListsTheSameWhereOpenat2IsRefused) {
  test::TempDir outside;
  ASSERT_TRUE(write_file_atomic(outside / "secret.js", "outside"));
  put("index.html", "<p>");
  put("scenes/a.js", "a");
  put("a/b/c/d/x.js", "deep");
  put("a/b/c/d/e/y.js", "too deep");
  put("big.js", std::string(kProjectFileMaxBytes + 1, 'a'));
  fs::create_symlink("scenes/a.js", root / "linked.js");
  fs::create_symlink(root / "scenes" / "a.js", root / "absolute.js");  // refused by openat2, judged instead
  fs::create_symlink(outside / "secret.js", root / "secret.js");
  fs::create_directory_symlink(outside.path(), root / "out");
  ASSERT_EQ(::mkfifo((root / "pipe.js").c_str(), 0644), 0);
  const std::string expected = listing_text(list_project_files(store, id).value());
  EXPECT_NE(expected.find("absolute.js=a"), std::string::npos);
  EXPECT_NE(expected.find("a/b/c/d/x.js=deep"), std::string::npos);
  for (const int err : {EPERM, ENOSYS, EINVAL}) {
    SCOPED_TRACE(err);
    auto answer = test::answer_within([&] {
      if (!refuse_openat2(err)) return std::string("no filter");
      return listing_text(list_project_files(store, id).value());
    });
    ASSERT_TRUE(answer.answered) << answer.text;
    EXPECT_EQ(answer.text, expected);
  }
}

// The same under a filter while another thread swaps names for links that lead outside.
TEST_F(FilesProject, NamesSwappedWhereOpenat2IsRefusedNeverLeadOutside) {
  test::TempDir outside;
  ASSERT_TRUE(write_file_atomic(outside / "secret.js", "outside"));
  fs::create_directories(outside / "folder");
  ASSERT_TRUE(write_file_atomic(outside / "folder" / "a.js", "outside"));
  put("inside.js", "inside");
  put("sub/a.js", "inside");
  auto answer = test::answer_within([&] {
    if (!refuse_openat2(EPERM)) return std::string("no filter");
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
      for (unsigned i = 0; !stop; ++i) {
        ::symlink(i % 2 ? "inside.js" : (outside / "secret.js").c_str(), (root / "a.js.tmp").c_str());
        ::rename((root / "a.js.tmp").c_str(), (root / "a.js").c_str());
        if (i % 2 == 0) {
          ::rename((root / "sub").c_str(), (root / "sub-real").c_str());
          ::symlink((outside / "folder").c_str(), (root / "sub").c_str());
        } else {
          ::unlink((root / "sub").c_str());
          ::rename((root / "sub-real").c_str(), (root / "sub").c_str());
        }
      }
    });
    int outside_seen = 0, inside_seen = 0;
    for (int i = 0; i < 1000; ++i) {
      const auto listing = list_project_files(store, id).value();
      for (const auto& [key, text] : listing.files) {
        outside_seen += text == "outside";
        inside_seen += (key == "a.js" || key == "sub/a.js") && text == "inside";
      }
    }
    stop = true;
    swapper.join();
    return std::to_string(outside_seen) + " outside, " + (inside_seen > 0 ? "inside seen" : "inside never seen");
  }, std::chrono::seconds(120));
  ASSERT_TRUE(answer.answered) << answer.text;
  EXPECT_EQ(answer.text, "0 outside, inside seen") << answer.text;
}

// Names reach the page byte for byte. A composition file whose name is not text (two such names
// once became one) or holds a control character or a line break is left out, named by the
// folder that holds it, once, so that every sentence names a path that exists and stays one line.
TEST_F(FilesProject, NamesAreListedByteForByteOrLeftOutByTheirFolder) {
  put("ok.js", "ok");
  put("\xC3\xA9t\xC3\xA9.js", "utf8");
  put("x\xFF.js", "ff");
  put("x\xFE.js", "fe");
  put("new\nline.js", "nl");
  put("sep\xE2\x80\xA8.css", "ls");
  put("clean/\xFF.css", "inner");
  put("clean/fine.css", "fine");
  put("bad\xFF/inner.js", "below a bad name");
  put("bad\xFF/big.js", std::string(kProjectFileMaxBytes + 1, 'a'));
  put("photo\xFF.jpg", "not a composition file");
  const auto listing = list_project_files(store, id).value();
  EXPECT_EQ(listing.files, (ProjectFiles{{"clean/fine.css", "fine"}, {"ok.js", "ok"}, {"\xC3\xA9t\xC3\xA9.js", "utf8"}}));
  auto left = to_compact(left_out_to_json(listing.left_out));
  EXPECT_EQ(left, R"([{"path":"","why":"nameNotText"},{"path":"clean","why":"nameNotText"}])");
}

// At the ceiling of folder entries looked at, what the listing names as left out is the next
// composition file it would have listed, never another kind of entry.
TEST_F(FilesProject, TheFileNamedAtTheEntriesCeilingIsACompositionFile) {
  put("index.html", "<p>");
  for (int i = 0; i < 50; ++i) put("assets/photo" + std::to_string(i) + ".jpg");
  put("scenes/z.js", "z");
  for (const size_t ceiling : {10, 20, 40}) {
    SCOPED_TRACE(ceiling);
    const auto listing = list_project_files(store, id, ListingLimits{.max_entries = ceiling}).value();
    EXPECT_EQ(listing.files.size(), 1u);
    ASSERT_EQ(listing.left_out.size(), 1u);
    EXPECT_EQ(listing.left_out[0], (LeftOut{"scenes/z.js", LeftOut::Why::listing_full}));
  }
  // With no composition file left to find, nothing is named.
  fs::remove_all(root / "scenes");
  const auto listing = list_project_files(store, id, ListingLimits{.max_entries = 10}).value();
  EXPECT_EQ(listing.files.size(), 1u);
  EXPECT_TRUE(listing.left_out.empty());
}

TEST_F(FilesProject, FilesLeftOutAreNamed) {
  // Shallow files come first: a listing that reaches a limit leaves out the deepest.
  put("index.html", "<p>");
  put("scenes/a.js", "0123456789");
  put("scenes/b.js", "0123456789");
  put("big.js", std::string(kProjectFileMaxBytes + 1, 'a'));
  put("scenes/deeper/c.css", "x");
  using Why = LeftOut::Why;
  struct Case {
    const char* name;
    ListingLimits limits;
    size_t files;
    std::vector<Why> left_out;
  };
  const Case cases[] = {
      {"within the limits", {}, 4, {Why::too_large}},
      {"files", {.max_files = 2}, 2, {Why::too_large, Why::listing_full}},
      {"bytes", {.max_bytes = 3 + 10 + 5}, 2, {Why::too_large, Why::listing_full}},
      {"entries looked at", {.max_entries = 3}, 1, {Why::listing_full}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto listing = list_project_files(store, id, c.limits).value();
    EXPECT_EQ(listing.files.size(), c.files);
    EXPECT_TRUE(listing.files.contains("index.html"));
    std::vector<Why> why;
    for (const auto& l : listing.left_out) why.push_back(l.why);
    std::sort(why.begin(), why.end());
    EXPECT_EQ(why, c.left_out);
    for (const auto& l : listing.left_out) {
      if (l.why == Why::too_large) EXPECT_EQ(l.path, "big.js");
      else EXPECT_FALSE(listing.files.contains(l.path)) << l.path;
    }
  }
  EXPECT_EQ(to_compact(left_out_to_json({{"big.js", Why::too_large}, {"scenes/b.js", Why::listing_full}})),
            R"([{"path":"big.js","why":"tooLarge"},{"path":"scenes/b.js","why":"listingFull"}])");
}

// Three hundred names for one script just under the ceiling, as measured in the real app: it is
// read once, and the listing stops once the texts it sends (once per name) fill its limit.
TEST_F(FilesProject, ManyNamesForOneFileAreReadOnce) {
  put("index.html", "<p>");
  put("lib/script.js", std::string(kProjectFileMaxBytes - 1, 's'));
  fs::create_directories(root / "names");
  for (int i = 0; i < 300; ++i) fs::create_symlink("../lib/script.js", root / "names" / ("n" + std::to_string(i) + ".js"));
  const auto listing = list_project_files(store, id).value();
  const ListingLimits limits;
  EXPECT_EQ(listing.files.size(), 1 + limits.max_bytes / (kProjectFileMaxBytes - 1));
  ASSERT_EQ(listing.left_out.size(), 1u);
  EXPECT_EQ(listing.left_out[0].why, LeftOut::Why::listing_full);

  // Reading a file a second time would fail here: every name still has its text.
  const std::string other = store.create_project("y", "claude").value().id;
  const fs::path small = store.project_dir(other).value();
  ASSERT_TRUE(write_file_atomic(small / "one.js", "1"));
  for (int i = 0; i < 20; ++i) fs::create_symlink("one.js", small / ("to-one-" + std::to_string(i) + ".js"));
  test::FileFault read_once(test::FileOp::Read, fs::canonical(small / "one.js"), EIO, 2);  // one read and its end
  const auto names = list_project_files(store, other).value();
  EXPECT_EQ(names.files.size(), 21u);
  for (const auto& [key, text] : names.files) EXPECT_EQ(text, "1") << key;
  EXPECT_EQ(read_once.failed(), 0);
}
// The agent may change what a name leads to while the listing reads it. A listing that checked
// a path and then read it held a file from outside the project in 2,949 of 20,000 listings; the
// listing judges the descriptor it reads, so none may.
TEST_F(FilesProject, NamesSwappedMeanwhileNeverLeadOutside) {
  constexpr int kListings = 3000;
  test::TempDir outside;
  ASSERT_TRUE(write_file_atomic(outside / "secret.js", "outside"));
  fs::create_directories(outside / "folder");
  ASSERT_TRUE(write_file_atomic(outside / "folder" / "a.js", "outside"));
  put("inside.js", "inside");
  put("sub/a.js", "inside");
  const std::string targets[] = {"inside.js", (outside / "secret.js").string(),
                                 fs::relative(outside / "secret.js", root).string()};
  std::atomic<bool> stop = false;
  std::jthread swapper([&] {
    for (unsigned i = 0; !stop; ++i) {
      // The file's name: to a file of the project, then out by an absolute and a relative link.
      ::symlink(targets[i % 3].c_str(), (root / "a.js.tmp").c_str());
      ::rename((root / "a.js.tmp").c_str(), (root / "a.js").c_str());
      // A folder of the project, then a link to a folder outside in its place.
      if (i % 2 == 0) {
        ::rename((root / "sub").c_str(), (root / "sub-real").c_str());
        ::symlink((outside / "folder").c_str(), (root / "sub").c_str());
      } else {
        ::unlink((root / "sub").c_str());
        ::rename((root / "sub-real").c_str(), (root / "sub").c_str());
      }
    }
  });
  int outside_seen = 0, inside_seen = 0;
  for (int i = 0; i < kListings; ++i) {
    const auto listing = list_project_files(store, id).value();
    for (const auto& [key, text] : listing.files) {
      outside_seen += text == "outside";
      inside_seen += (key == "a.js" || key == "sub/a.js") && text == "inside";
    }
  }
  stop = true;
  EXPECT_EQ(outside_seen, 0);
  EXPECT_GT(inside_seen, 0) << "the names were never read while they led inside";
}

TEST_F(FilesProject, ErrorsAndEmptyProjects) {
  EXPECT_EQ(list_project_files(store, "../x").error(), "That project id is not valid.");
  EXPECT_EQ(list_project_files(store, "abc").error(), "That project no longer exists.");
  EXPECT_EQ(to_compact(project_files_to_json(list_project_files(store, id)->files)), "{}");
}

}  // namespace
}  // namespace zt
