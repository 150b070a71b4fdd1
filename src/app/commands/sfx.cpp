// sfx_status, sfx_download, sfx_cancel, sfx_remove, sfx_reveal, sfx_add_custom, sfx_remove_custom.
#include <filesystem>
#include <memory>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "sfx/custom.hpp"
#include "sfx/download.hpp"
#include "sfx/library.hpp"
#include "util/fs.hpp"

namespace zt {

void register_sfx_commands(CommandTable& table) {
  // A task command: the dispatcher runs it on a worker thread of its own and answers through the
  // port when it ends.
  table.add("sfx_status", CommandKind::Task, [](App& app, const Args&) -> Reply { return sfx_status(app.data_dir); });

  // Claimed as the call arrives, so a Stop the page sends next always finds this download.
  // Every outcome, a refusal included, goes down the channel; the reply is always null.
  table.add_task("sfx_download", [](App&) -> CommandBody {
    // Made on the dispatching thread in the arrival step, before the worker starts. The body holds
    // the claim through the shared_ptr, and dispatch drops that body before it answers the call.
    auto claim = std::make_shared<SfxDownloadClaim>();
    return [claim](App& app, const Args& args) -> Reply {
      ChannelPtr channel = args.channel("onEvent");
      run_sfx_download(app.data_dir, *channel, *claim);
      return ojson(nullptr);
    };
  });

  table.add("sfx_cancel", CommandKind::Short, [](App&, const Args&) -> Reply {
    // Sets the shared cancel flag and answers null whether or not a download is running; the
    // previous value is discarded.
    sfx_flags().cancel.exchange(true);
    return ojson(nullptr);
  });

  table.add("sfx_remove", CommandKind::Short, [](App& app, const Args&) -> Reply {
    if (auto removed = remove_library(app.data_dir); !removed) return std::unexpected(removed.error());
    return ojson(nullptr);
  });

  table.add("sfx_reveal", CommandKind::Short, [](App& app, const Args&) -> Reply {
    const std::filesystem::path library = sfx_library_dir(app.data_dir);
    std::error_code ec;
    // Creating the library folder first gives the shell an existing folder to open even before any
    // download; a failure to create it is answered with its error sentence.
    std::filesystem::create_directories(library, ec);
    if (ec) return std::unexpected(error_text(ec));
    if (auto opened = app.shell.open_folder(library); !opened) return std::unexpected(opened.error());
    return ojson(nullptr);
  });

  table.add("sfx_add_custom", CommandKind::Task, [](App& app, const Args& args) -> Reply {
    // str_list refuses a missing key, null or any non-string item; an empty list is passed through
    // to add_custom_clips.
    auto added = add_custom_clips(app.data_dir, args.str_list("paths"));
    if (!added) return std::unexpected(added.error());
    return ojson(*added);
  });

  table.add("sfx_remove_custom", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    if (auto removed = remove_custom_clip(app.data_dir, args.str("id")); !removed)
      return std::unexpected(removed.error());
    return ojson(nullptr);
  });
}

}  // namespace zt
