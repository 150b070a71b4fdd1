/*
 * Decodes one call's arguments only when a body asks for them: each accessor looks its key up in
 * the call's object and, on a missing key or a wrong type, throws ArgError with a sentence naming
 * the command and the key, which run_body turns into the call's answer. Optional accessors treat
 * an absent key and null alike; required ones tell "missing" apart from a wrong type.
 */
#include "core/args.hpp"

namespace zt {

namespace {

// Used only in refusal sentences, and every numeric kind falls to the default: str("id") on {"id":
// 5} refuses with "invalid type: a number, expected a string".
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
  // A payload that is not an object (an array, null) makes every key read as missing rather than
  // being refused on its own.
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
  // A key that is present but null is refused as a wrong type, not reported as missing.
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
  // Presence is checked first so an absent key says "missing required key"; opt_str_list then
  // returns nothing only for null, which gets the null complaint.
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
    // Refuses at the first item that is not a string: ["a", 3] gives "invalid type: a number,
    // expected a string".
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
  // A malformed reference and a call without a port get the same refusal, quoting the value in
  // compact form; *id is read only after both checks pass.
  if (!id || !port_) refuse(key, "expected a channel reference, found " + to_compact(*v));
  return port_->channel(*id);
}

}  // namespace zt
