#pragma once
// Problem reports: one error the user met and a short description of their set-up, posted to
// the product's web service.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "render/deps.hpp"
#include "util/json.hpp"

namespace zt {


inline constexpr size_t kReportErrorChars = 4000;
inline constexpr std::chrono::milliseconds kReportTimeout{15000};

struct ReportArgs {
  std::string error;
  std::optional<std::string> context;
  std::optional<std::string> agent;
  std::optional<std::string> locale;
  std::optional<std::string> timezone;
};

// What the app knows about the system it runs on.
struct ReportFacts {
  std::string app_version;
  std::optional<std::string> os_version;  // `uname -sr`
  std::string arch;
  std::optional<std::string> claude;
  std::optional<std::string> codex;
  std::optional<std::string> engine;
};

// "Claude Code <version>" and "ChatGPT <version>" lines for the agents that were found.
std::optional<std::string> agent_versions_text(const std::optional<std::string>& claude,
                                               const std::optional<std::string>& codex);
// The posted body, keys in their fixed order, absent values left out.
ojson build_problem_report(const ReportArgs& args, const ReportFacts& facts);
// "404 Not Found"; a number without a standard phrase gets "<unknown status code>".
std::string http_status_text(long status);

struct ReportOptions {
  std::chrono::milliseconds timeout = kReportTimeout;
  ProbeOptions probes;
};

// Gathers the facts, posts the report to the built-in site root's "/api/report" and judges the
// answer. Nothing is stored or retried.
std::expected<void, std::string> send_report(const std::filesystem::path& data_dir, const std::string& site_root,
                                             const ReportArgs& args, const ReportOptions& options = {});


}  // namespace zt
