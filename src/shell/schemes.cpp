/*
 * Serves the web view's three custom URI schemes by turning each WebKit request into a
 * WebKitURISchemeResponse. The three callbacks share one Handlers object whose getter yields the
 * App. Each callback builds either an in-memory body or a reader over an open file and hands it to
 * finish. finish wraps the body in a GInputStream, copies the headers and sets the status and
 * media type. File bodies are streamed through ZtBodyStream, a GInputStream subclass that forwards
 * every read to a BodyReader it owns. The asset and preview schemes answer 404 while the getter
 * returns null.
 */
#include "shell/schemes.hpp"

#include <cerrno>
#include <unistd.h>

#include <string>
#include <string_view>

#include "desktop/desktop.hpp"
#include "schemes/app_page.hpp"
#include "schemes/asset_protocol.hpp"
#include "schemes/preview_protocol.hpp"

namespace zt::shell {
namespace {

// ---- A GInputStream over a body read on demand (WebKit may read it from any thread) -------

class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Bytes copied into `buf` (0 at the end), or -1 with `error` set.
  virtual gssize read(void* buf, gsize count, GError** error) = 0;
};

// Streams the window of a FileSlice (offset, length) with pread at offset + pos_, so the
// descriptor's own position is never moved. Example: for offset 100 and length 10, once 6 bytes
// are returned a 64-byte read asks for 4 bytes at 106, and the next read returns 0.
class SliceReader final : public BodyReader {
 public:
  explicit SliceReader(std::unique_ptr<FileSlice> slice) : slice_(std::move(slice)) {}
  gssize read(void* buf, gsize count, GError** error) override {
    const uint64_t left = slice_->length - pos_;
    // Returning 0 is how the stream learns the body has ended.
    if (left == 0 || count == 0) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, count));
    ssize_t n;
    // A read cut short by a signal is retried instead of failing the response.
    do {
      n = ::pread(slice_->fd, buf, want, static_cast<off_t>(slice_->offset + pos_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      const int err = errno;
      g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(err), g_strerror(err));
      return -1;
    }
    // A short read only advances pos_, and the next call continues from there. If the file has
    // shrunk below the slice, pread gives 0 and the body ends early.
    pos_ += static_cast<uint64_t>(n);
    return n;
  }

 private:
  std::unique_ptr<FileSlice> slice_;
  uint64_t pos_ = 0;
};

// The GObject instance struct: parent must stay the first member for the casts on GInputStream to
// hold. reader is owned, from body_stream_new until finalize.
struct ZtBodyStream {
  GInputStream parent;
  BodyReader* reader;
};
struct ZtBodyStreamClass {
  GInputStreamClass parent_class;
};

// Defines zt_body_stream_get_type and zt_body_stream_parent_class, and requires the class_init and
// init functions below.
G_DEFINE_TYPE(ZtBodyStream, zt_body_stream, G_TYPE_INPUT_STREAM)

gssize body_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  return reinterpret_cast<ZtBodyStream*>(stream)->reader->read(buffer, count, error);
}

// Closing frees nothing, so the reader stays valid until the object is finalized.
gboolean body_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

void body_finalize(GObject* object) {
  // The reader is deleted before chaining up, while the instance is still intact.
  delete reinterpret_cast<ZtBodyStream*>(object)->reader;
  G_OBJECT_CLASS(zt_body_stream_parent_class)->finalize(object);
}

void zt_body_stream_class_init(ZtBodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = body_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = body_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = body_close;
}

void zt_body_stream_init(ZtBodyStream* self) { self->reader = nullptr; }

GInputStream* body_stream_new(std::unique_ptr<BodyReader> reader) {
  // The stream takes over the reader through release, so the unique_ptr no longer deletes it.
  auto* self = static_cast<ZtBodyStream*>(g_object_new(zt_body_stream_get_type(), nullptr));
  self->reader = reader.release();
  return G_INPUT_STREAM(self);
}

// ---- Responses --------------------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, int status,
            const std::vector<std::pair<std::string, std::string>>& header_list, const std::string& body,
            std::unique_ptr<BodyReader> reader, uint64_t reader_length) {
  GInputStream* stream;
  gint64 length;
  // A streamed body's length comes from the caller, because it cannot be taken from a buffer.
  if (reader) {
    length = static_cast<gint64>(reader_length);
    stream = body_stream_new(std::move(reader));
  } else {
    length = static_cast<gint64>(body.size());
    // g_bytes_new copies the body, so the stream does not depend on the caller's string after this
    // call returns.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, length);
  // Releases the local reference once the response has been built on the stream.
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(out, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string type;
  for (const auto& [name, value] : header_list) {
    // Content-Length is dropped because the length was already given to the response.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) continue;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The media type is the value up to any ';'. Example: "text/css; charset=utf-8" yields
    // "text/css ", and the loop below trims it to "text/css".
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) type = value.substr(0, value.find(';'));
  }
  while (!type.empty() && type.back() == ' ') type.pop_back();
  // Setting the headers resets the media type, so it goes last (without a type a style sheet
  // fails the strict type check and is dropped).
  webkit_uri_scheme_response_set_http_headers(out, headers);
  if (!type.empty()) webkit_uri_scheme_response_set_content_type(out, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, out);
  g_object_unref(out);
}

// Picks the body for a SchemeResponse. With a file, it streams a SliceReader of the file's length.
// Without one, it sends the in-memory body, and the length of 0 is not used.
void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  const uint64_t length = response.file ? response.file->length : 0;
  std::unique_ptr<BodyReader> reader;
  if (response.file) reader = std::make_unique<SliceReader>(std::move(response.file));
  finish(request, response.status, response.headers, response.body, std::move(reader), length);
}

// The view points into the request's soup headers, so it must be used before the request is
// finished.
std::optional<std::string_view> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

// The preview scheme: the preview handler, with large project files streamed.
class PreviewReader final : public BodyReader {
 public:
  // Converts PreviewFileBody's result: a failure becomes a G_IO_ERROR_FAILED carrying its message,
  // and a success gives the byte count.
  explicit PreviewReader(std::unique_ptr<PreviewFileBody> body) : body_(std::move(body)) {}
  gssize read(void* buf, gsize count, GError** error) override {
    auto n = body_->read(static_cast<char*>(buf), count);
    if (!n) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, n.error().c_str());
      return -1;
    }
    return static_cast<gssize>(*n);
  }

 private:
  std::unique_ptr<PreviewFileBody> body_;
};

// Range is the only request header forwarded, under the lowercase name "range". A request without
// a path is handled as "/".
void serve_preview(App* app, WebKitURISchemeRequest* request) {
  if (!app) return finish(request, text_response(404, "Not found"));
  std::vector<std::pair<std::string, std::string>> headers;
  if (auto range = request_header(request, "Range")) headers.emplace_back("range", std::string(*range));
  const char* path = webkit_uri_scheme_request_get_path(request);
  PreviewResponse r = handle_preview_request(app->projects, path ? path : "/", headers);
  const uint64_t length = r.content_length();
  std::unique_ptr<BodyReader> reader;
  if (r.file) reader = std::make_unique<PreviewReader>(std::move(r.file));
  finish(request, r.status, r.headers, r.body, std::move(reader), length);
}

// Allocated once by register_schemes and passed as user data to all three callbacks.
struct Handlers {
  std::function<App*()> app;
};

// The app page needs no App, so it is served even before the getter returns one.
void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  finish(request, serve_app_page(webkit_uri_scheme_request_get_uri(request), request_header(request, "Range")));
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  App* app = static_cast<Handlers*>(data)->app();
  if (!app) return finish(request, text_response(404, "Not found"));
  finish(request, serve_asset(app->data_dir, webkit_uri_scheme_request_get_uri(request),
                              request_header(request, "Range")));
}

void on_preview_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_preview(static_cast<Handlers*>(data)->app(), request);
}

}  // namespace

void register_schemes(WebKitWebContext* context, std::function<App*()> app) {
  // No destroy notify is passed, so this object is never freed.
  auto* handlers = new Handlers{std::move(app)};  // lives as long as the context
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), on_app_request, handlers, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), on_asset_request, handlers, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kPreviewScheme).c_str(), on_preview_request, handlers,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Each scheme is marked secure and CORS-enabled, so pages on it are treated like secure origins
  // and may make cross-origin requests.
  for (std::string_view scheme : {kAppScheme, kAssetScheme, kPreviewScheme}) {
    const std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
}

}  // namespace zt::shell
