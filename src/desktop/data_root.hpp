#pragma once
// Where the app keeps its data on this desktop.
#include <filesystem>
#include <optional>
#include <string>

namespace zt {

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

}  // namespace zt
