// A built-in template rendered as a user renders it: a project made from it with
// project_from_template, rendered by render_start with the app's own engine settings.
//
//   zt_render_template <engine data folder> <template id> <out folder> [renders] [quality]
//
// The engine data folder holds engine/ (build/dev/test-engine, where the EngineSlow tests
// install it). Renders the same project `renders` times (1 unless named) at `quality` (draft
// unless named), one after the other; each MP4 goes to <out>/render-<n>.mp4. Prints one JSON
// line per render: {"ok", "seconds", "mp4" or "message", "restarted"}. Exits 1 when any failed.
// Renders take turns with the other renders of the same engine folder only (its render-lock).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "projects/templates.hpp"
#include "render/app_render.hpp"
#include "util/json.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <engine data folder> <template id> <out folder> [renders] [quality]\n", argv[0]);
    return 2;
  }
  const fs::path shared = argv[1];
  const zt::BuiltinTemplate* tpl = zt::find_template(argv[2]);
  const fs::path out = fs::absolute(argv[3]);
  const int renders = argc > 4 ? std::atoi(argv[4]) : 1;
  const std::string quality = argc > 5 ? argv[5] : "draft";
  if (!tpl) return std::fprintf(stderr, "no template %s\n", argv[2]), 2;
  if (zt::engine_version(zt::engine_dir(shared)) != std::string(zt::ENGINE_VERSION)) {
    std::fprintf(stderr, "No engine %s in %s: run the EngineSlow tests first (they install it).\n",
                 std::string(zt::ENGINE_VERSION).c_str(), zt::engine_dir(shared).c_str());
    return 2;
  }
  setenv("HYPERFRAMES_BROWSER_PATH", "/usr/bin/chromium", 0);
  fs::create_directories(out);
  const fs::path work = fs::temp_directory_path() / ("zt-render-template-" + std::to_string(::getpid()));
  int failed = 0;
  {
    zt::test::QuietShell shell;
    auto app = zt::test::render_app(work / "data", shared, shell, quality);
    auto meta = zt::project_from_template(app->projects, *tpl, "claude");
    if (!meta) return std::fprintf(stderr, "%s\n", meta.error().c_str()), 1;
    for (int n = 1; n <= renders; ++n) {
      const zt::test::AppRender r = zt::test::render_through_app(*app, meta->id);
      zt::ojson line = zt::ojson::object();
      line["ok"] = r.ok;
      line["seconds"] = r.seconds;
      line["restarted"] = r.restarted;
      if (r.ok) {
        const fs::path mp4 = out / ("render-" + std::to_string(n) + ".mp4");
        std::error_code ec;
        fs::rename(r.path, mp4, ec);
        if (ec) fs::copy_file(r.path, mp4, fs::copy_options::overwrite_existing, ec);
        line["mp4"] = mp4.string();
      } else {
        line["message"] = r.message;
        ++failed;
      }
      std::printf("%s\n", zt::to_compact(line).c_str());
      std::fflush(stdout);
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return failed ? 1 : 0;
}
