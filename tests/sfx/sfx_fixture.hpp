#pragma once
// A loopback sound-effects service with a catalogue and real audio clips made by ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "sfx/catalogue.hpp"
#include "sfx/library.hpp"
#include "support/fake_service.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt::test {

// A real audio clip of `seconds` made by ffmpeg ("wav", "mp3", ...). Each kind of clip is made
// once per test run and copied after that.
inline std::string make_audio(const std::filesystem::path& dir, const std::string& name, double seconds = 0.5,
                              int frequency = 440) {
  static std::mutex mutex;
  static std::map<std::string, std::string> made;
  const std::filesystem::path out = dir / name;
  const std::string key = out.extension().string() + " " + std::to_string(seconds) + " " + std::to_string(frequency);
  {
    std::lock_guard lock(mutex);
    if (auto it = made.find(key); it != made.end()) {
      EXPECT_TRUE(write_file_atomic(out, it->second));
      return it->second;
    }
  }
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(frequency) +
                          ":duration=" + std::to_string(seconds) + " '" + out.string() + "' </dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string bytes = read_file(out).value_or("");
  std::lock_guard lock(mutex);
  if (!bytes.empty()) made.emplace(key, bytes);
  return bytes;
}

// A channel that keeps every message; `gone` makes it refuse them as a closed page would.
class ListChannel : public Channel {
 public:
  explicit ListChannel(bool gone = false) : gone_(gone) {}
  bool send(const ojson& message) override {
    std::lock_guard lock(mutex_);
    ++attempts_;
    if (gone_) return false;
    messages_.push_back(message);
    return true;
  }
  std::vector<ojson> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  size_t attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }

 private:
  mutable std::mutex mutex_;
  bool gone_;
  size_t attempts_ = 0;
  std::vector<ojson> messages_;
};

// The service with `count` clips ("clip-1.wav" ...), each a real WAV file of its own length.
struct SfxService {
  FakeService service;
  ScopedEnv env{"ZENTROPE_API_URL", service.base_url()};
  Manifest manifest;
  std::vector<std::string> bodies;

  explicit SfxService(const std::filesystem::path& scratch, int count = 3) {
    for (int i = 1; i <= count; ++i) {
      const std::string file = "clip-" + std::to_string(i) + ".wav";
      std::string body = make_audio(scratch, file, 0.1 * i, 300 + 50 * i);
      manifest.files.push_back(Clip{"clip-" + std::to_string(i), "Clip " + std::to_string(i), file,
                                    i % 2 ? "Impacts" : "Whooshes", 0.1 * i, body.size()});
      bodies.push_back(std::move(body));
    }
    serve();
  }
  // Programs the catalogue and every clip as they stand now.
  void serve() {
    FakeRoute catalogue;
    catalogue.body = write_manifest(manifest);
    service.route("GET", "/sfx/manifest.json", catalogue);
    for (size_t i = 0; i < manifest.files.size(); ++i) clip_route(i, FakeRoute{});
  }
  void clip_route(size_t i, FakeRoute route) {
    if (route.body.empty()) route.body = bodies[i];
    route.content_type = "audio/wav";
    service.route("GET", "/sfx/" + manifest.files[i].file, std::move(route));
  }
  size_t clip_requests() const {
    size_t n = 0;
    for (const auto& r : service.requests())
      if (r.path != "/sfx/manifest.json") ++n;
    return n;
  }
};

// Short limits so a stalled answer fails in a fraction of a second.
inline SfxNet quick_net() { return SfxNet{std::chrono::milliseconds(2000), std::chrono::milliseconds(400)}; }

}  // namespace zt::test
