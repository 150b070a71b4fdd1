#pragma once
// The application's long-lived state: the data folder, the shell, the four stores and the
// feeds of the running work.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "account/account.hpp"
#include "core/job_feed.hpp"
#include "core/shell.hpp"
#include "jobs/jobs.hpp"
#include "projects/store.hpp"
#include "render/deps.hpp"
#include "settings/settings.hpp"

namespace zt {

struct App {
  std::filesystem::path data_dir;
  Shell& shell;
  ProjectStore projects;
  SettingsStore settings;
  AccountService account;
  Jobs jobs;
  // The running turns and renders, for a page that comes back to them after a reload.
  JobFeeds feeds{};
  // The built-in site root for the update check, the report and update_open; tests point it
  // at a loopback server. (Account and sound-effects requests use api_base_url().)
  std::string site_root{kSiteRoot};
  // The dependency status probed at process start, for the page's first deps_status.
  FirstDepsStatus first_deps{};
  // How long a deletion waits for the project's work to end once told to stop (a job's grace
  // between SIGTERM and SIGKILL is 3 s), and for the trash to tell what it could not remove of
  // the project before the deletion answers; tests set them.
  std::chrono::milliseconds work_stop_limit{60000};
  std::chrono::milliseconds trash_report_wait{500};
};

}  // namespace zt
