#include <gtest/gtest.h>

#include <sys/stat.h>

#include "sfx/custom.hpp"
#include "sfx/sfx_fixture.hpp"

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
  // before; the MP3 takes "my-boom" since no clip has that id; "my-hit" is a library id.
  EXPECT_EQ(ids(), (std::vector<std::string>{"my-boom-2", "my-boom-3", "my-boom", "my-hit-2"}));
}

TEST_F(SfxCustom, SkipsWhatIsNotAudioWithoutHanging) {
  test::make_audio(picked.path(), "real.wav");
  fs::create_directories(picked / "x.wav");
  ASSERT_EQ(::mkfifo((picked / "pipe.wav").c_str(), 0600), 0);
  ASSERT_TRUE(write_file_atomic(picked / "notes.txt", "hello"));
  ASSERT_TRUE(write_file_atomic(picked / "song.WMA", "x"));
  ASSERT_TRUE(write_file_atomic(picked / ".wav", "x"));
  auto reply = add({(picked / "x.wav").string(), (picked / "pipe.wav").string(), (picked / "notes.txt").string(),
                    (picked / "song.WMA").string(), (picked / ".wav").string(), (picked / "missing.wav").string()});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, 0);
  // Nothing added, but the catalogue is written all the same.
  EXPECT_EQ(*read_file(custom() / "manifest.json"), "{\n  \"version\": 1,\n  \"files\": []\n}");
  EXPECT_EQ(*add({}), 0);
}

TEST_F(SfxCustom, WithoutFfprobeClipsAreAddedWithZeroSeconds) {
  test::EnvRestore restore({"PATH"});
  ::setenv("PATH", picked.path().c_str(), 1);
  ASSERT_TRUE(write_file_atomic(picked / "a.ogg", "not even audio"));
  test::TempDir empty_home;
  test::ScopedEnv home("HOME", empty_home.path().string());
  auto added = add_custom_clips(t.data(), {(picked / "a.ogg").string()});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, 1u);
  EXPECT_EQ(read_manifest(custom())->files[0].seconds, 0.0);
}

TEST_F(SfxCustom, ACopyFailureStopsTheImportAndLeavesTheCatalogueAsItWas) {
  test::make_audio(picked.path(), "one.wav");
  ASSERT_TRUE(add({(picked / "one.wav").string()}));
  const std::string before = *read_file(custom() / "manifest.json");
  for (const char* n : {"a.wav", "b.wav", "d.wav", "e.wav"}) fs::copy_file(picked / "one.wav", picked / n);
  // A regular file whose first read fails, whoever runs the test.
  fs::create_symlink("/proc/self/mem", picked / "c.wav");
  std::vector<std::string> paths;
  for (const char* n : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) paths.push_back((picked / n).string());
  auto reply = add(paths);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Could not copy " + paths[2] + ": Input/output error");
  EXPECT_EQ(*read_file(custom() / "manifest.json"), before);
  EXPECT_TRUE(fs::exists(custom() / "my-a.wav"));
  EXPECT_TRUE(fs::exists(custom() / "my-b.wav"));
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
