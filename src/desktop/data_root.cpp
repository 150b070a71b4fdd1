/*
 * Finds the app's data folder in two steps. current_data_root_facts reads the environment and the
 * password database, and data_root(facts) picks the folder from those facts alone, so the choice
 * can be checked with fixed facts.
 */
#include "desktop/data_root.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "core/product.hpp"

namespace zt {
namespace fs = std::filesystem;

DataRootFacts current_data_root_facts() {
  DataRootFacts f;
  if (const char* x = std::getenv("XDG_DATA_HOME")) f.xdg_data_home = x;
  // An empty HOME counts as unset and falls through to the home folder in the password entry for
  // the current user.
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

}  // namespace zt
