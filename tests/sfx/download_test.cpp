#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "app/dispatcher.hpp"
#include "sfx/download.hpp"
#include "sfx/sfx_fixture.hpp"
#include "support/bad_files.hpp"
#include "support/folder_fault.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::ListChannel;

struct SfxDownload : ::testing::Test {
  test::TempDir scratch;
  test::TempDir data;
  fs::path library() const { return sfx_library_dir(data.path()); }
  void TearDown() override { sfx_flags().cancel = false; }

  std::vector<ojson> run(test::SfxService&, ListChannel& channel) {
    run_sfx_download(data.path(), channel);
    return channel.messages();
  }
  // Waits for `done` with a ceiling far above any healthy run.
  template <typename Pred>
  static void wait_until(Pred done) {
    for (int i = 0; i < 12000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(done());
  }
  // No progress ever counts more bytes than the catalogue lists.
  static void expect_progress_within_totals(const std::vector<ojson>& messages, const char* what) {
    for (const auto& m : messages)
      if (m["type"] == "progress")
        EXPECT_LE(m["doneBytes"].get<uint64_t>(), m["totalBytes"].get<uint64_t>()) << what << " " << to_compact(m);
  }
  static std::vector<std::string> types(const std::vector<ojson>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m["type"].get<std::string>());
    return out;
  }
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(library())) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(SfxDownload, FetchesEveryClipWithProgressPerChunkThenStoresTheCatalogue) {
  test::SfxService s(scratch.path(), 3);
  ListChannel channel;
  auto messages = run(s, channel);
  ASSERT_GE(messages.size(), 5u);
  EXPECT_EQ(messages.back(), ojson::parse(R"({"type":"done"})"));
  uint64_t total = 0;
  for (auto& c : s.manifest.files) total += c.bytes;
  EXPECT_EQ(to_compact(messages[0]), R"({"type":"progress","done_files":0,"total_files":3,"doneBytes":0,"totalBytes":)" +
                                         std::to_string(total) + "}");
  // Each chunk's message counts the clips finished before it and the bytes so far.
  uint64_t last = 0;
  for (size_t i = 1; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["type"], "progress");
    EXPECT_GT(messages[i]["doneBytes"].get<uint64_t>(), last);
    last = messages[i]["doneBytes"].get<uint64_t>();
  }
  EXPECT_EQ(last, total);
  EXPECT_EQ(messages[messages.size() - 2]["done_files"], 2u);  // the last clip is not yet counted
  for (size_t i = 0; i < s.bodies.size(); ++i) EXPECT_EQ(*read_file(library() / s.manifest.files[i].file), s.bodies[i]);
  EXPECT_EQ(*read_file(library() / "manifest.json"), write_manifest(s.manifest));
  EXPECT_EQ(folder(), (std::vector<std::string>{"clip-1.wav", "clip-2.wav", "clip-3.wav", "manifest.json"}));
  EXPECT_FALSE(sfx_flags().downloading);
}

TEST_F(SfxDownload, ClipsAlreadyInPlaceAreNotFetchedAgain) {
  test::SfxService s(scratch.path(), 2);
  ListChannel first;
  run(s, first);
  const size_t requests = s.clip_requests();
  ListChannel second;
  auto messages = run(s, second);
  ASSERT_EQ(types(messages), (std::vector<std::string>{"progress", "done"}));
  EXPECT_EQ(messages[0]["done_files"], 2u);
  EXPECT_EQ(messages[0]["doneBytes"], messages[0]["totalBytes"]);
  EXPECT_EQ(s.clip_requests(), requests);

  // A file of the right name but another length is fetched again and replaced.
  ASSERT_TRUE(write_file_atomic(library() / "clip-2.wav", "short"));
  ListChannel third;
  EXPECT_EQ(run(s, third).back()["type"], "done");
  EXPECT_EQ(*read_file(library() / "clip-2.wav"), s.bodies[1]);
}

TEST_F(SfxDownload, AnEmptyCatalogueStoresAnEmptyCatalogue) {
  test::SfxService s(scratch.path(), 0);
  ListChannel channel;
  auto messages = run(s, channel);
  ASSERT_EQ(types(messages), (std::vector<std::string>{"progress", "done"}));
  EXPECT_EQ(to_compact(messages[0]), R"({"type":"progress","done_files":0,"total_files":0,"doneBytes":0,"totalBytes":0})");
  EXPECT_EQ(*read_file(library() / "manifest.json"), "{\n  \"version\": 1,\n  \"files\": []\n}");
}

// A failed clip leaves neither a clip nor its part file (there is no resuming inside a clip).
TEST_F(SfxDownload, FailuresKeepFinishedClipsAndLeaveNothingOfTheFailedOne) {
  struct Case {
    const char* what;
    test::FakeRoute second;  // the answer for the second clip
    std::string sentence;
  };
  test::TempDir made;
  test::SfxService probe(made.path(), 2);
  const std::string body = probe.bodies[1];
  const std::string unreachable = "Could not download Clip 2. Check your connection and try again.";
  // An endless body, a body far past the clip's size and error pages that never end or stall:
  // each run ends only because the download stops reading, and never writes past the size.
  const Case cases[] = {
      {"404", {.status = 404, .body = "nope"}, unreachable},
      {"one byte short", {.body = body.substr(1)}, "Clip 2 arrived incomplete. Try again."},
      {"one byte long", {.body = body + "x"}, "Clip 2 arrived incomplete. Try again."},
      {"far too long", {.body = body + std::string(8 << 20, 'x')}, "Clip 2 arrived incomplete. Try again."},
      {"endless", {.endless = true}, "Clip 2 arrived incomplete. Try again."},
      {"endless 500", {.status = 500, .endless = true}, unreachable},
      {"stalled 503", {.status = 503, .body = "half of an error page", .stall_body = true}, unreachable},
      {"silent 502", {.status = 502, .body = "x", .stall_body = true}, unreachable},
      {"stalled body", {.body = body, .stall_body = true}, "The download of Clip 2 was interrupted. Try again."},
      {"no answer", {.stall = true}, unreachable},
      // A redirect that is not followed (no Location) is no clip, even with the clip's bytes.
      {"302 without Location", {.status = 302, .body = body}, unreachable},
      {"300 without Location", {.status = 300, .body = "choose"}, unreachable},
  };
  for (const auto& c : cases) {
    test::TempDir where;
    test::SfxService s(scratch.path(), 2);
    s.clip_route(1, c.second);
    ListChannel channel;
    // Only the two that end by the read limit get a short one.
    const bool waits = c.second.stall || (c.second.stall_body && c.second.status < 400);
    run_sfx_download(where.path(), channel, waits ? test::quick_net() : SfxNet{});
    s.service.release();
    const fs::path lib = sfx_library_dir(where.path());
    auto messages = channel.messages();
    EXPECT_EQ(to_compact(messages.back()), to_compact(ojson{{"type", "failed"}, {"message", c.sentence}})) << c.what;
    EXPECT_EQ(*read_file(lib / "clip-1.wav"), s.bodies[0]) << c.what;
    EXPECT_FALSE(fs::exists(lib / "clip-2.wav")) << c.what;
    EXPECT_FALSE(fs::exists(lib / "clip-2.wav.part")) << c.what;
    EXPECT_FALSE(fs::exists(lib / "manifest.json")) << c.what;
    expect_progress_within_totals(messages, c.what);
  }
}

TEST_F(SfxDownload, FileSystemFailuresGiveTheirSentences) {
  const fs::path lib = library(), part = lib / "clip-2.wav.part";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<std::string()> sentence;
  };
  std::unique_ptr<test::FileFault> fault;
  auto folder_in_the_way = [](const fs::path& where) {
    fs::create_directories(where / "inside");  // a folder that is not empty
  };
  const Case cases[] = {
      {"the library folder cannot be made",
       [&] { ASSERT_TRUE(write_file_atomic(lib, "a file where the folder goes")); },
       [&] { return "Could not create " + lib.string() + ": " + error_text(std::make_error_code(std::errc::not_a_directory)); }},
      {"a folder where the part file goes", [&] { folder_in_the_way(part); },
       [&] { return "Could not write " + part.string() + ": Is a directory"; }},
      {"a chunk cannot be written", [&] { fault = std::make_unique<test::FileFault>(test::FileOp::Write, part, ENOSPC); },
       [&] { return "Could not write " + part.string() + ": No space left on device"; }},
      {"a folder where the clip goes", [&] { folder_in_the_way(lib / "clip-2.wav"); }, [] { return std::string("Is a directory"); }},
      {"the catalogue cannot be stored", [&] { folder_in_the_way(lib / "manifest.json"); },
       [] { return std::string("Is a directory"); }},
  };
  for (const auto& c : cases) {
    if (fs::exists(lib) || fs::is_symlink(lib)) fs::remove_all(lib);
    c.arrange();
    test::SfxService s(scratch.path(), 2);
    ListChannel channel;
    run_sfx_download(data.path(), channel);
    fault.reset();
    auto messages = channel.messages();
    ASSERT_FALSE(messages.empty()) << c.what;
    EXPECT_EQ(to_compact(messages.back()), to_compact(ojson{{"type", "failed"}, {"message", c.sentence()}})) << c.what;
    // No part file is left (where one could not even be made, a folder is in its way).
    if (fs::is_directory(lib)) EXPECT_FALSE(fs::is_regular_file(part)) << c.what;
    if (fs::is_directory(lib)) EXPECT_FALSE(fs::is_regular_file(lib / "manifest.json")) << c.what;
    EXPECT_FALSE(sfx_flags().downloading) << c.what;
  }
}

// Whatever the user or a program left where a clip's part file goes, the download never waits
// on it (a pipe's open for writing would wait for a reader for ever, and a Stop could not end
// it) and never writes through it: it ends at once with a sentence, leaves the thing as it was,
// and the next download, once it is gone, runs. In a child of its own, so that a download that
// hangs fails the test instead of hanging the run.
TEST_F(SfxDownload, AnythingButAFileWhereAPartFileGoesEndsTheDownloadWithASentence) {
  const fs::path lib = library(), part = lib / "clip-2.wav.part", outside = scratch / "outside.wav";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a pipe", [&] { test::make_bad_file(part, test::BadFile::Fifo); }, "Not a regular file"},
      {"a link to /dev/zero", [&] { test::make_bad_file(part, test::BadFile::LinkToZero); }, "Not a regular file"},
      {"a link to a file elsewhere", [&] {
         ASSERT_TRUE(write_file_atomic(outside, "mine"));
         fs::create_symlink(outside, part);
       }, "Not a regular file"},
      {"an empty folder", [&] { fs::create_directories(part); }, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(lib, ec);
    fs::create_directories(lib);
    c.make();
    const auto before = test::identity_of(part);
    test::SfxService s(scratch.path(), 3);
    auto answer = test::answer_within([&] {
      ListChannel first;
      run_sfx_download(data.path(), first);
      std::string out = to_compact(first.messages().back());
      if (sfx_flags().downloading) out += ", still downloading";
      if (test::identity_of(part) != before) out += ", the thing was replaced";
      if (read_file(lib / "clip-1.wav").value_or("") != s.bodies[0]) out += ", the clip before it is missing";
      fs::remove_all(part);
      ListChannel second;
      run_sfx_download(data.path(), second);
      return out + " then " + second.messages().back()["type"].get<std::string>();
    });
    ASSERT_TRUE(answer.answered) << answer.text;
    const std::string sentence = "Could not write " + part.string() + ": " + c.reason;
    EXPECT_EQ(answer.text, to_compact(ojson{{"type", "failed"}, {"message", sentence}}) + " then done");
    if (fs::exists(outside)) EXPECT_EQ(*read_file(outside), "mine");
  }
}

TEST_F(SfxDownload, AStopEndsTheDownloadAtOnceWhateverItWaitsFor) {
  // The service stalls in each case until it is released, which happens only after the
  // download answered: "cancelled" therefore came while it still stalled. The read limit is
  // the product's, far longer than any of these runs.
  struct Case {
    const char* what;
    int route;  // -1: the catalogue, else the clip's index
    test::FakeRoute stall;
    bool started_clip2;  // wait for half of the second clip to be written first
  };
  const Case cases[] = {
      {"a clip's body stalls", 1, {.stall_body = true}, true},
      {"a clip's head does not come", 1, {.stall = true}, false},
      {"the catalogue stalls half-way", -1, {.stall_body = true}, false},
  };
  for (const auto& c : cases) {
    test::TempDir where;
    test::SfxService s(scratch.path(), 3);
    if (c.route < 0) {
      test::FakeRoute catalogue = c.stall;
      catalogue.body = write_manifest(s.manifest);
      s.service.route("GET", "/sfx/manifest.json", catalogue);
    } else {
      s.clip_route(static_cast<size_t>(c.route), c.stall);
    }
    ListChannel channel;
    auto running = std::async(std::launch::async, [&] { run_sfx_download(where.path(), channel, SfxNet{}); });
    const std::string path = c.route < 0 ? "/sfx/manifest.json" : "/sfx/" + s.manifest.files[1].file;
    wait_until([&] { return !s.service.requests("GET", path).empty(); });
    if (c.started_clip2)
      wait_until([&] {
        auto m = channel.messages();
        return !m.empty() && m.back()["doneBytes"].get<uint64_t>() > s.manifest.files[0].bytes;
      });
    sfx_flags().cancel = true;
    running.get();
    s.service.release();
    EXPECT_EQ(channel.messages().back(), ojson::parse(R"({"type":"cancelled"})")) << c.what;
    // The clips finished before the stop stay; no part file, no catalogue.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sfx_library_dir(where.path()))) names.push_back(e.path().filename());
    EXPECT_EQ(names, c.route < 0 ? std::vector<std::string>{} : std::vector<std::string>{"clip-1.wav"}) << c.what;
    if (c.route < 0) EXPECT_EQ(s.clip_requests(), 0u) << c.what;
    sfx_flags().cancel = false;
  }
}

TEST_F(SfxDownload, ByteTotalsNeverWrap) {
  test::FakeService service;
  test::ScopedEnv env("ZENTROPE_API_URL", service.base_url());
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  const Manifest catalogue{1, {{"a", "A", "a.wav", "", 1, 10}, {"b", "B", "b.wav", "", 1, most}}};
  service.json("GET", "/sfx/manifest.json", 200, write_manifest(catalogue));
  service.route("GET", "/sfx/a.wav", {.body = "0123456789", .content_type = "audio/wav"});
  service.route("GET", "/sfx/b.wav", {.status = 404});
  ListChannel channel;
  run_sfx_download(data.path(), channel);
  auto messages = channel.messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0]["totalBytes"].get<uint64_t>(), most);
  EXPECT_EQ(messages[messages.size() - 2]["doneBytes"].get<uint64_t>(), 10u);
  expect_progress_within_totals(messages, "wrap");
  EXPECT_EQ(messages.back()["message"], "Could not download B. Check your connection and try again.");

  auto status = sfx_status(data.path());
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["totalBytes"].get<uint64_t>(), most);
  EXPECT_EQ((*status)["downloadedBytes"].get<uint64_t>(), 10u);
}

TEST_F(SfxDownload, EntriesThatCouldNeverBeInPlaceAreNeitherFetchedNorCountedAgain) {
  test::FakeService service;
  test::ScopedEnv env("ZENTROPE_API_URL", service.base_url());
  const Manifest catalogue{1,
                           {{"a", "A", "a.wav", "", 1, 3},
                            {"a2", "A bigger", "a.wav", "", 1, 5},
                            {"m", "M", "manifest.json", "", 1, 2},
                            {"b", "B", "b.wav", "", 1, 2}}};
  service.json("GET", "/sfx/manifest.json", 200, write_manifest(catalogue));
  service.route("GET", "/sfx/a.wav", {.body = "abc", .content_type = "audio/wav"});
  service.route("GET", "/sfx/b.wav", {.body = "bb", .content_type = "audio/wav"});
  ListChannel first;
  run_sfx_download(data.path(), first);
  EXPECT_EQ(first.messages().back()["type"], "done");
  EXPECT_EQ(first.messages()[0]["total_files"], 2u);
  EXPECT_EQ(service.requests("GET", "/sfx/manifest.json").size(), 1u) << "the catalogue is never fetched as a clip";

  ListChannel second;
  run_sfx_download(data.path(), second);
  EXPECT_EQ(types(second.messages()), (std::vector<std::string>{"progress", "done"}));
  EXPECT_EQ(second.messages()[0]["doneBytes"], second.messages()[0]["totalBytes"]);
  EXPECT_EQ(service.requests("GET", "/sfx/a.wav").size(), 1u);
  auto status = sfx_status(data.path());
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["downloadedBytes"], (*status)["totalBytes"]);
}

// An entry whose file an earlier entry names with the same size is in place once that one is:
// it counts as done, so the progress ends at every clip and every byte of the catalogue.
TEST_F(SfxDownload, AnEntrySharingAnEarlierEntrysFileCountsAsDone) {
  test::FakeService service;
  test::ScopedEnv env("ZENTROPE_API_URL", service.base_url());
  service.route("GET", "/sfx/a.wav", {.body = "abc", .content_type = "audio/wav"});
  service.route("GET", "/sfx/b.wav", {.body = "bb", .content_type = "audio/wav"});
  const Manifest orders[] = {
      {1, {{"a", "A", "a.wav", "", 1, 3}, {"b", "B", "b.wav", "", 1, 2}, {"a2", "A again", "a.wav", "", 1, 3}}},
      {1, {{"a", "A", "a.wav", "", 1, 3}, {"a2", "A again", "a.wav", "", 1, 3}, {"b", "B", "b.wav", "", 1, 2}}},
  };
  for (const Manifest& catalogue : orders) {
    test::TempDir where;
    service.json("GET", "/sfx/manifest.json", 200, write_manifest(catalogue));
    ListChannel channel;
    run_sfx_download(where.path(), channel);
    auto messages = channel.messages();
    ASSERT_EQ(messages.back()["type"], "done") << to_compact(ojson(messages));
    // The last progress: every byte, and all clips but one that is still arriving or not.
    const ojson& last = messages[messages.size() - 2];
    EXPECT_EQ(last["doneBytes"], 8u) << catalogue.files[1].id;
    EXPECT_GE(last["done_files"].get<uint64_t>(), 2u) << catalogue.files[1].id;
    // The next download finds all three in place.
    ListChannel again;
    run_sfx_download(where.path(), again);
    EXPECT_EQ(to_compact(again.messages()[0]),
              R"({"type":"progress","done_files":3,"total_files":3,"doneBytes":8,"totalBytes":8})");
  }
}

TEST_F(SfxDownload, ResumesAfterAFailureAtTheFifthOfTenClips) {
  test::SfxService s(scratch.path(), 10);
  s.clip_route(4, {.status = 500});
  ListChannel failing;
  auto messages = run(s, failing);
  EXPECT_EQ(messages.back()["type"], "failed");
  EXPECT_EQ(messages.back()["message"], "Could not download Clip 5. Check your connection and try again.");

  s.clip_route(4, {});
  const size_t before = s.clip_requests();
  ListChannel again;
  messages = run(s, again);
  EXPECT_EQ(messages.back()["type"], "done");
  EXPECT_EQ(messages[0]["done_files"], 4u);
  uint64_t four = 0;
  for (int i = 0; i < 4; ++i) four += s.manifest.files[i].bytes;
  EXPECT_EQ(messages[0]["doneBytes"], four);
  EXPECT_EQ(s.clip_requests() - before, 6u);  // the fifth again from its first byte, and the five after it
  EXPECT_EQ(*read_file(library() / "clip-5.wav"), s.bodies[4]);
}

TEST_F(SfxDownload, AStopRequestedBeforeTheDownloadStartsIsForgotten) {
  test::SfxService s(scratch.path(), 2);
  sfx_flags().cancel = true;
  ListChannel channel;
  EXPECT_EQ(run(s, channel).back()["type"], "done");
}

// Holds a call's worker at its first look-up of a channel, before its body begins, until opened.
class GatedPort : public test::RecordingPort {
 public:
  ChannelPtr channel(uint64_t id) override {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
    return RecordingPort::channel(id);
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A Stop the page sends right after Download reaches that download, even when it comes before
// the download's thread has begun: the call claims the download as it arrives.
TEST_F(SfxDownload, AStopSentBeforeTheDownloadsThreadBeginsStopsIt) {
  test::TestApp t;
  test::SfxService s(scratch.path(), 2);
  auto download = std::make_shared<GatedPort>();
  ASSERT_TRUE(dispatch(*t.app, command_table(), "sfx_download", ojson{{"onEvent", test::channel_ref(1)}}, download));
  EXPECT_TRUE(t.call("sfx_cancel")->is_null());
  download->open();
  ASSERT_TRUE(download->wait());
  EXPECT_EQ(download->messages().back(), ojson::parse(R"({"type":"cancelled"})"));
  EXPECT_FALSE(sfx_flags().downloading);
  EXPECT_FALSE(fs::exists(sfx_library_dir(t.data()) / "clip-1.wav"));
  EXPECT_FALSE(fs::exists(sfx_library_dir(t.data()) / "manifest.json"));
}

TEST_F(SfxDownload, ASecondDownloadIsRefusedWhileTheFirstRunsOn) {
  test::SfxService s(scratch.path(), 2);
  s.clip_route(0, {.pause_body = true});
  ListChannel first;
  auto running = std::async(std::launch::async, [&] { run_sfx_download(data.path(), first, SfxNet{}); });
  for (int i = 0; i < 2000 && first.messages().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(sfx_flags().downloading);
  ListChannel second;
  run_sfx_download(data.path(), second);
  EXPECT_EQ(to_compact(ojson(second.messages())),
            R"([{"type":"failed","message":"The sound effects are already downloading."}])");
  s.service.release();
  running.get();
  EXPECT_EQ(first.messages().back()["type"], "done");
  EXPECT_FALSE(sfx_flags().downloading);
}

TEST_F(SfxDownload, APageThatIsGoneDoesNotStopTheDownload) {
  test::SfxService s(scratch.path(), 3);
  ListChannel gone(true);
  run_sfx_download(data.path(), gone);
  EXPECT_GE(gone.attempts(), 5u);  // every message was still tried, the final one included
  EXPECT_EQ(*read_file(library() / "manifest.json"), write_manifest(s.manifest));
}

TEST_F(SfxDownload, ThroughTheCommandsWithRemoveRevealAndCancel) {
  test::TestApp t;
  test::SfxService s(scratch.path(), 1);
  auto port = std::make_shared<test::RecordingPort>();
  auto reply = t.call("sfx_download", ojson{{"onEvent", test::channel_ref(1)}}, port);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->is_null());
  auto log = port->log();
  EXPECT_EQ(log[log.size() - 2], ojson::parse(R"({"type":"done"})"));  // the final message before the reply

  EXPECT_TRUE(t.call("sfx_cancel")->is_null());
  {
    // A folder that cannot be deleted says so; what went before stays deleted.
    test::FileFault stuck(test::FileOp::Remove, sfx_library_dir(t.data()), EIO);
    EXPECT_EQ(t.call("sfx_remove").error(), "Could not delete " + sfx_library_dir(t.data()).string() + ": Input/output error");
    EXPECT_GT(stuck.failed(), 0);
  }
  EXPECT_TRUE(fs::exists(sfx_library_dir(t.data())));
  EXPECT_TRUE(t.call("sfx_remove")->is_null());
  EXPECT_FALSE(fs::exists(sfx_library_dir(t.data())));
  EXPECT_TRUE(t.call("sfx_remove")->is_null());  // nothing there: no error
  EXPECT_FALSE(fs::exists(sfx_library_dir(t.data())));

  EXPECT_TRUE(t.call("sfx_reveal")->is_null());
  EXPECT_TRUE(fs::is_directory(sfx_library_dir(t.data())));
  EXPECT_EQ(t.shell.opened_folders(), std::vector<fs::path>{sfx_library_dir(t.data())});
  t.shell.open_error = "No file manager.";
  EXPECT_EQ(t.call("sfx_reveal").error(), "No file manager.");
  // The stop request made above, with no download running, does not stop the next one.
  auto again = std::make_shared<test::RecordingPort>();
  t.call("sfx_download", ojson{{"onEvent", test::channel_ref(1)}}, again);
  EXPECT_EQ(again->messages().back()["type"], "done");
}

}  // namespace
}  // namespace zt
