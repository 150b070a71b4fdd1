#include "lib/setup.hpp"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zt {
namespace fs = std::filesystem;

DataRootFacts current_data_root_facts() {
  DataRootFacts f;
  if (const char* x = std::getenv("XDG_DATA_HOME")) f.xdg_data_home = x;
  if (const char* h = std::getenv("HOME"); h && *h) {
    f.home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    f.home = pw->pw_dir;
  }
  return f;
}

fs::path data_root(const DataRootFacts& facts) {
  // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
  if (facts.xdg_data_home && !facts.xdg_data_home->empty() && facts.xdg_data_home->front() == '/')
    return fs::path(*facts.xdg_data_home) / kAppIdentifier;
  if (facts.home && !facts.home->empty()) return fs::path(*facts.home) / ".local" / "share" / kAppIdentifier;
  return fs::path(".zentrope-desktop");
}

fs::path data_root() { return data_root(current_data_root_facts()); }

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
