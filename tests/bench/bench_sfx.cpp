// Sound-effects download throughput: a pack from a loopback web service through
// download_library (catalogue fetch, part files, progress per chunk, renames, stored
// catalogue), against `curl` fetching the same files from the same server in the same run.
// Then the same bytes as a few large clips, to show that peak memory does not follow the
// size of a clip.
//
//   bench_sfx [clips] [MB] [rounds]      (defaults: 100 clips, 50 MB, best of 3 rounds)
//
// The server is Python's HTTP server over a folder (python3 on PATH), the same one for both.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "peak_memory.hpp"
#include <thread>

#include "core/channel.hpp"
#include "jobs/proc.hpp"
#include "sfx/catalogue.hpp"
#include "sfx/download.hpp"
#include "support/plain_child.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool can_connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A pack of `count` clips of random bytes adding up to `total` bytes, with its catalogue.
zt::Manifest make_pack(const fs::path& folder, int count, uint64_t total) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::mt19937_64 rng(42);
  zt::Manifest m;
  for (int i = 0; i < count; ++i) {
    const uint64_t size = total / count;
    const std::string file = "clip-" + std::to_string(i) + ".wav";
    // Written in small blocks, so making the pack does not raise the peak memory measured later.
    std::ofstream out(folder / file, std::ios::binary);
    std::string block(64 * 1024, '\0');
    for (uint64_t written = 0; written < size; written += block.size()) {
      for (auto& c : block) c = static_cast<char>(rng());
      out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), size - written)));
    }
    m.files.push_back({"clip-" + std::to_string(i), "Clip " + std::to_string(i), file, "Bench", 1.0, size});
  }
  std::ofstream(folder / "manifest.json") << zt::write_manifest(m);
  return m;
}

class CountingChannel : public zt::Channel {
 public:
  bool send(const zt::ojson&) override {
    ++count;
    return true;
  }
  size_t count = 0;
};

double download_once(const fs::path& data) {
  fs::remove_all(data / "sfx");
  CountingChannel channel;
  auto start = Clock::now();
  auto done = zt::download_library(data, channel);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!done || !*done) {
    std::fprintf(stderr, "download failed: %s\n", done ? "stopped" : done.error().c_str());
    std::exit(1);
  }
  return s;
}

// curl fetching the catalogue and every clip in one invocation, into a fresh folder.
double curl_once(const std::string& base, const zt::Manifest& m, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  zt::ProcCommand cmd = zt::build_command("curl");
  cmd.args = {"-s", "-f", "-o", (out / "manifest.json").string(), base + "/sfx/manifest.json"};
  for (const auto& c : m.files) {
    cmd.args.push_back("-o");
    cmd.args.push_back((out / c.file).string());
    cmd.args.push_back(base + "/sfx/" + c.file);
  }
  auto start = Clock::now();
  auto child = zt::test::PlainChild::start(cmd);
  if (!child || child->wait() != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Result {
  double app = 1e9, curl = 1e9;
};

Result measure(const std::string& base, const zt::Manifest& m, const fs::path& dir, int rounds) {
  Result r;
  for (int i = 0; i < rounds; ++i) {
    r.curl = std::min(r.curl, curl_once(base, m, dir / "curl"));
    r.app = std::min(r.app, download_once(dir / "data"));
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int clips = argc > 1 ? std::atoi(argv[1]) : 100;
  const uint64_t mb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 50;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const uint64_t total = mb * 1024 * 1024;
  const fs::path dir = fs::temp_directory_path() / ("zt-bench-sfx-" + std::to_string(::getpid()));
  const fs::path site = dir / "site";

  const int port = free_port();
  zt::ProcCommand server = zt::build_command("python3");
  server.args = {"-m", "http.server", "--bind", "127.0.0.1", "--directory", site.string(), std::to_string(port)};
  fs::create_directories(site);
  auto child = zt::test::PlainChild::start(server);
  if (!child) {
    std::fprintf(stderr, "could not start python3: %s\n", child.error().c_str());
    return 1;
  }
  for (int i = 0; i < 500 && !can_connect(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  ::setenv("ZENTROPE_API_URL", base.c_str(), 1);

  const long hwm_start = vm_hwm_kib();
  auto report = [&](const char* what, int count) {
    const zt::Manifest m = make_pack(site / "sfx", count, total);
    const long hwm_before = vm_hwm_kib();
    const Result r = measure(base, m, dir, rounds);
    std::printf("%-28s curl %.3f s  download_library %.3f s  ratio (curl/app) %.2f  VmHWM %ld -> %ld KiB\n", what,
                r.curl, r.app, r.curl / r.app, hwm_before, vm_hwm_kib());
  };
  std::printf("pack of %llu MiB, best of %d rounds; VmHWM at start %ld KiB\n", static_cast<unsigned long long>(mb),
              rounds, hwm_start);
  report(("" + std::to_string(clips) + " clips").c_str(), clips);
  report("5 clips (larger clips)", 5);
  child->stop();
  fs::remove_all(dir);
  return 0;
}
