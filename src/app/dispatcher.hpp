#pragma once
// The command table and the dispatcher that every page call goes through.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/args.hpp"
#include "core/channel.hpp"
#include "util/json.hpp"

namespace zt {

struct App;

enum class CommandKind { Short, Task };
using CommandBody = std::function<Reply(App&, const Args&)>;

// The first step of a task command that must take effect in the order the page's calls arrive
// (a later call may depend on it before the worker thread has begun): it runs on the
// dispatching thread and gives the body that the worker runs.
using TaskArrival = std::function<CommandBody(App&)>;

struct Command {
  CommandKind kind;
  CommandBody body;
  TaskArrival arrival;  // task commands only; when set, it gives the body
};

class CommandTable {
 public:
  void add(std::string name, CommandKind kind, CommandBody body);
  void add_task(std::string name, TaskArrival arrival);
  const Command* find(std::string_view name) const;
 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The table with every command of the application, built once.
const CommandTable& command_table();

// Dispatches one call. False when no command has that exact name: the caller then refuses
// the call with `not_found_sentence`. Short commands run on the calling thread; task commands
// run on a new worker thread and answer through `port` when their body ends.
bool dispatch(App& app, const CommandTable& table, const std::string& name, ojson args,
              std::shared_ptr<CallPort> port);

// Runs `work` on a worker thread of its own, counted as a running task until it ends: how task
// commands run, and how work the app starts outside a page call (a sign-in link) runs, so that
// shutdown waits for it.
void start_task(std::function<void()> work);

// Waits until no task is running any more, at most `limit`; false on time-out.
bool wait_for_tasks(std::chrono::milliseconds limit);

std::string not_found_sentence(std::string_view name);
// The answer of a command whose body threw something that carries no sentence.
std::string failed_sentence(std::string_view name);

}  // namespace zt
