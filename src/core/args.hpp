#pragma once
// The arguments of one page call, decoded key by key with the sentence the page is answered with.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "util/json.hpp"

namespace zt {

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

}  // namespace zt
