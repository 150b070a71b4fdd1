#include <gtest/gtest.h>

#include "sfx/custom.hpp"
#include "sfx/sfx_fixture.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

struct SfxStatus : ::testing::Test {
  test::TempDir scratch;
  test::TestApp t;
  fs::path library() const { return sfx_library_dir(t.data()); }
  fs::path custom() const { return sfx_custom_dir(t.data()); }
  void put_library_clip(const Clip& clip, const std::string& body) {
    fs::create_directories(library());
    ASSERT_TRUE(write_file_atomic(library() / clip.file, body));
  }
  void put_custom(const std::vector<Clip>& clips) {
    fs::create_directories(custom());
    for (const Clip& c : clips)
      if (is_valid_clip_file(c.file)) ASSERT_TRUE(write_file_atomic(custom() / c.file, "x"));
    ASSERT_TRUE(store_manifest(custom(), Manifest{1, clips}));
  }
};

TEST_F(SfxStatus, ListsTheServiceCatalogueWithWhatIsOnDiskAndCustomClips) {
  test::SfxService s(scratch.path());
  const Clip& first = s.manifest.files[0];
  put_library_clip(first, s.bodies[0]);
  // One byte short: not downloaded.
  put_library_clip(s.manifest.files[1], s.bodies[1].substr(1));
  put_custom({{"clip-1", "Mine", "clip-1.wav", "Custom", 1.0, 1}, {"gone", "Gone", "gone.wav", "Custom", 1, 1}});
  fs::remove(custom() / "gone.wav");

  auto reply = t.call("sfx_status");
  ASSERT_TRUE(reply) << reply.error();
  const ojson& r = *reply;
  std::vector<std::string> keys;
  for (auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"clips", "folder", "baseUrl", "totalBytes", "downloadedBytes"}));
  EXPECT_EQ(r["folder"], library().string());
  EXPECT_EQ(r["baseUrl"], s.service.base_url() + "/sfx");
  ASSERT_EQ(r["clips"].size(), 4u);  // three library clips, one usable custom clip with the same id
  EXPECT_EQ(to_compact(r["clips"][0]),
            to_compact(ojson::parse(R"({"id":"clip-1","name":"Clip 1","file":"clip-1.wav","category":"Impacts",)"
                                    R"("seconds":0.1,"bytes":)" + std::to_string(first.bytes) +
                                    R"(,"downloaded":true,"custom":false,"path":")" + (library() / "clip-1.wav").string() +
                                    "\"}")));
  EXPECT_EQ(r["clips"][1]["downloaded"], false);
  EXPECT_EQ(r["clips"][1]["path"], s.service.base_url() + "/sfx/clip-2.wav");
  EXPECT_EQ(r["clips"][3]["id"], "clip-1");
  EXPECT_EQ(r["clips"][3]["custom"], true);
  EXPECT_EQ(r["clips"][3]["downloaded"], true);
  EXPECT_EQ(r["clips"][3]["path"], (custom() / "clip-1.wav").string());
  uint64_t total = 0;
  for (const Clip& c : s.manifest.files) total += c.bytes;
  EXPECT_EQ(r["totalBytes"], total);
  EXPECT_EQ(r["downloadedBytes"], first.bytes);
  // The custom catalogue still lists the clip whose file is gone.
  EXPECT_EQ(read_manifest(custom())->files.size(), 2u);
}

TEST_F(SfxStatus, DropsCatalogueEntriesThatCouldNeverBeInPlace) {
  test::FakeService service;
  test::ScopedEnv env("ZENTROPE_API_URL", service.base_url() + "//");
  // Names that leave the folder or are the folder's own files, and a file that a second clip
  // names with another size (it could never match both); the same file with the same size is
  // one file listed twice and stays.
  service.json("GET", "/sfx/manifest.json", 200,
               write_manifest(Manifest{3,
                                       {{"a", "A", "../x.mp3", "", 1, 1},
                                        {"b", "B", "a b.wav", "", 1, 1},
                                        {"c", "C", "c.wav", "", 1, 1},
                                        {"m", "M", "manifest.json", "", 1, 1},
                                        {"p", "P", "c.wav.part", "", 1, 1},
                                        {"c2", "C again", "c.wav", "", 1, 2},
                                        {"c3", "C alike", "c.wav", "", 1, 1},
                                        {"d", "D", "d.wav", "", 1, 1}}}));
  auto fetched = fetch_manifest();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->version, 3u);
  std::vector<std::string> ids;
  for (const Clip& c : fetched->files) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "c3", "d"}));
  auto reply = t.call("sfx_status");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["baseUrl"], service.base_url() + "/sfx");  // trailing slashes dropped
}

TEST_F(SfxStatus, ServiceFailuresGiveTheirSentences) {
  const std::string unreachable = "Could not reach zentrope.app to load the sound effects.";
  const std::string unreadable = "The sound effects list from zentrope.app could not be read.";
  struct Case { const char* what; test::FakeRoute route; std::string sentence; };
  test::FakeRoute not_found{.status = 404, .body = "{}"};
  test::FakeRoute broken{.status = 500, .body = "oops"};
  test::FakeRoute html{.status = 200, .body = "<!doctype html><p>Hi</p>", .content_type = "text/html"};
  test::FakeRoute stalled{.stall = true};
  test::FakeRoute cut{.body = write_manifest(Manifest{}), .stall_body = true};
  // Error pages are judged by their status as they arrive, whatever their body does; a body
  // without end is cut at the catalogue's ceiling (each returns at all only by not reading on).
  test::FakeRoute endless_error{.status = 404, .endless = true};
  test::FakeRoute stalled_error{.status = 500, .body = "half an error page", .stall_body = true};
  test::FakeRoute silent_error{.status = 503, .body = "x", .stall_body = true};  // no byte after the head
  test::FakeRoute endless{.endless = true};
  // Only a 2xx answer is a catalogue: a redirect that is not followed (no Location) is not.
  test::FakeRoute unfollowed{.status = 302, .body = write_manifest(Manifest{1, {{"a", "A", "a.wav", "", 1, 3}}})};
  const Case cases[] = {{"302 without Location", unfollowed, unreadable},
                        {"404", not_found, unreachable},
                        {"500", broken, unreachable},
                        {"html", html, unreadable},
                        {"stalled", stalled, unreachable},
                        {"cut short", cut, unreadable},
                        {"endless 404", endless_error, unreachable},
                        {"stalled 500", stalled_error, unreachable},
                        {"silent 503", silent_error, unreachable},
                        {"endless", endless, unreadable}};
  for (const auto& c : cases) {
    test::FakeService service;
    test::ScopedEnv env("ZENTROPE_API_URL", service.base_url());
    service.route("GET", "/sfx/manifest.json", c.route);
    // Only the two that wait for the read limit get a short one.
    const bool waits = c.route.stall || (c.route.stall_body && c.route.status < 400);
    auto fetched = fetch_manifest(waits ? test::quick_net() : SfxNet{});
    ASSERT_FALSE(fetched) << c.what;
    EXPECT_EQ(fetched.error(), c.sentence) << c.what;
  }
  test::ScopedEnv env("ZENTROPE_API_URL", "http://127.0.0.1:1");  // nothing listens
  auto reply = t.call("sfx_status");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), unreachable);
}

TEST_F(SfxStatus, FallsBackToTheStoredCatalogueThenToCustomClipsAlone) {
  test::ScopedEnv env("ZENTROPE_API_URL", "http://127.0.0.1:1");
  // Custom clips alone: an empty library with both totals 0.
  put_custom({{"my-boom", "boom", "my-boom.wav", "Custom", 0.5, 1}});
  auto reply = t.call("sfx_status");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["clips"].size(), 1u);
  EXPECT_EQ((*reply)["totalBytes"], 0u);
  EXPECT_EQ((*reply)["downloadedBytes"], 0u);
  EXPECT_EQ((*reply)["baseUrl"], "http://127.0.0.1:1/sfx");

  // A complete library on disk: every clip downloaded, the totals equal.
  Manifest stored{1, {{"a", "A", "a.wav", "Hits", 1, 3}, {"b", "B", "../b.wav", "Hits", 1, 3}}};
  put_library_clip(stored.files[0], "abc");
  ASSERT_TRUE(store_manifest(library(), stored));
  reply = t.call("sfx_status");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ((*reply)["clips"].size(), 2u);  // "../b.wav" is never joined to the folder
  EXPECT_EQ((*reply)["clips"][0]["downloaded"], true);
  EXPECT_EQ((*reply)["totalBytes"], 3u);
  EXPECT_EQ((*reply)["downloadedBytes"], 3u);
}

}  // namespace
}  // namespace zt
