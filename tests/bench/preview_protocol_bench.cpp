// Range reads of a large media file through the preview scheme handler, against reading the
// same bytes straight from the file with pread. Reported as timings; nothing is asserted.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "schemes/preview_protocol.hpp"

namespace {

namespace fs = std::filesystem;

// 200 MiB (200 << 20), large enough that 256 random 8 MiB ranges land at many different places in
// the file.
constexpr uint64_t kFileSize = 200ull << 20;
constexpr std::string_view kId = "bench";

// Writes root/bench/clip.mp4 and gives the handler a project_dir lookup that resolves only kId to
// root/kId and returns an error for any other id.
struct Fixture {
  fs::path root;
  fs::path file;
  zt::PreviewSources sources;

  Fixture() {
    root = fs::temp_directory_path() / ("zt-preview-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / std::string(kId));
    file = root / std::string(kId) / "clip.mp4";
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::mt19937_64 rng(42);
    for (auto& c : block) c = static_cast<char>(rng());
    // kFileSize is a whole number of 1 MiB blocks, so this loop writes exactly kFileSize bytes:
    // the same random block 200 times.
    for (uint64_t written = 0; written < kFileSize; written += block.size()) out.write(block.data(), block.size());
    sources.project_dir = [this](const std::string& id) -> std::expected<fs::path, std::string> {
      if (id != kId) return std::unexpected("no project");
      return root / id;
    };
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// A function-local static: the 200 MiB file is written once, on first use, shared by both
// benchmarks, and removed by the destructor at program exit.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The fixed seed gives both benchmarks the same 256 start offsets; taking the value modulo
// kFileSize - length keeps every range inside the file.
std::vector<uint64_t> offsets(uint64_t length) {
  std::mt19937_64 rng(7);
  std::vector<uint64_t> out(256);
  for (auto& o : out) o = rng() % (kFileSize - length);
  return out;
}

// Only streamed responses carry `file`; this reads it in buffer-sized pieces until read fails or
// returns 0, so the whole range is actually read.
void drain(zt::PreviewResponse& response, std::vector<char>& buf) {
  if (!response.file) return;
  while (true) {
    auto n = response.file->read(buf.data(), buf.size());
    if (!n || *n == 0) break;
  }
}

void BM_HandlerRange(benchmark::State& state) {
  auto& f = fixture();
  const uint64_t length = static_cast<uint64_t>(state.range(0));
  auto starts = offsets(length);
  std::vector<char> buf(64 << 10);
  size_t i = 0;
  for (auto _ : state) {
    uint64_t start = starts[i++ % starts.size()];
    // HTTP byte ranges include their end, hence `- 1`; for example, start 0 with length 65536
    // gives bytes=0-65535.
    zt::PreviewHeaders headers{{"range", "bytes=" + std::to_string(start) + "-" + std::to_string(start + length - 1)}};
    auto response = zt::serve_preview(f.sources, "/assets/bench/clip.mp4", headers);
    drain(response, buf);
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

void BM_DirectPread(benchmark::State& state) {
  auto& f = fixture();
  const uint64_t length = static_cast<uint64_t>(state.range(0));
  auto starts = offsets(length);
  std::string buf(length, '\0');
  size_t i = 0;
  for (auto _ : state) {
    // The file is opened and closed on each iteration; the pread loop continues after short reads
    // and stops on an error or end of file.
    int fd = ::open(f.file.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t start = starts[i++ % starts.size()];
    uint64_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd, buf.data() + done, length - done, static_cast<off_t>(start + done));
      if (n <= 0) break;
      done += static_cast<uint64_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

// 64 KiB and 1 MiB are read at once; 8 MiB is streamed in 64 KiB chunks.
BENCHMARK(BM_HandlerRange)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20);
// Both benchmarks use the same three lengths, so their throughputs can be compared size by size.
BENCHMARK(BM_DirectPread)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20);

}  // namespace

BENCHMARK_MAIN();
