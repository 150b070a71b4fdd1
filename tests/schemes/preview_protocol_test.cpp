/*
 * Drives serve_preview through a fixture whose look-up maps an id to a folder under a temporary
 * projects root. A request either goes to /runtime.html, answered from sources.host_page with a
 * fixed policy, or to /assets/<id>/<path>. An asset path is decoded, held inside its project
 * folder and answered with typed bytes, a byte range, or an open file when the body is larger than
 * sources.in_memory_limit. Every refusal takes the same 404 shape. Further tests run the real
 * store through handle_preview_request, check the embedded page's policy, and race a folder swap
 * against requests.
 */
#include "schemes/preview_protocol.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdio>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fakes.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A project id made of hex digits and a hyphen, so it passes the fixture's look-up.
constexpr std::string_view kId = "0a1b-2c3d";

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string thousand_bytes() {
  std::string s(1000, '\0');
  // Letters cycle every 26 bytes but shift by one on each cycle, three cycles over, so bytes 0, 26
  // and 52 are a, b and c. A slice taken at the wrong offset therefore differs from the expected
  // one.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26 + (i / 26) % 3);
  return s;
}

// A projects folder with one project, standing in for the store's look-up (hex digits and "-",
// an existing folder).
class PreviewProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path() / "projects";
    project = root / std::string(kId);
    fs::create_directories(project);
    // An id is bad when it is empty, longer than 64 or holds anything but hex digits and a hyphen;
    // otherwise the folder must exist. is_directory follows links.
    sources.project_dir = [this](const std::string& id) -> std::expected<fs::path, std::string> {
      if (id.empty() || id.size() > 64 ||
          id.find_first_not_of("0123456789abcdefABCDEF-") != std::string::npos)
        return std::unexpected("bad id");
      if (!fs::is_directory(root / id)) return std::unexpected("no project");
      return root / id;
    };
    sources.host_page = "<!doctype html><p>host</p>";
  }

  PreviewResponse get(std::string_view path, PreviewHeaders headers = {}) {
    return serve_preview(sources, path, headers);
  }
  PreviewResponse asset(std::string_view rest, PreviewHeaders headers = {}) {
    return get("/assets/" + std::string(kId) + "/" + std::string(rest), std::move(headers));
  }
  // Every refusal, whether missing, malformed or outside, must look the same: status 404, the body
  // Not found and only a plain-text content type.
  static void expect_not_found(const PreviewResponse& r, const std::string& what) {
    EXPECT_EQ(r.status, 404) << what;
    EXPECT_EQ(r.body, "Not found") << what;
    EXPECT_EQ(r.headers, (PreviewHeaders{{"content-type", "text/plain"}})) << what;
  }

  TempDir tmp;
  fs::path root;
  fs::path project;
  PreviewSources sources;
};

TEST_F(PreviewProtocol, HostPageRouteAndPolicy) {
  auto r = get("/runtime.html?x=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<!doctype html><p>host</p>");
  // Headers compare as an ordered list, so their order is part of what is checked.
  EXPECT_EQ(r.headers,
            (PreviewHeaders{{"content-type", "text/html; charset=utf-8"},
                            {"content-security-policy",
                             "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval'; "
                             "style-src 'unsafe-inline'; img-src data: blob: ztpreview: ztpreview://localhost; "
                             "media-src data: blob: ztpreview: ztpreview://localhost; "
                             "font-src data: ztpreview: ztpreview://localhost"},
                            {"cache-control", "no-store"}}));

  // Only the exact, case-sensitive path with a leading slash and no trailing one matches; the
  // query string in the first request did not matter.
  for (std::string_view path : {"/runtime.html/", "/RUNTIME.HTML", "", "/", "/assets", "/Assets/x", "runtime.html"})
    expect_not_found(get(path), std::string(path));

  // With no page, the route still answers 404, but with a build hint in place of Not found.
  sources.host_page.reset();
  auto missing = get("/runtime.html");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "The preview runtime is missing. Run npm run build:runtime.");
}

// The built host page carries the policy of the header in its own meta element.
TEST(PreviewHostPage, EmbeddedPageCarriesTheHeaderPolicy) {
  auto page = find_embedded(embedded_runtime(), "runtime.html");
  ASSERT_TRUE(page) << "ui/runtime/dist/runtime.html was not built";
  std::string policy = preview_content_security_policy();
  std::string escaped;
  // Double quotes become &quot; because the policy sits inside a double-quoted attribute; its
  // single quotes stay.
  for (char c : policy) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
  EXPECT_NE(page->find("<meta http-equiv=\"Content-Security-Policy\" content=\"" + escaped + "\">"),
            std::string_view::npos);
}

// The handler the shell registers, over a real project store and the built host page.
TEST(PreviewHandler, ServesTheStoresProjectsAndTheBuiltHostPage) {
  TempDir tmp;
  ProjectStore store(tmp.path() / "projects");
  auto meta = store.create_project("Clip", "claude");
  ASSERT_TRUE(meta) << meta.error();
  auto dir = store.project_dir(meta->id);
  ASSERT_TRUE(dir);
  write(*dir / "assets" / "logo.png", "png");

  auto file = handle_preview_request(store, "/assets/" + meta->id + "/assets/logo.png", {});
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "png");
  EXPECT_EQ(file.header("content-type"), "image/png");

  // A dot-dot segment, an unknown or malformed id, and an id with no file after it all get the
  // same Not found.
  for (std::string path : std::vector<std::string>{"/assets/" + meta->id + "/../x", "/assets/0000/assets/logo.png",
                           "/assets/not-hex!/assets/logo.png", "/assets/" + meta->id})
    EXPECT_EQ(handle_preview_request(store, path, {}).body, "Not found") << path;

  auto host = handle_preview_request(store, "/runtime.html", {});
  EXPECT_EQ(host.status, 200);
  EXPECT_NE(host.body.find("<div id=\"root\"></div>"), std::string::npos);
}

TEST_F(PreviewProtocol, ContentTypesByExtension) {
  // Matching uses the last extension, in any case. Types with no entry, HTML among them, fall back
  // to application/octet-stream, as do a non-ASCII extension and an empty one.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"LOGO.PNG", "image/png"},       {"a.jpg", "image/jpeg"},        {"a.JpEg", "image/jpeg"},
      {"a.gif", "image/gif"},          {"a.webp", "image/webp"},       {"a.avif", "image/avif"},
      {"a.svg", "image/svg+xml"},      {"a.mp4", "video/mp4"},         {"a.m4v", "video/mp4"},
      {"a.mov", "video/quicktime"},    {"a.webm", "video/webm"},       {"a.mp3", "audio/mpeg"},
      {"a.m4a", "audio/mp4"},          {"a.wav", "audio/wav"},         {"a.ogg", "audio/ogg"},
      {"a.ttf", "font/ttf"},           {"a.otf", "font/otf"},          {"a.woff", "font/woff"},
      {"a.woff2", "font/woff2"},       {"notes.txt", "application/octet-stream"},
      {"Makefile", "application/octet-stream"}, {".env", "application/octet-stream"},
      {"index.html", "application/octet-stream"}, {"x.tar.PNG", "image/png"},
      {"a.\xff", "application/octet-stream"},   {"a.", "application/octet-stream"},
  };
  for (auto [name, type] : cases) EXPECT_EQ(preview_content_type(name), type) << name;

  write(project / "assets/fonts/inter.woff2", "font");
  auto r = asset("assets/fonts/inter.woff2");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "font");
  // A full answer carries exactly these four headers in this order; a range answer adds
  // content-range as a fifth.
  EXPECT_EQ(r.headers, (PreviewHeaders{{"content-type", "font/woff2"},
                                        {"accept-ranges", "bytes"},
                                        {"cache-control", "no-store"},
                                        {"access-control-allow-origin", "*"}}));
}

TEST_F(PreviewProtocol, PathDecodingAndContainment) {
  write(project / "a b.png", "space");
  write(project / "100%", "percent");
  write(project / "a/b.png", "nested");
  write(project / "x.png", "x");
  write(project / "\xc3\xa9t\xc3\xa9.png", "accent");
  write(root / "ffff" / "x.png", "other project");
  write(tmp.path() / "secret.png", "secret");
  fs::create_symlink(tmp.path() / "secret.png", project / "out.png");
  fs::create_symlink(root / "ffff", project / "otherdir");
  fs::create_symlink("x.png", project / "inside.bin");
  // A hard link gives an outside file a name inside: no path check sees through it.
  fs::create_hard_link(tmp.path() / "secret.png", project / "hard.png");

  // %2F in either case decodes to a separator, and doubled, leading and trailing slashes collapse.
  // Percent-encoded UTF-8 is accepted in mixed case, a trailing % stays literal, and a link to a
  // file in the same project is followed.
  const std::pair<std::string_view, std::string_view> served[] = {
      {"a%20b.png", "space"},     {"100%", "percent"},     {"a%2Fb.png", "nested"},
      {"a%2fb.png", "nested"},    {"a//b.png", "nested"},  {"/x.png", "x"},
      {"a/b.png/", "nested"},     {"%C3%A9t%c3%a9.png", "accent"}, {"%2Fx.png", "x"},
      {"inside.bin", "x"},
  };
  for (auto [rest, body] : served) {
    auto r = asset(rest);
    EXPECT_EQ(r.status, 200) << rest;
    EXPECT_EQ(r.body, body) << rest;
  }
  // A link is typed by the file it points to.
  EXPECT_EQ(asset("inside.bin").header("Content-Type"), "image/png");

  // Refused alike: dot segments, raw or encoded, even where they would resolve inside; an encoded
  // backslash or NUL; escapes that are incomplete, not hex, or decode to invalid UTF-8; links out
  // of the project or into another; a missing file, a folder, an empty path and a hard link.
  for (std::string_view rest : {"../ffff/x.png", "./x.png", "%2e%2e/ffff/x.png", "%2E/x.png", "a%5Cb.png",
                                "%zz.png", "%4", "x%00.png", "%ff.png", "a%2F..%2F..%2Fffff%2Fx.png",
                                "out.png", "otherdir/x.png", "missing.png", "a", "", "a/b.png/..", "hard.png"})
    expect_not_found(asset(rest), std::string(rest));

  // A project folder that is itself a link out of the projects folder serves nothing; a pipe in
  // a project is never opened for long (a reader would wait for a writer).
  write(tmp.path() / "elsewhere" / "x.png", "outside project");
  fs::create_directory_symlink(tmp.path() / "elsewhere", root / "eeee");
  ASSERT_EQ(::mkfifo((project / "pipe.mp3").c_str(), 0600), 0);
  // The look-up accepts eeee because the link resolves to a folder, so this refusal must come from
  // serve_preview's own containment check.
  expect_not_found(get("/assets/eeee/x.png"), "project folder linked out");
  expect_not_found(asset("pipe.mp3"), "pipe");

  // Paths lacking either an id or a file, ids the look-up rejects or finds no folder for, and
  // paths climbing out of /assets are all Not found.
  for (std::string_view path : {"/assets/0a1b-2c3d", "/assets/0a1b-2c3d/", "/assets/", "/assets/ffff-0/x.png",
                                "/assets/../secret.png", "/assets/%2e%2e/secret.png", "/assets/xyz/x.png"})
    expect_not_found(get(path), std::string(path));
}

// An agent swaps a folder of its project for a link to an outside folder and back, as fast as it
// can, while the preview asks for a file inside that folder: no answer may carry outside bytes.
TEST_F(PreviewProtocol, SwappingAFolderForALinkNeverServesOutsideBytes) {
  write(project / "media" / "x.png", "inside");
  write(tmp.path() / "outside" / "x.png", "OUTSIDE");
  const fs::path link = project / "media-link";
  fs::create_directory_symlink(tmp.path() / "outside", link);
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!stop.load()) {
      // Exchanges the folder and the link in one step: "media" is always one or the other.
      if (::renameat2(AT_FDCWD, (project / "media").c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0)
        swaps.fetch_add(1);
    }
  });
  // The loop is bounded by a count and by a 20-second deadline, so a slow machine ends it early
  // instead of hanging.
  constexpr int kRequests = 20000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int requests = 0, served = 0, outside = 0;
  while (requests < kRequests && std::chrono::steady_clock::now() < deadline) {
    ++requests;
    auto r = asset("media/x.png");
    if (r.status == 200) ++served;
    if (r.body == "OUTSIDE") ++outside;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0) << "of " << requests << " requests, " << served << " served";
  // The swapper must have run and the inside file must still be served at times, or refusing every
  // request would pass too.
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(served, 0) << "the file inside is still served between swaps";
}

TEST_F(PreviewProtocol, ByteRanges) {
  const std::string data = thousand_bytes();
  write(project / "clip.mp4", data);
  struct Case {
    std::string range;
    int status;
    uint64_t start = 0, end = 999;
  };
  // -100 is a suffix: the last 100 of 1000 bytes, 900 to 999. A start or end beyond the file
  // clamps yet still answers 206. A reversed range, a start at 1000, -0, a bad or overflowing
  // number, another unit, or a capitalised or space-led unit all give the whole file with 200. Of
  // several ranges only the first is served, whitespace around the spec is trimmed, an end that is
  // not a number leaves the range open, and a single leading + is accepted.
  const Case cases[] = {
      {"bytes=0-99", 206, 0, 99},       {"bytes=900-", 206, 900, 999},   {"bytes=-100", 206, 900, 999},
      {"bytes=-5000", 206, 0, 999},     {"bytes=0-5000", 206, 0, 999},   {"bytes=500-100", 200},
      {"bytes=1000-", 200},             {"bytes=-0", 200},               {"bytes=abc", 200},
      {"Bytes=0-99", 200},              {"bytes=0-99,200-299", 206, 0, 99}, {"bytes= 0-99 ", 206, 0, 99},
      {"bytes=0 -99", 206, 901, 999},   {"bytes=5-x", 206, 5, 999},      {"bytes=+5-+9", 206, 5, 9},
      {"bytes=", 200},                  {"bytes=-", 200},                {"bytes=99999999999999999999-", 200},
      {"bytes=++5-9", 206, 991, 999},     {"items=0-9", 200},              {" bytes=0-9", 200},
      {"bytes=999-999", 206, 999, 999}, {"bytes=\t1-2\t", 206, 1, 2},
  };
  for (const auto& c : cases) {
    auto r = asset("clip.mp4", {{"range", c.range}});
    ASSERT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.header("content-type"), "video/mp4") << c.range;
    if (c.status == 206) {
      EXPECT_EQ(r.body, data.substr(c.start, c.end - c.start + 1)) << c.range;
      EXPECT_EQ(r.headers.size(), 5u) << c.range;
      EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>{
                                      "content-range", "bytes " + std::to_string(c.start) + "-" +
                                                           std::to_string(c.end) + "/1000"}))
          << c.range;
    } else {
      EXPECT_EQ(r.body, data) << c.range;
      EXPECT_FALSE(r.header("content-range")) << c.range;
    }
  }

  // The header name is case-insensitive; a value with a byte outside visible ASCII is ignored.
  EXPECT_EQ(asset("clip.mp4", {{"Range", "bytes=0-9"}}).status, 206);
  EXPECT_EQ(asset("clip.mp4", {{"range", "bytes=0-9\xc2\xa0"}}).status, 200);
  EXPECT_EQ(asset("clip.mp4", {{"range", "bytes=0-9\n"}}).status, 200);

  write(project / "empty.wav", "");
  // An empty file has no byte any range could select, so each of these falls back to 200 with an
  // empty body.
  for (std::string range : {"bytes=0-0", "bytes=-1", "bytes=0-"}) {
    auto r = asset("empty.wav", {{"range", range}});
    EXPECT_EQ(r.status, 200) << range;
    EXPECT_EQ(r.body, "") << range;
  }
}

TEST_F(PreviewProtocol, LargeBodiesAreStreamedFromTheFile) {
  const std::string data = thousand_bytes();
  write(project / "voice.mp3", data);
  // Bodies over 100 bytes now come back as an open file instead of a string.
  sources.in_memory_limit = 100;

  // Reads until read reports 0, which means the end, and returns the error text if a read fails.
  auto read_all = [](PreviewFileBody& body) -> std::expected<std::string, std::string> {
    std::string out;
    char buf[64];
    for (;;) {
      auto n = body.read(buf, sizeof buf);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return out;
      out.append(buf, *n);
    }
  };

  auto whole = asset("voice.mp3");
  ASSERT_EQ(whole.status, 200);
  ASSERT_TRUE(whole.file);
  EXPECT_TRUE(whole.body.empty());
  // content_length reports the full size even though body is empty, because the bytes are in the
  // file.
  EXPECT_EQ(whole.content_length(), 1000u);
  EXPECT_EQ(read_all(*whole.file), data);

  auto part = asset("voice.mp3", {{"range", "bytes=100-899"}});
  ASSERT_EQ(part.status, 206);
  ASSERT_TRUE(part.file);
  // The range 100-899 is inclusive: 800 bytes starting at offset 100.
  EXPECT_EQ(part.content_length(), 800u);
  EXPECT_EQ(read_all(*part.file), data.substr(100, 800));

  // The shell may take the descriptor over for a stream of its own.
  int fd = part.file->release();
  ASSERT_GE(fd, 0);
  // After release, offset and length still describe the slice, so whoever takes the descriptor
  // knows where to read; the byte at 100 matches data[100].
  EXPECT_EQ(part.file->offset(), 100u);
  EXPECT_EQ(part.file->length(), 800u);
  char first = 0;
  EXPECT_EQ(::pread(fd, &first, 1, 100), 1);
  EXPECT_EQ(first, data[100]);
  ::close(fd);
  part.file.reset();  // must not close fd again

  // A range at or under the limit is read at once.
  auto small = asset("voice.mp3", {{"range", "bytes=0-99"}});
  EXPECT_FALSE(small.file);
  EXPECT_EQ(small.body, data.substr(0, 100));

  // The file shrinks after the response was made: the stream fails rather than ending short.
  auto late = asset("voice.mp3", {{"range", "bytes=500-"}});
  ASSERT_TRUE(late.file);
  fs::resize_file(project / "voice.mp3", 600);
  // The range 500- expects 500 bytes, but after the cut to 600 only 100 remain, so the read
  // reports an error instead of a short success.
  auto got = read_all(*late.file);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "The file ended before its expected size.");
}

}  // namespace
}  // namespace zt
