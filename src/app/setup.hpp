#pragma once
// Start-up: the data folder and the stores.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lib/app.hpp"

namespace zt {

inline constexpr const char* kAppIdentifier = "app.zentrope.desktop";

// The facts the data folder depends on (environment and the password database).
struct DataRootFacts {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
};
DataRootFacts current_data_root_facts();
// $XDG_DATA_HOME (absolute) or ~/.local/share, joined with the identifier; without a home
// folder ".zentrope-desktop" (relative to the working folder).
std::filesystem::path data_root(const DataRootFacts& facts);
std::filesystem::path data_root();

// Creates the data folder (0700) and "projects" (failures ignored), loads settings and
// account (never changing their files) and builds the stores.
std::unique_ptr<App> setup_app(const std::filesystem::path& data_dir, Shell& shell);

}  // namespace zt
