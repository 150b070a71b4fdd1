#include "app/setup.hpp"

#include <sys/stat.h>

#include "render/deps_cache.hpp"

namespace zt {
namespace fs = std::filesystem;

PendingDeps start_early_deps(const fs::path& data_dir) {
  // Without a status to show, the page waits for this check, so it starts at once. With one,
  // the page paints from it and the check can wait for the page: Node.js starting twice beside
  // the window and its web process delays both (0.2-0.3 s on 8 cores at load average 3-6).
  if (last_known_deps(data_dir)) return {};
  return start_check_and_remember_deps(data_dir);
}

std::unique_ptr<App> setup_app(const fs::path& data_dir, Shell& shell, std::optional<PendingDeps> early_deps) {
  std::error_code ec;
  const bool existed = fs::exists(data_dir, ec);
  fs::create_directories(data_dir / "projects", ec);
  // The folder holds the account key: only its owner may enter it.
  if (!existed) ::chmod(data_dir.c_str(), 0700);

  const fs::path settings_path = data_dir / "settings.json";
  const fs::path account_path = data_dir / "account.json";
  auto app = std::unique_ptr<App>(new App{
      .data_dir = data_dir,
      .shell = shell,
      .projects = ProjectStore(data_dir / "projects"),
      .settings = SettingsStore(settings_path, SettingsStore::load(settings_path)),
      .account = AccountService(account_path, AccountService::load(account_path),
                                HttpClient(HttpTimeouts{.total = kAccountTimeout})),
      .jobs = {},
  });
  if (early_deps) app->first_deps.set(std::move(*early_deps));
  return app;
}

}  // namespace zt
