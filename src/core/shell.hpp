#pragma once
// What the core asks of the desktop shell. The GTK shell implements it; tests use a recording fake.
#include <expected>
#include <filesystem>
#include <string>

#include "util/json.hpp"

namespace zt {

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens an address with the system's default handler (the user's browser).
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  // Shows a file or folder in the file manager.
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& path) = 0;
  // Opens a folder in the file manager, showing its contents (not selected in its parent).
  virtual std::expected<void, std::string> open_folder(const std::filesystem::path& folder) {
    return std::unexpected("Could not open " + folder.string() + ".");
  }
  // Emits a named event to the page of window "main". Callable from any thread.
  virtual void emit(const std::string& event, const ojson& payload) = 0;
  // Un-minimises and focuses window "main". Callable from any thread.
  virtual void show_main_window() = 0;
};

}  // namespace zt
