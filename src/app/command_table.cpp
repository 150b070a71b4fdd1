// The command table: every module adds its commands here, once.
#include "app/commands.hpp"
#include "app/dispatcher.hpp"

namespace zt {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_settings_commands(t);
    register_account_commands(t);
    register_render_commands(t);
    register_deps_commands(t);
    register_report_commands(t);
    register_project_commands(t);
    register_template_commands(t);
    register_agent_commands(t);
    register_job_commands(t);
    register_sfx_commands(t);
    register_update_commands(t);
    return t;
  }();
  return table;
}

}  // namespace zt
