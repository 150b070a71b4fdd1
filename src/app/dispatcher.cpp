#include "lib/dispatcher.hpp"

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib/app.hpp"

namespace zt {

std::optional<uint64_t> parse_channel_ref(std::string_view ref) {
  if (!ref.starts_with(kChannelRefPrefix)) return std::nullopt;
  std::string_view digits = ref.substr(kChannelRefPrefix.size());
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  uint64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

namespace {

const char* type_name(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null: return "null";
    case ojson::value_t::boolean: return "a boolean";
    case ojson::value_t::string: return "a string";
    case ojson::value_t::array: return "an array";
    case ojson::value_t::object: return "an object";
    case ojson::value_t::discarded: return "nothing";
    default: return "a number";
  }
}

}  // namespace

Args::Args(std::string command, ojson object, CallPort* port)
    : command_(std::move(command)), object_(std::move(object)), port_(port) {}

const ojson* Args::find(const char* key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

void Args::refuse(const char* key, const std::string& complaint) const {
  throw ArgError("Invalid arguments for command " + command_ + ": key " + key + ": " + complaint + ".");
}

const ojson& Args::value(const char* key) const {
  const ojson* v = find(key);
  if (!v) throw ArgError("Invalid arguments for command " + command_ + ": missing required key " + key + ".");
  if (v->is_null()) refuse(key, "invalid type: null, expected a value");
  return *v;
}

std::string Args::str(const char* key) const {
  const ojson* v = find(key);
  if (!v) throw ArgError("Invalid arguments for command " + command_ + ": missing required key " + key + ".");
  if (!v->is_string()) refuse(key, std::string("invalid type: ") + type_name(*v) + ", expected a string");
  return v->get<std::string>();
}

std::optional<std::string> Args::opt_str(const char* key) const {
  const ojson* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) refuse(key, std::string("invalid type: ") + type_name(*v) + ", expected a string");
  return v->get<std::string>();
}

std::vector<std::string> Args::str_list(const char* key) const {
  const ojson* v = find(key);
  if (!v) throw ArgError("Invalid arguments for command " + command_ + ": missing required key " + key + ".");
  auto list = opt_str_list(key);
  if (!list) refuse(key, "invalid type: null, expected a sequence of strings");
  return *list;
}

std::optional<std::vector<std::string>> Args::opt_str_list(const char* key) const {
  const ojson* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_array()) refuse(key, std::string("invalid type: ") + type_name(*v) + ", expected a sequence of strings");
  std::vector<std::string> out;
  for (const auto& item : *v) {
    if (!item.is_string()) refuse(key, std::string("invalid type: ") + type_name(item) + ", expected a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

ChannelPtr Args::channel(const char* key) const {
  const ojson* v = find(key);
  if (!v) throw ArgError("Invalid arguments for command " + command_ + ": missing required key " + key + ".");
  if (!v->is_string()) refuse(key, std::string("invalid type: ") + type_name(*v) + ", expected a channel reference");
  const auto& text = v->get_ref<const std::string&>();
  auto id = parse_channel_ref(text);
  if (!id || !port_) refuse(key, "expected a channel reference, found " + to_compact(*v));
  return port_->channel(*id);
}

void CommandTable::add(std::string name, CommandKind kind, CommandBody body) {
  commands_.insert_or_assign(std::move(name), Command{kind, std::move(body)});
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

// Task commands still running, so the app can let them record their outcome before it exits.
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

Reply run_body(App& app, const Command& command, const std::string& name, ojson args, CallPort* port) {
  try {
    Args decoded(name, std::move(args), port);
    return command.body(app, decoded);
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
    port->reply(run_body(app, *command, name, std::move(args), port.get()));
    return true;
  }
  // The table outlives every task, so the command may be referenced from the worker thread.
  task_started();
  std::thread([&app, command, name, args = std::move(args), port]() mutable {
    port->reply(run_body(app, *command, name, std::move(args), port.get()));
    task_ended();
  }).detach();
  return true;
}

bool wait_for_tasks(std::chrono::milliseconds limit) {
  std::unique_lock lock(tasks_mutex);
  return tasks_idle.wait_for(lock, limit, [] { return tasks_running == 0; });
}

}  // namespace zt
