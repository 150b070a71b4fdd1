#pragma once
// Start-up: the data folder and the stores.
#include <filesystem>
#include <memory>

#include "app/app.hpp"

namespace zt {

// Creates the data folder (0700) and "projects" (failures ignored), loads settings and
// account (never changing their files) and builds the stores.
std::unique_ptr<App> setup_app(const std::filesystem::path& data_dir, Shell& shell);

}  // namespace zt
