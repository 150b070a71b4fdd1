// The command table: every module adds its commands here, once.
#include "lib/dispatcher.hpp"
#include "services/account.hpp"
#include "services/agent.hpp"
#include "services/deps.hpp"
#include "services/render.hpp"
#include "services/report.hpp"
#include "services/projects.hpp"
#include "services/settings.hpp"
#include "services/sfx_library.hpp"
#include "services/updates.hpp"
#include "services/templates.hpp"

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
    register_sfx_commands(t);
    register_update_commands(t);
    return t;
  }();
  return table;
}

}  // namespace zt
