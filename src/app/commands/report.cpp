// report_send.
#include "account/report.hpp"
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"

namespace zt {

void register_report_commands(CommandTable& table) {
  // Registered as a task, so sending the report to the site root runs off the main loop; only
  // "error" is required, and the four other fields stay nullopt when the page leaves them out.
  table.add("report_send", CommandKind::Task, [](App& app, const Args& args) -> Reply {
    ReportArgs report{.error = args.str("error"),
                      .context = args.opt_str("context"),
                      .agent = args.opt_str("agent"),
                      .locale = args.opt_str("locale"),
                      .timezone = args.opt_str("timezone")};
    // A failed send answers with its sentence as the page's error; a sent report answers null.
    auto sent = send_report(app.data_dir, app.site_root, report);
    if (!sent) return std::unexpected(sent.error());
    return ojson(nullptr);
  });
}

}  // namespace zt
