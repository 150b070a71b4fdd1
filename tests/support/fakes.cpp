/*
 * Implements the test doubles. FakeShell records shell requests and emitted events under one mutex
 * and wakes wait_events on each emit. RecordingPort keeps the channel messages and the command's
 * reply; RecordingChannel forwards sends to it through a shared pointer, so channels keep the port
 * alive. TestApp runs commands through the real dispatcher and blocks on the port's reply.
 * TempDir, ScopedEnv and EnvRestore undo their changes in their destructors, and the readers copy
 * vectors under the lock, so callers get a snapshot.
 */
#include "support/fakes.hpp"

#include <cstdlib>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "app/setup.hpp"

namespace zt::test {

// When open_error is set, nothing is recorded and the error is returned.
std::expected<void, std::string> FakeShell::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (open_error) return std::unexpected(*open_error);
  opened_.push_back(url);
  return {};
}
std::expected<void, std::string> FakeShell::reveal(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  if (reveal_error) return std::unexpected(*reveal_error);
  revealed_.push_back(path);
  return {};
}
// Fails on open_error, the same setting as open_url, not on reveal_error.
std::expected<void, std::string> FakeShell::open_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  if (open_error) return std::unexpected(*open_error);
  opened_folders_.push_back(folder);
  return {};
}
// Notifies all waiters; each rechecks its own count.
void FakeShell::emit(const std::string& event, const ojson& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({event, payload});
  cv_.notify_all();
}
void FakeShell::show_main_window() {
  std::lock_guard lock(mutex_);
  ++shown_;
}
std::vector<std::string> FakeShell::opened() const { std::lock_guard l(mutex_); return opened_; }
std::vector<std::filesystem::path> FakeShell::revealed() const { std::lock_guard l(mutex_); return revealed_; }
std::vector<std::filesystem::path> FakeShell::opened_folders() const {
  std::lock_guard l(mutex_);
  return opened_folders_;
}
std::vector<FakeShell::Event> FakeShell::events() const { std::lock_guard l(mutex_); return events_; }
int FakeShell::shown() const { std::lock_guard l(mutex_); return shown_; }
// The predicate form survives spurious wakeups and returns the predicate's final value. Events
// emitted earlier count too, so waiting for 2 after 3 were emitted returns true at once; false
// means fewer than `count` arrived by the time-out.
bool FakeShell::wait_events(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

// Every channel made by one port shares that port, so messages from all channel ids land in one
// list.
class RecordingChannel : public Channel {
 public:
  explicit RecordingChannel(std::shared_ptr<RecordingPort> port) : port_(std::move(port)) {}
  bool send(const ojson& message) override { return port_->record(message); }
  // Reports the channel as closed from the moment fail_sends was called.
  bool open() const override { return !port_->sends_fail(); }

 private:
  std::shared_ptr<RecordingPort> port_;
};

// A failed send goes into neither messages_ nor log_.
bool RecordingPort::record(const ojson& message) {
  std::lock_guard lock(mutex_);
  if (fail_sends_) {
    ++failed_sends_;
    return false;
  }
  messages_.push_back(message);
  log_.push_back(message);
  return true;
}
void RecordingPort::fail_sends() { std::lock_guard l(mutex_); fail_sends_ = true; }
int RecordingPort::failed_sends() const { std::lock_guard l(mutex_); return failed_sends_; }
// Every reply is counted and logged, but a later reply overwrites the stored one. So wait returns
// the last reply, and reply_count shows whether there was more than one.
void RecordingPort::reply(Reply reply) {
  std::lock_guard lock(mutex_);
  ++replies_;
  log_.push_back(reply ? ojson{{"reply", *reply}} : ojson{{"error", reply.error()}});
  reply_ = std::move(reply);
  cv_.notify_all();
}
// Ignores the id. shared_from_this requires the port to be owned by a shared_ptr; TestApp makes
// its ports with make_shared.
ChannelPtr RecordingPort::channel(uint64_t) { return std::make_shared<RecordingChannel>(shared_from_this()); }
// Returns a copy of the stored reply. On a time-out it records a non-fatal gtest failure and
// returns an error, so the test carries on.
Reply RecordingPort::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [&] { return reply_.has_value(); })) {
    ADD_FAILURE() << "no reply within the time-out";
    return std::unexpected(std::string("<no reply>"));
  }
  return *reply_;
}
std::vector<ojson> RecordingPort::messages() const { std::lock_guard l(mutex_); return messages_; }
std::vector<ojson> RecordingPort::log() const { std::lock_guard l(mutex_); return log_; }
bool RecordingPort::sends_fail() const { std::lock_guard l(mutex_); return fail_sends_; }
bool RecordingPort::replied() const { std::lock_guard l(mutex_); return reply_.has_value(); }
int RecordingPort::reply_count() const { std::lock_guard l(mutex_); return replies_; }

// The name joins two random_device numbers; draws of 12 and 345 give "zt-test-12345".
TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("zt-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}
// Every error goes to `ec`, so the destructor never throws.
TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinked folders are skipped, so permissions are never changed on targets outside the
    // folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

// Runs in the constructor body, after `dir` and `shell` were built in declaration order, so both
// exist when setup_app gets them.
TestApp::TestApp() { app = setup_app(dir / "data", shell); }

// False from dispatch means the name is unknown; the error is answered at once without waiting.
// Otherwise the call blocks on the port (up to 60 s by default).
Reply TestApp::call(const std::string& name, ojson args, std::shared_ptr<RecordingPort> port) {
  if (!port) port = std::make_shared<RecordingPort>();
  if (!dispatch(*app, command_table(), name, std::move(args), port))
    return std::unexpected(not_found_sentence(name));
  return port->wait();
}

// An unknown name still gives back a port, holding the error reply, so callers can treat both
// cases alike.
std::shared_ptr<RecordingPort> TestApp::start(const std::string& name, ojson args) {
  auto port = std::make_shared<RecordingPort>();
  if (!dispatch(*app, command_table(), name, std::move(args), port)) port->reply(std::unexpected(not_found_sentence(name)));
  return port;
}

namespace {
// The optional tells an unset variable apart from one set to an empty value.
std::optional<std::string> env_value(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::optional<std::string>(v) : std::nullopt;
}
void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}
}  // namespace

// The old value is captured before the change, so the destructor restores it exactly, an unset
// variable becoming unset again.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), old_(env_value(name)) {
  set_env(name_, value);
}
ScopedEnv::~ScopedEnv() { set_env(name_, old_); }

EnvRestore::EnvRestore(std::initializer_list<const char*> names) {
  for (const char* name : names) saved_.emplace_back(name, env_value(name));
}
// Restores in the order the names were given; each pair holds the value seen at construction.
EnvRestore::~EnvRestore() {
  for (const auto& [name, value] : saved_) set_env(name, value);
}

// The prefix followed by the decimal id; id 7 gives the prefix then "7".
std::string channel_ref(uint64_t id) { return std::string(kChannelRefPrefix) + std::to_string(id); }

// The inner scope closes the stream, so the file is written out before its mode is set.
// permissions replaces the mode, giving 0755.
void write_script(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << body;
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
}

}  // namespace zt::test
