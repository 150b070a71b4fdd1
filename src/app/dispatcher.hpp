#pragma once
// The command table and the dispatcher that every page call goes through.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lib/channel.hpp"
#include "util/json.hpp"

namespace zt {

struct App;

// Thrown while decoding arguments; the dispatcher answers the call with its sentence.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments of one call. Each accessor refuses (throws ArgError) with a sentence that
// names the command and the key; the first refusal decides and the body never runs.
class Args {
 public:
  Args(std::string command, ojson object, CallPort* port);

  std::string str(const char* key) const;
  std::optional<std::string> opt_str(const char* key) const;
  std::vector<std::string> str_list(const char* key) const;
  std::optional<std::vector<std::string>> opt_str_list(const char* key) const;
  // A required value of any JSON type except null (the body reads it itself).
  const ojson& value(const char* key) const;
  ChannelPtr channel(const char* key) const;

  const std::string& command() const { return command_; }
  // The refusal for `key` with the reader's complaint, for bodies that read values themselves.
  [[noreturn]] void refuse(const char* key, const std::string& complaint) const;

 private:
  const ojson* find(const char* key) const;
  std::string command_;
  ojson object_;
  CallPort* port_;
};

enum class CommandKind { Short, Task };
using CommandBody = std::function<Reply(App&, const Args&)>;

struct Command {
  CommandKind kind;
  CommandBody body;
};

class CommandTable {
 public:
  void add(std::string name, CommandKind kind, CommandBody body);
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

// Waits until no task command is running any more, at most `limit`; false on time-out.
bool wait_for_tasks(std::chrono::milliseconds limit);

std::string not_found_sentence(std::string_view name);
// The answer of a command whose body threw something that carries no sentence.
std::string failed_sentence(std::string_view name);

}  // namespace zt
