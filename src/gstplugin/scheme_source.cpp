// A GStreamer source for the app's own schemes, loaded by the web process's media player.
//
// WebKitGTK hands <video>/<audio> addresses to GStreamer, and its own source element only
// takes http, https and blob: media from a custom URI scheme never plays. This element gives
// GStreamer the app's three schemes: `ztpreview` (project files of the preview), `ztasset`
// (files under the data folder, such as sound clips) and `ztapp` (the page's compiled-in
// files). Every read is one request with a byte range, answered by the same handler that
// serves the scheme (same routes, same containment checks, same ranges), so a large file is
// never read whole and no address reaches past what its scheme allows.
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "desktop/data_root.hpp"
#include "desktop/desktop.hpp"
#include "projects/store.hpp"
#include "schemes/app_page.hpp"
#include "schemes/asset_protocol.hpp"
#include "schemes/preview_protocol.hpp"

GST_DEBUG_CATEGORY_STATIC(zt_src_debug);
#define GST_CAT_DEFAULT zt_src_debug

namespace {

enum class Scheme { Preview, Asset, App };

struct Target {
  Scheme scheme = Scheme::Preview;
  std::string uri;
  std::string path;  // the request path after the authority, without query or fragment
};

// Which of our schemes an address belongs to, with its request path. Nothing otherwise.
std::optional<Target> parse_target(std::string_view uri) {
  const std::pair<std::string_view, Scheme> schemes[] = {
      {zt::kPreviewScheme, Scheme::Preview}, {zt::kAssetScheme, Scheme::Asset}, {zt::kAppScheme, Scheme::App}};
  for (const auto& [name, scheme] : schemes) {
    const std::string prefix = std::string(name) + "://";
    if (uri.size() < prefix.size() || g_ascii_strncasecmp(uri.data(), prefix.c_str(), prefix.size()) != 0) continue;
    std::string_view rest = uri.substr(prefix.size());
    const size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    // The handlers below expect the scheme in lower case, as the web view writes it.
    std::string normal = std::string(name) + std::string(uri.substr(name.size()));
    return Target{scheme, std::move(normal), std::string(rest.substr(0, rest.find_first_of("?#")))};
  }
  return std::nullopt;
}

const char* scheme_name(Scheme s) {
  return s == Scheme::Preview ? "ztpreview" : s == Scheme::Asset ? "ztasset" : "ztapp";
}

const zt::ProjectStore& project_store() {
  // The same folder the app's set-up resolves, from the same environment.
  static const zt::ProjectStore store(zt::data_root() / "projects");
  return store;
}

// One handler's answer, its ranged body read.
struct Raw {
  int status = 404;
  std::string content_range;
  std::string body;
  bool read_ok = true;
};

bool pread_all(int fd, uint64_t offset, std::string& out) {
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

Raw ask(const Target& target, const std::string& range) {
  Raw out;
  if (target.scheme == Scheme::Preview) {
    zt::PreviewSources sources{
        .project_dir = [](const std::string& id) { return project_store().project_dir(id); },
        .host_page = std::nullopt,
    };
    const std::vector<std::pair<std::string, std::string>> headers = {{"range", range}};
    zt::PreviewResponse r = zt::serve_preview(sources, target.path, headers);
    out.status = r.status;
    out.content_range = r.header("content-range").value_or("");
    if (r.file) {
      out.body.resize(r.file->length());
      size_t got = 0;
      while (got < out.body.size()) {
        auto n = r.file->read(out.body.data() + got, out.body.size() - got);
        if (!n || *n == 0) return out.read_ok = false, out;
        got += *n;
      }
    } else {
      out.body = std::move(r.body);
    }
    return out;
  }
  // The file-asset scheme bounds its files by the data folder, exactly as the web view's
  // handler does; the app scheme serves only the compiled-in page.
  zt::SchemeResponse r = target.scheme == Scheme::Asset ? zt::serve_asset(zt::data_root(), target.uri, range)
                                                        : zt::serve_app_page(target.uri, range);
  out.status = r.status;
  out.content_range = r.header("content-range").value_or("");
  if (r.file) {
    out.body.resize(r.file->length);
    out.read_ok = pread_all(r.file->fd, r.file->offset, out.body);
  } else {
    out.body = std::move(r.body);
  }
  return out;
}

// Bytes [offset, offset + size) of the addressed file through its scheme's handler, or the
// file's size when `size` is 0. False when the handler refuses the request.
struct Answer {
  bool ok = false;
  uint64_t total = 0;
  std::string bytes;
};

Answer request(const Target& target, uint64_t offset, uint64_t size) {
  Answer out;
  const uint64_t last = offset + (size == 0 ? 1 : size) - 1;
  const std::string range = "bytes=" + std::to_string(offset) + "-" + std::to_string(last);
  Raw r = ask(target, range);
  GST_INFO("%s %s %s -> %d %s", scheme_name(target.scheme), target.path.c_str(), range.c_str(), r.status,
           r.content_range.c_str());
  if (!r.read_ok) return out;
  uint64_t first = 0;
  if (r.status == 206) {
    // "bytes first-last/total"
    unsigned long long a = 0, b = 0, t = 0;
    if (std::sscanf(r.content_range.c_str(), "bytes %llu-%llu/%llu", &a, &b, &t) != 3) return out;
    first = a;
    out.total = t;
  } else if (r.status == 200) {
    // No satisfiable range: an empty file, or a read past the end.
    out.total = r.body.size();
  } else {
    return out;
  }
  out.ok = true;
  if (size == 0) return out;
  if (offset < first || offset - first >= r.body.size()) return out;  // nothing there: end of file
  out.bytes = r.body.substr(static_cast<size_t>(offset - first), static_cast<size_t>(size));
  return out;
}

}  // namespace

G_BEGIN_DECLS

#define ZT_TYPE_SCHEME_SRC (zt_scheme_src_get_type())
G_DECLARE_FINAL_TYPE(ZtSchemeSrc, zt_scheme_src, ZT, SCHEME_SRC, GstBaseSrc)

struct _ZtSchemeSrc {
  GstBaseSrc parent;
  gchar* uri;
  Target* target;
  guint64 size;
};

G_END_DECLS

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

static void zt_scheme_src_uri_handler_init(gpointer iface, gpointer data);

G_DEFINE_TYPE_WITH_CODE(ZtSchemeSrc, zt_scheme_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, zt_scheme_src_uri_handler_init))

enum { PROP_0, PROP_LOCATION };

static gboolean set_uri(ZtSchemeSrc* self, const gchar* uri, GError** error) {
  if (GST_STATE(self) >= GST_STATE_PAUSED) {
    g_set_error_literal(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "The address cannot change while playing.");
    return FALSE;
  }
  std::optional<Target> target = uri ? parse_target(uri) : Target{};
  if (!target) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "Not an address of the app: %s", uri);
    return FALSE;
  }
  g_free(self->uri);
  self->uri = g_strdup(uri);
  *self->target = std::move(*target);
  return TRUE;
}

static void zt_scheme_src_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  auto* self = ZT_SCHEME_SRC(object);
  if (id == PROP_LOCATION)
    set_uri(self, g_value_get_string(value), nullptr);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void zt_scheme_src_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  auto* self = ZT_SCHEME_SRC(object);
  if (id == PROP_LOCATION)
    g_value_set_string(value, self->uri);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void zt_scheme_src_finalize(GObject* object) {
  auto* self = ZT_SCHEME_SRC(object);
  g_free(self->uri);
  delete self->target;
  G_OBJECT_CLASS(zt_scheme_src_parent_class)->finalize(object);
}

static gboolean zt_scheme_src_start(GstBaseSrc* base) {
  auto* self = ZT_SCHEME_SRC(base);
  Answer a = request(*self->target, 0, 0);
  if (!a.ok) {
    GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("Not found"), ("%s", self->uri ? self->uri : ""));
    return FALSE;
  }
  self->size = a.total;
  return TRUE;
}

static gboolean zt_scheme_src_get_size(GstBaseSrc* base, guint64* size) {
  *size = ZT_SCHEME_SRC(base)->size;
  return TRUE;
}

static gboolean zt_scheme_src_is_seekable(GstBaseSrc*) { return TRUE; }

static GstFlowReturn zt_scheme_src_fill(GstBaseSrc* base, guint64 offset, guint length, GstBuffer* buf) {
  auto* self = ZT_SCHEME_SRC(base);
  if (offset >= self->size) return GST_FLOW_EOS;
  Answer a = request(*self->target, offset, length);
  if (!a.ok) {
    GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Could not read the file."), ("%s", self->uri ? self->uri : ""));
    return GST_FLOW_ERROR;
  }
  if (a.bytes.empty()) return GST_FLOW_EOS;
  GstMapInfo map;
  if (!gst_buffer_map(buf, &map, GST_MAP_WRITE)) return GST_FLOW_ERROR;
  std::memcpy(map.data, a.bytes.data(), a.bytes.size());
  gst_buffer_unmap(buf, &map);
  gst_buffer_set_size(buf, static_cast<gssize>(a.bytes.size()));
  GST_BUFFER_OFFSET(buf) = offset;
  GST_BUFFER_OFFSET_END(buf) = offset + a.bytes.size();
  return GST_FLOW_OK;
}

static void zt_scheme_src_init(ZtSchemeSrc* self) {
  self->uri = nullptr;
  self->target = new Target();
  self->size = 0;
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
}

static void zt_scheme_src_class_init(ZtSchemeSrcClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = zt_scheme_src_set_property;
  object_class->get_property = zt_scheme_src_get_property;
  object_class->finalize = zt_scheme_src_finalize;
  g_object_class_install_property(
      object_class, PROP_LOCATION,
      g_param_spec_string("location", "Location", "An address of the app's schemes", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "Zentrope scheme source", "Source/File",
                                        "Reads the Zentrope app's own addresses", "Zentrope");

  GstBaseSrcClass* base_class = GST_BASE_SRC_CLASS(klass);
  base_class->start = zt_scheme_src_start;
  base_class->get_size = zt_scheme_src_get_size;
  base_class->is_seekable = zt_scheme_src_is_seekable;
  base_class->fill = zt_scheme_src_fill;
}

static GstURIType uri_get_type(GType) { return GST_URI_SRC; }

static const gchar* const* uri_get_protocols(GType) {
  static const gchar* protocols[] = {"ztpreview", "ztasset", "ztapp", nullptr};
  return protocols;
}

static gchar* uri_get_uri(GstURIHandler* handler) { return g_strdup(ZT_SCHEME_SRC(handler)->uri); }

static gboolean uri_set_uri(GstURIHandler* handler, const gchar* uri, GError** error) {
  return set_uri(ZT_SCHEME_SRC(handler), uri, error);
}

static void zt_scheme_src_uri_handler_init(gpointer iface, gpointer) {
  auto* handler = static_cast<GstURIHandlerInterface*>(iface);
  handler->get_type = uri_get_type;
  handler->get_protocols = uri_get_protocols;
  handler->get_uri = uri_get_uri;
  handler->set_uri = uri_set_uri;
}

static gboolean plugin_init(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(zt_src_debug, "ztsrc", 0, "Zentrope scheme source");
  return gst_element_register(plugin, "ztsrc", GST_RANK_PRIMARY, ZT_TYPE_SCHEME_SRC);
}

#define PACKAGE "zentrope"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zentrope, "Zentrope media from the app's schemes", plugin_init, ZT_VERSION,
                  "Proprietary", "zentrope", "https://zentrope.app")
