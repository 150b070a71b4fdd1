#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include "sfx/custom.hpp"
#include "sfx/sfx_fixture.hpp"
#include "support/bad_files.hpp"
#include "support/folder_fault.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

struct SfxCustom : ::testing::Test {
  test::TempDir picked;
  test::TestApp t;
  fs::path custom() const { return sfx_custom_dir(t.data()); }
  Reply add(const std::vector<std::string>& paths) {
    ojson list = ojson::array();
    for (const auto& p : paths) list.push_back(p);
    return t.call("sfx_add_custom", ojson{{"paths", list}});
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const Clip& c : read_manifest(custom()).value_or(Manifest{}).files) out.push_back(c.id);
    return out;
  }
  // The custom folder's entries, sorted, with each file's content for comparing states. The
  // catalogue's lock file, there once the catalogue was locked, holds nothing of any state.
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(custom()))
      if (e.path().filename() != kCustomLockFile)
        out[e.path().filename()] = e.is_regular_file() ? read_file(e.path()).value_or("") : "<folder>";
    return out;
  }
  // Runs `work(0)` and `work(1)` at once, each in a forked process of its own (as two apps on
  // one data folder run), and expects both to succeed.
  void in_two_processes(const std::function<bool(int)>& work) {
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int n = 0; n < 2; ++n) {
      const pid_t child = ::fork();
      if (child == 0) {
        // Both wait until both are there.
        ::close(gate[1]);
        char c;
        while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(work(n) ? 0 : 1);
      }
      if (child > 0) children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate
    ASSERT_EQ(children.size(), 2u);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }
  std::vector<std::string> audio_files(const std::string& prefix, int count) {
    std::vector<std::string> paths;
    for (int i = 1; i <= count; ++i) {
      const std::string name = prefix + std::to_string(i) + ".wav";
      test::make_audio(picked.path(), name, 0.2, 200 + 40 * i);
      paths.push_back((picked / name).string());
    }
    return paths;
  }
};

TEST_F(SfxCustom, ImportsAudioWithIdsNamesAndRealDurations) {
  test::make_audio(picked.path(), "Door Slam (1).WAV", 1.234);
  test::make_audio(picked.path(), "big_boom-2.mp3", 0.5);
  auto reply = add({(picked / "Door Slam (1).WAV").string(), (picked / "big_boom-2.mp3").string()});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, 2);
  auto m = read_manifest(custom());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version, 1u);
  ASSERT_EQ(m->files.size(), 2u);
  const Clip& door = m->files[0];
  EXPECT_EQ(door.id, "my-door-slam-1");
  EXPECT_EQ(door.file, "my-door-slam-1.wav");
  EXPECT_EQ(door.name, "Door Slam (1)");
  EXPECT_EQ(door.category, "Custom");
  EXPECT_NEAR(door.seconds, 1.23, 0.011);
  EXPECT_EQ(door.seconds * 100, std::round(door.seconds * 100));  // hundredths
  EXPECT_EQ(door.bytes, fs::file_size(custom() / "my-door-slam-1.wav"));
  EXPECT_EQ(*read_file(custom() / door.file), *read_file(picked / "Door Slam (1).WAV"));
  EXPECT_EQ(m->files[1].id, "my-big-boom-2");
  EXPECT_EQ(m->files[1].name, "big boom 2");
  EXPECT_GT(m->files[1].seconds, 0.4);
}

TEST_F(SfxCustom, IdsNeverClashWithLibraryCatalogueOrFilesInTheFolder) {
  test::make_audio(picked.path(), "boom.wav");
  test::make_audio(picked.path(), "boom.mp3");
  test::make_audio(picked.path(), "hit.wav");
  fs::create_directories(custom());
  ASSERT_TRUE(write_file_atomic(custom() / "my-boom.wav", "left over without an entry"));
  fs::create_directories(sfx_library_dir(t.data()));
  ASSERT_TRUE(store_manifest(sfx_library_dir(t.data()), Manifest{1, {{"my-hit", "Hit", "hit.wav", "Hits", 1, 1}}}));
  const std::string boom = (picked / "boom.wav").string();
  auto reply = add({boom, boom, (picked / "boom.mp3").string(), (picked / "hit.wav").string()});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, 4);
  // The same file twice: -2 past the file left in the folder, -3 past the clip added just
  // before; the MP3 goes past all three, since a clip file of a name takes it whatever its
  // extension; "my-hit" is a library id.
  EXPECT_EQ(ids(), (std::vector<std::string>{"my-boom-2", "my-boom-3", "my-boom-4", "my-hit-2"}));
}

TEST_F(SfxCustom, SkipsWhatIsNotAudioWithoutHanging) {
  test::make_audio(picked.path(), "real.wav");
  fs::create_directories(picked / "x.wav");
  ASSERT_EQ(::mkfifo((picked / "pipe.wav").c_str(), 0600), 0);
  ASSERT_TRUE(write_file_atomic(picked / "notes.txt", "hello"));
  ASSERT_TRUE(write_file_atomic(picked / "song.WMA", "x"));
  ASSERT_TRUE(write_file_atomic(picked / ".wav", "x"));
  // Files of the kernel's own file systems behind an audio name, an empty file, and text and a
  // picture that only carry an audio name: none is sound, none stays in the folder.
  fs::create_symlink("/proc/self/environ", picked / "environ.wav");
  fs::create_symlink("/sys/kernel/mm/transparent_hugepage/enabled", picked / "sysfs.wav");
  ASSERT_TRUE(write_file_atomic(picked / "empty.wav", ""));
  ASSERT_TRUE(write_file_atomic(picked / "text.wav", "HOME=/root\nSECRET=1\n"));
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=16x16:d=1 -frames:v 1 -f image2 '" +
                         (picked / "red.mp3").string() + "' </dev/null").c_str()),
            0);
  auto reply = add({(picked / "x.wav").string(), (picked / "pipe.wav").string(), (picked / "notes.txt").string(),
                    (picked / "song.WMA").string(), (picked / ".wav").string(), (picked / "missing.wav").string(),
                    (picked / "environ.wav").string(), (picked / "sysfs.wav").string(), (picked / "empty.wav").string(),
                    (picked / "text.wav").string(), (picked / "red.mp3").string()});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, 0);
  // Nothing added and nothing left in the folder, but the catalogue is written all the same.
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"manifest.json", "{\n  \"version\": 1,\n  \"files\": []\n}"}}));
  EXPECT_EQ(*add({}), 0);
  // The same clip next to them is added under the first name free.
  test::make_audio(picked.path(), "text.mp3");
  EXPECT_EQ(*add({(picked / "text.wav").string(), (picked / "text.mp3").string()}), 1);
  EXPECT_EQ(ids(), std::vector<std::string>{"my-text"});
}

TEST_F(SfxCustom, WithoutFfprobeClipsAreAddedWithZeroSeconds) {
  // Real audio, which ffprobe would measure at half a second.
  test::make_audio(picked.path(), "a.ogg", 0.5);
  test::EnvRestore restore({"PATH"});
  ::setenv("PATH", picked.path().c_str(), 1);
  test::TempDir empty_home;
  test::ScopedEnv home("HOME", empty_home.path().string());
  // A file of the kernel's own with an audio name is refused without ffprobe's help.
  fs::create_symlink("/sys/kernel/uevent_seqnum", picked / "seqnum.wav");
  auto added = add_custom_clips(t.data(), {(picked / "a.ogg").string(), (picked / "seqnum.wav").string()});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, 1u);
  EXPECT_EQ(read_manifest(custom())->files[0].seconds, 0.0);
  EXPECT_FALSE(fs::exists(custom() / "my-seqnum.wav"));
}

TEST_F(SfxCustom, AFailedImportLeavesTheFolderAndTheCatalogueAsTheyWere) {
  test::make_audio(picked.path(), "one.wav");
  ASSERT_TRUE(add({(picked / "one.wav").string()}));
  const auto before = folder();
  for (const char* n : {"a.wav", "b.wav", "c.wav", "d.wav"}) fs::copy_file(picked / "one.wav", picked / n);
  std::vector<std::string> paths;
  for (const char* n : {"a.wav", "b.wav", "c.wav", "d.wav"}) paths.push_back((picked / n).string());
  {
    // The third source cannot be read, after two were copied and the third's copy was begun.
    test::FileFault unreadable(test::FileOp::Read, picked / "c.wav", EIO);
    auto reply = add(paths);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Could not copy " + paths[2] + ": Input/output error");
  }
  EXPECT_EQ(folder(), before);
  // So the same clips, imported again, get the names they would have had.
  ASSERT_TRUE(add(paths));
  EXPECT_EQ(ids(), (std::vector<std::string>{"my-one", "my-a", "my-b", "my-c", "my-d"}));
}

TEST_F(SfxCustom, FolderAndCatalogueFailuresGiveTheirSentences) {
  test::make_audio(picked.path(), "a.wav");
  const std::string source = (picked / "a.wav").string();
  // A file where the folder goes.
  ASSERT_TRUE(write_file_atomic(custom(), "in the way"));
  auto no_folder = add({source});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(),
            "Could not create " + custom().string() + ": " + error_text(std::make_error_code(std::errc::not_a_directory)));
  EXPECT_EQ(*read_file(custom()), "in the way");
  fs::remove(custom());

  // A folder where the catalogue goes: the import answers the system's text and takes its copy
  // back.
  fs::create_directories(custom() / "manifest.json" / "inside");
  auto no_catalogue = add({source});
  ASSERT_FALSE(no_catalogue);
  EXPECT_EQ(no_catalogue.error(), "Is a directory");
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"manifest.json", "<folder>"}}));
  fs::remove_all(custom() / "manifest.json");

  // A folder where the lock file goes: other processes could not be kept out while a name is
  // picked, so nothing is imported.
  fs::remove(custom() / kCustomLockFile);
  fs::create_directories(custom() / kCustomLockFile / "inside");
  auto no_lock = add({source});
  ASSERT_FALSE(no_lock);
  EXPECT_EQ(no_lock.error(), "Could not open " + (custom() / kCustomLockFile).string() + ": Is a directory");
  EXPECT_TRUE(folder().empty());
}

// Without the lock, a second app could change the catalogue meanwhile: neither an import nor a
// removal changes anything then, and both say why. A pipe where the lock file goes is refused
// at once, not waited on.
TEST_F(SfxCustom, AnUnusableLockChangesNothingAndSaysWhy) {
  test::make_audio(picked.path(), "a.wav");
  ASSERT_TRUE(add({(picked / "a.wav").string()}));
  const fs::path lock = custom() / kCustomLockFile;
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a folder", [&] { fs::create_directories(lock / "inside"); }, "Is a directory"},
      {"a pipe", [&] { test::make_bad_file(lock, test::BadFile::Fifo); }, "Not a regular file"},
      {"a link", [&] { fs::create_symlink(picked / "a.wav", lock); }, "Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(lock, ec);
    c.make();
    const auto before = folder();
    const std::string sentence = "Could not open " + lock.string() + ": " + c.reason;
    auto removed = t.call("sfx_remove_custom", ojson{{"id", "my-a"}});
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), sentence);
    auto added = add({(picked / "a.wav").string()});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), sentence);
    EXPECT_EQ(folder(), before);
  }
  fs::remove_all(lock);
  EXPECT_TRUE(t.call("sfx_remove_custom", ojson{{"id", "my-a"}})->is_null());
  EXPECT_TRUE(ids().empty());
}

// Each import and removal works on the catalogue as it is when it changes it: none writes back
// a copy that another one changed meanwhile.
TEST_F(SfxCustom, OverlappingImportsAndRemovalsLoseNothing) {
  const auto first = audio_files("first-", 3), second = audio_files("second-", 3);
  for (int round = 0; round < 2; ++round) {
    fs::remove_all(custom());
    auto a = std::async(std::launch::async, [&] { return add_custom_clips(t.data(), first); });
    auto b = std::async(std::launch::async, [&] { return add_custom_clips(t.data(), second); });
    ASSERT_EQ(a.get().value_or(0), 3u);
    ASSERT_EQ(b.get().value_or(0), 3u);
    auto listed = ids();
    std::ranges::sort(listed);
    EXPECT_EQ(listed, (std::vector<std::string>{"my-first-1", "my-first-2", "my-first-3", "my-second-1", "my-second-2",
                                                "my-second-3"}))
        << "round " << round;
    EXPECT_EQ(folder().size(), 7u) << "round " << round;
  }
  // The same clips twice at once: every clip under a name of its own.
  fs::remove_all(custom());
  auto a = std::async(std::launch::async, [&] { return add_custom_clips(t.data(), first); });
  auto b = std::async(std::launch::async, [&] { return add_custom_clips(t.data(), first); });
  ASSERT_EQ(a.get().value_or(0) + b.get().value_or(0), 6u);
  auto listed = ids();
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), 6u);
  EXPECT_EQ(folder().size(), 7u);

  // A removal while an import is under way (its first copy is already in the folder, two
  // more to copy and measure) stays removed.
  fs::remove_all(custom());
  test::make_audio(picked.path(), "old.wav");
  ASSERT_TRUE(add({(picked / "old.wav").string()}));
  auto importing = std::async(std::launch::async, [&] { return add_custom_clips(t.data(), first); });
  for (int i = 0; i < 12000 && !fs::exists(custom() / "my-first-1.wav"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(t.call("sfx_remove_custom", ojson{{"id", "my-old"}})->is_null());
  ASSERT_EQ(importing.get().value_or(0), 3u);
  EXPECT_EQ(ids(), (std::vector<std::string>{"my-first-1", "my-first-2", "my-first-3"}));
  EXPECT_FALSE(fs::exists(custom() / "my-old.wav"));
}

// Two apps on one data folder (two logins, or no session bus to make them one) import at once
// from processes of their own: the catalogue's lock holds between them too.
TEST_F(SfxCustom, ImportsFromTwoProcessesAtOnceLoseNothing) {
  std::vector<std::string> paths;
  for (int i = 1; i <= 40; ++i) {
    const fs::path p = picked / ("take-" + std::to_string(i) + ".wav");
    ASSERT_TRUE(write_file_atomic(p, "sound " + std::to_string(i)));
    paths.push_back(p.string());
  }
  // Without ffprobe an import is only a copy and a catalogue change, so the two overlap at
  // every step.
  test::EnvRestore restore({"PATH"});
  ::setenv("PATH", picked.path().c_str(), 1);
  test::TempDir empty_home;
  test::ScopedEnv home("HOME", empty_home.path().string());
  // Both import the same 40 files one call at a time.
  in_two_processes([&](int) {
    for (const std::string& p : paths)
      if (auto added = add_custom_clips(t.data(), {p}); !added || *added != 1) return false;
    return true;
  });
  const auto listed = ids();
  EXPECT_EQ(listed.size(), 80u);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), 80u);
  EXPECT_EQ(folder().size(), 81u);  // each clip's file and the catalogue
}

// Two apps import drum.wav and drum.mp3 at the same moment, each from a process of its own:
// the name goes to one clip whatever the other's extension, so removing one keeps the other.
TEST_F(SfxCustom, ClipsOfOneNameFromTwoProcessesGetNamesOfTheirOwn) {
  test::make_audio(picked.path(), "drum.wav");
  test::make_audio(picked.path(), "drum.mp3");
  const std::vector<std::string> paths = {(picked / "drum.wav").string(), (picked / "drum.mp3").string()};
  // ffprobe answers for a clip only once both clips are in the folder: each import has then
  // named its clip before either has listed it in the catalogue, in every round.
  const fs::path bin = picked / "bin";
  test::write_script(bin / "ffprobe",
                     "#!/bin/sh\n"
                     "for f; do :; done\n"
                     "i=0\n"
                     "while [ $i -lt 2000 ]; do\n"
                     "  n=0; for c in \"${f%/*}\"/my-drum*; do [ -e \"$c\" ] && n=$((n+1)); done\n"
                     "  [ $n -ge 2 ] && break\n"
                     "  /bin/sleep 0.01; i=$((i+1))\n"
                     "done\n"
                     "echo codec_type=audio; echo duration=0.5\n");
  test::EnvRestore restore({"PATH"});
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  test::TempDir empty_home;
  test::ScopedEnv home("HOME", empty_home.path().string());
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(custom());
    in_two_processes([&](int n) {
      auto added = add_custom_clips(t.data(), {paths[n]});
      return added && *added == 1;
    });
    auto listed = ids();
    std::ranges::sort(listed);
    ASSERT_EQ(listed, (std::vector<std::string>{"my-drum", "my-drum-2"}));
    const Manifest before = *read_manifest(custom());
    const Clip kept = before.files[0].id == "my-drum" ? before.files[1] : before.files[0];
    ASSERT_TRUE(remove_custom_clip(t.data(), "my-drum"));
    const Manifest after = *read_manifest(custom());
    ASSERT_EQ(after.files.size(), 1u);
    EXPECT_EQ(after.files[0].id, kept.id);
    EXPECT_EQ(after.files[0].file, kept.file);
    EXPECT_TRUE(fs::exists(custom() / kept.file));
    EXPECT_EQ(folder().size(), 2u);  // the kept clip and the catalogue
  }
}

TEST_F(SfxCustom, RemovalTakesOutTheFirstMatchAndDeletesOnlyFilesInsideTheFolder) {
  fs::create_directories(custom());
  ASSERT_TRUE(write_file_atomic(t.data() / "x.wav", "outside"));
  for (const char* f : {"a.wav", "b.wav"}) ASSERT_TRUE(write_file_atomic(custom() / f, "x"));
  ASSERT_TRUE(store_manifest(custom(), Manifest{1,
                                                {{"a", "A", "a.wav", "Custom", 1, 1},
                                                 {"a", "A again", "b.wav", "Custom", 1, 1},
                                                 {"evil", "E", "../x.wav", "Custom", 1, 1},
                                                 {"dot", "D", ".hidden", "Custom", 1, 1}}}));
  EXPECT_TRUE(t.call("sfx_remove_custom", ojson{{"id", "a"}})->is_null());
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "evil", "dot"}));
  EXPECT_FALSE(fs::exists(custom() / "a.wav"));
  EXPECT_TRUE(fs::exists(custom() / "b.wav"));
  EXPECT_TRUE(t.call("sfx_remove_custom", ojson{{"id", "evil"}})->is_null());
  EXPECT_TRUE(fs::exists(t.data() / "x.wav"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "dot"}));

  // An unknown id changes nothing, byte for byte.
  struct stat before{};
  ::stat((custom() / "manifest.json").c_str(), &before);
  const std::string text = *read_file(custom() / "manifest.json");
  EXPECT_TRUE(t.call("sfx_remove_custom", ojson{{"id", "A"}})->is_null());
  EXPECT_EQ(*read_file(custom() / "manifest.json"), text);

  ASSERT_TRUE(write_file_atomic(custom() / "manifest.json", "{broken"));
  EXPECT_EQ(t.call("sfx_remove_custom", ojson{{"id", "a"}}).error(), "There are no custom sound effects.");
  EXPECT_EQ(*read_file(custom() / "manifest.json"), "{broken");
  fs::remove_all(custom());
  EXPECT_EQ(t.call("sfx_remove_custom", ojson{{"id", "a"}}).error(), "There are no custom sound effects.");
  EXPECT_FALSE(fs::exists(custom()));
}

}  // namespace
}  // namespace zt
