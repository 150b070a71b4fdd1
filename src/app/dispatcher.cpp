#include "app/dispatcher.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app.hpp"

namespace zt {

void CommandTable::add(std::string name, CommandKind kind, CommandBody body) {
  commands_.insert_or_assign(std::move(name), Command{kind, std::move(body), {}});
}

void CommandTable::add_task(std::string name, TaskArrival arrival) {
  commands_.insert_or_assign(std::move(name), Command{CommandKind::Task, {}, std::move(arrival)});
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::string not_found_sentence(std::string_view name) {
  return "Command " + std::string(name) + " not found.";
}

std::string failed_sentence(std::string_view name) {
  return "Command " + std::string(name) + " failed unexpectedly.";
}

namespace {

// Tasks still running, so the app can let them record their outcome before it exits.
std::mutex tasks_mutex;
std::condition_variable tasks_idle;
size_t tasks_running = 0;

void task_started() {
  std::lock_guard lock(tasks_mutex);
  ++tasks_running;
}

void task_ended() {
  std::lock_guard lock(tasks_mutex);
  if (--tasks_running == 0) tasks_idle.notify_all();
}

Reply run_body(App& app, const CommandBody& body, const std::string& name, ojson args, CallPort* port) {
  try {
    Args decoded(name, std::move(args), port);
    return body(app, decoded);
  } catch (const ArgError& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const std::exception& e) {
    // A body that throws is a fault of that command alone: its call is answered and the app
    // keeps running.
    const std::string text = e.what();
    return std::unexpected(text.empty() ? failed_sentence(name) : text);
  } catch (...) {
    return std::unexpected(failed_sentence(name));
  }
}

}  // namespace

bool dispatch(App& app, const CommandTable& table, const std::string& name, ojson args,
              std::shared_ptr<CallPort> port) {
  const Command* command = table.find(name);
  if (!command) return false;
  if (command->kind == CommandKind::Short) {
    port->reply(run_body(app, command->body, name, std::move(args), port.get()));
    return true;
  }
  CommandBody body = command->arrival ? command->arrival(app) : command->body;
  start_task([&app, body = std::move(body), name, args = std::move(args), port]() mutable {
    Reply reply = run_body(app, body, name, std::move(args), port.get());
    body = nullptr;  // what the arrival step handed over ends before the call is answered
    port->reply(std::move(reply));
  });
  return true;
}

void start_task(std::function<void()> work) {
  task_started();
  std::thread([work = std::move(work)]() mutable {
    work();
    work = nullptr;  // what the work holds ends before shutdown may count it finished
    task_ended();
  }).detach();
}

bool wait_for_tasks(std::chrono::milliseconds limit) {
  std::unique_lock lock(tasks_mutex);
  return tasks_idle.wait_for(lock, limit, [] { return tasks_running == 0; });
}

}  // namespace zt
