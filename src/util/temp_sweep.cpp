#include "util/temp_sweep.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>


namespace zt {
namespace {

struct TempName {
  std::string_view target;  // the file name of the file it was meant to replace
  pid_t writer = 0;
};

// What a temporary name that atomic_temp_name gave tells: ".<target>.<pid>.<16 hex digits>.tmp".
std::optional<TempName> parse_temp_name(std::string_view name) {
  constexpr size_t kHex = 16;
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - 4);  // "<target>.<pid>.<hex>"
  if (rest.size() < kHex + 1 || rest[rest.size() - kHex - 1] != '.') return std::nullopt;
  for (char c : rest.substr(rest.size() - kHex))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  rest.remove_suffix(kHex + 1);  // "<target>.<pid>"
  const size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  int pid = 0;
  auto [end, ec] = std::from_chars(rest.data() + dot + 1, rest.data() + rest.size(), pid);
  if (ec != std::errc() || end != rest.data() + rest.size() || pid <= 0) return std::nullopt;
  return TempName{rest.substr(0, dot), static_cast<pid_t>(pid)};
}

// Whether the file could be what a killed writer left: a regular file of this user with no
// other name. A name of the temporary form can be given to anything (a hard link to the user's
// own file, planted in a project's ".zentrope" by the agent), and what has another name is not
// the writer's to remove or change: it is left as it is.
bool made_by_a_writer(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

}  // namespace

std::string atomic_temp_name(const fs::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // The process id keeps forked children (which inherit the generator's state) apart.
  char buf[48];
  std::snprintf(buf, sizeof buf, ".%d.%016llx.tmp", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(rng()));
  return "." + target.filename().string() + buf;
}

bool is_atomic_temp_name(std::string_view name) { return parse_temp_name(name).has_value(); }

void sweep_stale_temp_files(const fs::path& target, std::chrono::seconds max_age) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    auto temp = parse_temp_name(entry);
    if (!temp || temp->target != name) continue;
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0 || !made_by_a_writer(st)) continue;
    const bool writer_gone = ::kill(temp->writer, 0) != 0 && errno == ESRCH;
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
    if (!writer_gone && age <= max_age) continue;
    ::unlink(it->path().c_str());
  }
}

}  // namespace zt
