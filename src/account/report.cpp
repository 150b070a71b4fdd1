/*
 * Builds and sends a problem report to the service. send_report runs two probes at once, the
 * dependency check on the engine folder and `uname -sr`, and combines their results with this
 * build's version and architecture into ReportFacts. build_problem_report turns the caller's
 * ReportArgs and those facts into the posted JSON body. The answer is then judged: a request that
 * gets no response and a non-2xx status each produce one user-facing sentence, and
 * http_status_text names the status in the second case.
 */
#include "account/report.hpp"

#include "core/product.hpp"

#include <future>

#include "account/account.hpp"
#include "render/engine.hpp"
#include "util/http.hpp"
#include "util/text.hpp"

namespace zt {

namespace {

// Fixed when the program is compiled, from the compiler's predefined target macros; a build for
// any other target reports "unknown".
constexpr std::string_view kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#else
    "unknown";
#endif

}  // namespace

// With claude "2.1" and no codex this gives "Claude Code 2.1"; with both, the two lines are joined
// by a newline. With neither it gives nullopt, so the report leaves out "agentVersions".
std::optional<std::string> agent_versions_text(const std::optional<std::string>& claude,
                                               const std::optional<std::string>& codex) {
  std::string text;
  if (claude) text += "Claude Code " + *claude;
  if (codex) {
    if (!text.empty()) text += '\n';
    text += "ChatGPT " + *codex;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// Keys are inserted in the order they are posted. The `put` helper skips an absent optional, so a
// missing value is left out of the body, never sent as null. "os" is always "Linux", and the error
// text is cut to kReportErrorChars by first_chars.
ojson build_problem_report(const ReportArgs& args, const ReportFacts& facts) {
  ojson body = ojson::object();
  auto put = [&](const char* key, const std::optional<std::string>& value) {
    if (value) body[key] = *value;
  };
  body["error"] = first_chars(args.error, kReportErrorChars);
  put("context", args.context);
  body["appVersion"] = facts.app_version;
  body["os"] = "Linux";
  put("osVersion", facts.os_version);
  body["arch"] = facts.arch;
  put("agent", args.agent);
  put("agentVersions", agent_versions_text(facts.claude, facts.codex));
  put("engine", facts.engine);
  put("locale", args.locale);
  put("timezone", args.timezone);
  return body;
}

std::string http_status_text(long status) {
  const char* phrase = nullptr;
  switch (status) {
    case 100: phrase = "Continue"; break;
    case 101: phrase = "Switching Protocols"; break;
    case 102: phrase = "Processing"; break;
    case 103: phrase = "Early Hints"; break;
    case 200: phrase = "OK"; break;
    case 201: phrase = "Created"; break;
    case 202: phrase = "Accepted"; break;
    case 203: phrase = "Non Authoritative Information"; break;
    case 204: phrase = "No Content"; break;
    case 205: phrase = "Reset Content"; break;
    case 206: phrase = "Partial Content"; break;
    case 207: phrase = "Multi-Status"; break;
    case 208: phrase = "Already Reported"; break;
    case 226: phrase = "IM Used"; break;
    case 300: phrase = "Multiple Choices"; break;
    case 301: phrase = "Moved Permanently"; break;
    case 302: phrase = "Found"; break;
    case 303: phrase = "See Other"; break;
    case 304: phrase = "Not Modified"; break;
    case 305: phrase = "Use Proxy"; break;
    case 307: phrase = "Temporary Redirect"; break;
    case 308: phrase = "Permanent Redirect"; break;
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 402: phrase = "Payment Required"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 406: phrase = "Not Acceptable"; break;
    case 407: phrase = "Proxy Authentication Required"; break;
    case 408: phrase = "Request Timeout"; break;
    case 409: phrase = "Conflict"; break;
    case 410: phrase = "Gone"; break;
    case 411: phrase = "Length Required"; break;
    case 412: phrase = "Precondition Failed"; break;
    case 413: phrase = "Payload Too Large"; break;
    case 414: phrase = "URI Too Long"; break;
    case 415: phrase = "Unsupported Media Type"; break;
    case 416: phrase = "Range Not Satisfiable"; break;
    case 417: phrase = "Expectation Failed"; break;
    case 418: phrase = "I'm a teapot"; break;
    case 421: phrase = "Misdirected Request"; break;
    case 422: phrase = "Unprocessable Entity"; break;
    case 423: phrase = "Locked"; break;
    case 424: phrase = "Failed Dependency"; break;
    case 426: phrase = "Upgrade Required"; break;
    case 428: phrase = "Precondition Required"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 431: phrase = "Request Header Fields Too Large"; break;
    case 451: phrase = "Unavailable For Legal Reasons"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    case 505: phrase = "HTTP Version Not Supported"; break;
    case 506: phrase = "Variant Also Negotiates"; break;
    case 507: phrase = "Insufficient Storage"; break;
    case 508: phrase = "Loop Detected"; break;
    case 510: phrase = "Not Extended"; break;
    case 511: phrase = "Network Authentication Required"; break;
    default: break;
  }
  // For example, 503 gives "503 Service Unavailable" and 599 gives "599 <unknown status code>".
  return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

std::expected<void, std::string> send_report(const std::filesystem::path& data_dir, const std::string& site_root,
                                             const ReportArgs& args, const ReportOptions& options) {
  const auto engine = engine_dir(data_dir);
  // Both lambdas capture `engine` and `options` by reference. This holds because both futures are
  // waited on before this function returns.
  auto status = std::async(std::launch::async, [&] { return check_deps(engine, options.probes); });
  auto os_version = std::async(std::launch::async, [&] {
    ProcCommand uname = build_command("uname");
    uname.args = {"-sr"};
    return command_output(uname, options.probes.limit);
  });
  // Waits for the dependency probe; an exception thrown by check_deps is rethrown here.
  const DepsStatus deps = status.get();
  ReportFacts facts{.app_version = std::string(kAppVersion),
                    .os_version = os_version.get(),
                    .arch = std::string(kArch),
                    .claude = deps.claude,
                    .codex = deps.codex,
                    .engine = deps.engine};
  // Empty `uname` output counts as unknown, so "osVersion" is omitted rather than sent as "".
  if (facts.os_version && facts.os_version->empty()) facts.os_version.reset();

  // The time limit runs to the answer's status; the body is never read, so a service that
  // stalls after its status is still judged by it.
  HttpClient client(HttpTimeouts{.total = options.timeout});
  HttpRequest request;
  request.method = "POST";
  request.url = site_root + "/api/report";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = to_compact(build_problem_report(args, facts));
  request.status_only = true;
  auto response = client.send(request);
  // Every failure without a response maps to this one sentence, whether it was a timeout or a
  // connection failure.
  if (!response) return std::unexpected("Could not reach " + std::string(kServiceHost) + ". Check your internet connection.");
  // A 4xx or 5xx answer names its status, e.g. "The report was not accepted (429 Too Many
  // Requests)."
  if (response->status < 200 || response->status > 299)
    return std::unexpected("The report was not accepted (" + http_status_text(response->status) + ").");
  return {};
}

}  // namespace zt
