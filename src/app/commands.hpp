#pragma once
// The command bodies, one file per subsystem in app/commands/, each adding its commands to the
// table once (app/command_table.cpp).
#include <optional>
#include <string>
#include <vector>

namespace zt {

struct App;
class CommandTable;

void register_settings_commands(CommandTable& table);
// account_status, account_connect, account_usage, account_disconnect, account_open_connect,
// account_open_plans, update_open.
void register_account_commands(CommandTable& table);
// render_start, render_watch, render_cancel, render_save_as, render_reveal.
void register_render_commands(CommandTable& table);
// deps_status, deps_install_engine.
void register_deps_commands(CommandTable& table);
// report_send.
void register_report_commands(CommandTable& table);
// projects_list, project_create, project_load, project_files, project_rename,
// project_set_agent, project_delete, project_reveal.
void register_project_commands(CommandTable& table);
// templates_list, project_from_template.
void register_template_commands(CommandTable& table);
// agent_send, agent_watch, agent_cancel, agent_running, agent_codex_models.
void register_agent_commands(CommandTable& table);
// jobs_running.
void register_job_commands(CommandTable& table);
// sfx_status, sfx_download, sfx_cancel, sfx_remove, sfx_reveal, sfx_add_custom, sfx_remove_custom.
void register_sfx_commands(CommandTable& table);
// update_check.
void register_update_commands(CommandTable& table);

// Handles `zentrope:` links (at start and from later launches): a sign-in link connects the
// account as a task and emits "account-changed". Never blocks; malformed links are skipped.
void handle_deep_link(App& app, const std::vector<std::string>& urls);
// The background half of a deep-link sign-in: connects and emits "account-changed".
void connect_account_task(App& app, const std::string& key, const std::optional<std::string>& email);

}  // namespace zt
