// The zentrope: link scheme, registered with the desktop for the user on every start.
#include <gio/gdesktopappinfo.h>

#include <filesystem>

#include "desktop/desktop.hpp"
#include "shell/desktop_shell.hpp"
#include "util/fs.hpp"

namespace zt::shell {
namespace fs = std::filesystem;

namespace {

fs::path self_exe() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

}  // namespace

void DesktopShell::register_deep_link_scheme() {
  // Opening a zentrope: link starts this executable with the link as its only argument.
  const fs::path exe = self_exe();
  auto text = deep_link_desktop_entry(exe);
  if (!text) return;
  const fs::path folder = fs::path(g_get_user_data_dir()) / "applications";
  const fs::path file = folder / kDeepLinkDesktopFile;
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Read on the main loop before the window shows: a pipe or a huge file in its place must
  // not hold the start, so anything but the entry's own bytes is replaced unread.
  if (!file_holds(file, *text) && !write_file_atomic(file, *text)) return;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
  if (!info) return;
  const std::string type = "x-scheme-handler/" + std::string(kDeepLinkScheme);
  GError* error = nullptr;
  GAppInfo* existing = g_app_info_get_default_for_type(type.c_str(), FALSE);
  const bool is_ours = existing && g_app_info_equal(existing, G_APP_INFO(info));
  if (existing) g_object_unref(existing);
  if (!is_ours && !g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error)) g_clear_error(&error);
  g_object_unref(info);
}

}  // namespace zt::shell
