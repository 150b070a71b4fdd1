#pragma once
// The user's four preferences, kept in memory behind one lock and stored as "settings.json".
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>

#include "util/json.hpp"

namespace zt {

struct Settings {
  std::string agent = "claude";
  std::string claudeModel;
  std::string codexModel;
  std::string renderQuality = "looks";
  bool operator==(const Settings&) const = default;
};

Settings default_settings();
Settings normalize_settings(Settings s);
// Reads the object form (known keys, missing ones default) or the array form (up to four strings).
std::expected<Settings, std::string> read_settings(const ojson& value);
// Parses the file's bytes strictly; any problem is an error.
std::expected<Settings, std::string> parse_settings_file(std::string_view bytes);
ojson settings_to_json(const Settings& s);
std::string settings_file_text(const Settings& s);

class SettingsStore {
 public:
  SettingsStore(std::filesystem::path path, Settings current);
  // Reads the file; missing or damaged gives the defaults. Never writes.
  static Settings load(const std::filesystem::path& path);

  Settings snapshot() const;
  // Normalises, writes the file, then adopts. Error: "Could not save settings: " + system text.
  std::expected<Settings, std::string> set(const Settings& s);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  mutable std::mutex mutex_;
  Settings current_;
};


}  // namespace zt
