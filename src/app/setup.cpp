#include "app/setup.hpp"

#include <sys/stat.h>

namespace zt {
namespace fs = std::filesystem;

std::unique_ptr<App> setup_app(const fs::path& data_dir, Shell& shell) {
  std::error_code ec;
  const bool existed = fs::exists(data_dir, ec);
  fs::create_directories(data_dir / "projects", ec);
  // The folder holds the account key: only its owner may enter it.
  if (!existed) ::chmod(data_dir.c_str(), 0700);

  const fs::path settings_path = data_dir / "settings.json";
  const fs::path account_path = data_dir / "account.json";
  return std::unique_ptr<App>(new App{
      .data_dir = data_dir,
      .shell = shell,
      .projects = ProjectStore(data_dir / "projects"),
      .settings = SettingsStore(settings_path, SettingsStore::load(settings_path)),
      .account = AccountService(account_path, AccountService::load(account_path),
                                HttpClient(HttpTimeouts{.total = kAccountTimeout})),
      .jobs = {},
  });
}

}  // namespace zt
