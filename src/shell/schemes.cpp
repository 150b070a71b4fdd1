#include "shell/schemes.hpp"

#include <unistd.h>

#include <string>
#include <string_view>

#include "lib/asset_protocol.hpp"
#include "lib/desktop.hpp"
#include "services/account.hpp"
#include "util/embedded.hpp"

namespace zt::shell {
namespace {

// ---- A GInputStream over a file slice (pread, so WebKit may read it from any thread) -----

struct ZtSliceStream {
  GInputStream parent;
  FileSlice* slice;
  uint64_t pos;
};
struct ZtSliceStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(ZtSliceStream, zt_slice_stream, G_TYPE_INPUT_STREAM)

gssize slice_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<ZtSliceStream*>(stream);
  const uint64_t left = self->slice->length - self->pos;
  if (left == 0 || count == 0) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(left, count));
  const ssize_t n = ::pread(self->slice->fd, buffer, want, static_cast<off_t>(self->slice->offset + self->pos));
  if (n < 0) {
    const int err = errno;
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(err), g_strerror(err));
    return -1;
  }
  self->pos += static_cast<uint64_t>(n);
  return n;
}

gboolean slice_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

void slice_finalize(GObject* object) {
  delete reinterpret_cast<ZtSliceStream*>(object)->slice;
  G_OBJECT_CLASS(zt_slice_stream_parent_class)->finalize(object);
}

void zt_slice_stream_class_init(ZtSliceStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = slice_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = slice_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = slice_close;
}

void zt_slice_stream_init(ZtSliceStream* self) {
  self->slice = nullptr;
  self->pos = 0;
}

GInputStream* slice_stream_new(std::unique_ptr<FileSlice> slice) {
  auto* self = static_cast<ZtSliceStream*>(g_object_new(zt_slice_stream_get_type(), nullptr));
  self->slice = slice.release();
  return G_INPUT_STREAM(self);
}

// ---- Responses --------------------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  GInputStream* stream;
  gint64 length;
  if (response.file) {
    length = static_cast<gint64>(response.file->length);
    stream = slice_stream_new(std::move(response.file));
  } else {
    length = static_cast<gint64>(response.body.size());
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(out, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(out, value.c_str());
    else if (g_ascii_strcasecmp(name.c_str(), "Content-Length") != 0)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(out, headers);
  webkit_uri_scheme_request_finish_with_response(request, out);
  g_object_unref(out);
}

std::optional<std::string_view> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

// Shown when the executable was built without the page (a bare core build).
constexpr std::string_view kFallbackPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Zentrope</title></head>
<body style="margin:0;height:100vh;font-family:sans-serif"><div id="root"></div></body></html>
)";

SchemeResponse serve_app_page(std::string_view uri) {
  const std::string prefix = std::string(kAppOrigin) + "/";
  std::string_view rest = uri.starts_with(prefix) ? uri.substr(prefix.size()) : std::string_view{};
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto name = percent_decode(rest);
  if (!name) return text_response(404, "Not found");
  if (name->empty()) *name = "index.html";
  std::optional<std::string_view> data = find_embedded(embedded_ui(), *name);
  if (!data && *name == "index.html" && embedded_ui().empty()) data = kFallbackPage;
  if (!data) return text_response(404, "Not found");
  SchemeResponse r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", content_type_for(*name));
  r.headers.emplace_back("Content-Security-Policy",
                         page_content_security_policy(url_origin(api_base_url()).value_or("")));
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Cache-Control", "no-cache");
  r.body = std::string(*data);
  return r;
}

// The preview scheme's one entry point; the preview handler plugs in here.
SchemeResponse serve_preview(App* app, WebKitURISchemeRequest* request) {
  (void)app;
  (void)request;
  return text_response(404, "Not found");
}

struct Handlers {
  std::function<App*()> app;
};

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  finish(request, serve_app_page(webkit_uri_scheme_request_get_uri(request)));
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  App* app = static_cast<Handlers*>(data)->app();
  if (!app) return finish(request, text_response(404, "Not found"));
  finish(request, serve_asset(app->data_dir, webkit_uri_scheme_request_get_uri(request),
                              request_header(request, "Range")));
}

void on_preview_request(WebKitURISchemeRequest* request, gpointer data) {
  finish(request, serve_preview(static_cast<Handlers*>(data)->app(), request));
}

}  // namespace

void register_schemes(WebKitWebContext* context, std::function<App*()> app) {
  auto* handlers = new Handlers{std::move(app)};  // lives as long as the context
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), on_app_request, handlers, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), on_asset_request, handlers, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kPreviewScheme).c_str(), on_preview_request, handlers,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (std::string_view scheme : {kAppScheme, kAssetScheme, kPreviewScheme}) {
    const std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
}

}  // namespace zt::shell
