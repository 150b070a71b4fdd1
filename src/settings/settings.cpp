/*
 * Turns the user's preferences to and from JSON and keeps the current copy. read_settings accepts
 * an object of known keys or an array of up to four strings, both mapped through kKeys and field.
 * normalize_settings then replaces any unknown choice with its default and clears any invalid
 * model name. SettingsStore normalises on construction, on load and on set, so what it holds is
 * always normalised.
 */
#include "settings/settings.hpp"

#include <array>

#include "util/fs.hpp"

namespace zt {
namespace {

// Accepts up to 80 ASCII letters, digits and the marks - . _ [ ]; an empty name passes, so the
// value left by clearing stays valid.
bool valid_model(const std::string& m) {
  if (m.size() > 80) return false;
  for (unsigned char c : m) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// This order is shared by field() and by the array form: element 2 of an array sets codexModel.
constexpr std::array<const char*, 4> kKeys = {"agent", "claudeModel", "codexModel", "renderQuality"};

// Any index past 2 lands on renderQuality; callers pass only indices below kKeys.size().
std::string* field(Settings& s, size_t i) {
  switch (i) {
    case 0: return &s.agent;
    case 1: return &s.claudeModel;
    case 2: return &s.codexModel;
    default: return &s.renderQuality;
  }
}

}  // namespace

Settings default_settings() { return Settings{}; }

Settings normalize_settings(Settings s) {
  if (s.agent != "codex" && s.agent != "claude") s.agent = "claude";
  if (s.renderQuality != "delivery" && s.renderQuality != "draft" && s.renderQuality != "looks")
    s.renderQuality = "looks";
  if (!valid_model(s.claudeModel)) s.claudeModel.clear();
  if (!valid_model(s.codexModel)) s.codexModel.clear();
  return s;
}

std::expected<Settings, std::string> read_settings(const ojson& value) {
  Settings s;
  if (value.is_object()) {
    for (size_t i = 0; i < kKeys.size(); ++i) {
      auto it = value.find(kKeys[i]);
      // Keys outside kKeys are ignored and a missing key keeps its default; the values are not
      // normalised here.
      if (it == value.end()) continue;
      if (!it->is_string()) return std::unexpected(std::string("invalid type for ") + kKeys[i] + ", expected a string");
      *field(s, i) = it->get<std::string>();
    }
    return s;
  }
  if (value.is_array()) {
    if (value.size() > kKeys.size()) return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected at most 4 elements");
    for (size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_string()) return std::unexpected("invalid type in element " + std::to_string(i) + ", expected a string");
      *field(s, i) = value[i].get<std::string>();
    }
    return s;
  }
  return std::unexpected("invalid type, expected struct Settings");
}

std::expected<Settings, std::string> parse_settings_file(std::string_view bytes) {
  auto parsed = parse_strict_ordered(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  return read_settings(*parsed);
}

ojson settings_to_json(const Settings& s) {
  ojson o = ojson::object();
  o["agent"] = s.agent;
  o["claudeModel"] = s.claudeModel;
  o["codexModel"] = s.codexModel;
  o["renderQuality"] = s.renderQuality;
  return o;
}

std::string settings_file_text(const Settings& s) { return to_pretty(settings_to_json(s)); }

SettingsStore::SettingsStore(std::filesystem::path path, Settings current)
    : path_(std::move(path)), current_(normalize_settings(std::move(current))) {}

// Four short texts: far less than this.
constexpr ReadLimit kSettingsFileLimit{.max_bytes = 1 << 20};

Settings SettingsStore::load(const std::filesystem::path& path) {
  auto bytes = read_file(path, kSettingsFileLimit);
  // A file read_file refuses, or one that fails to parse, falls back to the defaults without
  // saying why.
  if (!bytes) return default_settings();
  auto parsed = parse_settings_file(*bytes);
  if (!parsed) return default_settings();
  return normalize_settings(*parsed);
}

Settings SettingsStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::expected<Settings, std::string> SettingsStore::set(const Settings& s) {
  Settings normalized = normalize_settings(s);
  std::error_code ec;
  // A folder that cannot be made is not reported here; the write that follows then fails and
  // carries the system text.
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (auto w = write_file_atomic(path_, settings_file_text(normalized)); !w)
    return std::unexpected("Could not save settings: " + w.error());
  // The lock is taken only after the write succeeds, so a failed save leaves the settings in
  // memory unchanged.
  std::lock_guard lock(mutex_);
  current_ = normalized;
  return normalized;
}

}  // namespace zt
