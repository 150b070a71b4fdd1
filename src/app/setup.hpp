#pragma once
// Start-up: the data folder and the stores.
#include <filesystem>
#include <memory>
#include <optional>

#include "app/app.hpp"

namespace zt {

// Creates the data folder (0700) and "projects" (failures ignored), loads settings and
// account (never changing their files) and builds the stores. `early_deps`, when given, is the
// dependency status started before the window (start_early_deps) for the page's first request.
std::unique_ptr<App> setup_app(const std::filesystem::path& data_dir, Shell& shell,
                               std::optional<PendingDeps> early_deps = std::nullopt);

// Starts probing the dependencies of the data folder's engine (the result is remembered as the
// last known status), to hand to setup_app. Made first thing in main, before GTK. Nothing is
// started (the result is not valid) while the last known status still describes the computer:
// the page paints from that one and asks for a check once it has painted.
PendingDeps start_early_deps(const std::filesystem::path& data_dir);

}  // namespace zt
