// Opening a local folder in the user's file manager.
#include <gio/gio.h>

#include "shell/desktop_shell.hpp"

namespace zt::shell {

// Turns the path into a file URI through GFile and hands it to the default handler for that URI,
// with no launch context.
std::expected<void, std::string> DesktopShell::open_folder(const std::filesystem::path& folder) {
  GFile* file = g_file_new_for_path(folder.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (ok) return {};
  // GIO's own message when it gave one, else a fixed sentence naming the folder.
  std::string text = error && error->message ? error->message : "Could not open " + folder.string() + ".";
  g_clear_error(&error);
  return std::unexpected(text);
}

}  // namespace zt::shell
