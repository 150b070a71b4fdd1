// A GStreamer source for `ztpreview` addresses, loaded by the web process's media player.
//
// WebKitGTK hands <video>/<audio> addresses to GStreamer, and its own source element only
// takes http, https and blob: media from a custom URI scheme never plays. This element gives
// GStreamer the scheme. Every read is one request with a byte range, answered by the same
// preview handler that serves the scheme (same routes, same containment checks, same ranges),
// so a large video is never read whole and a composition cannot reach past its project.
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <cstring>
#include <string>
#include <string_view>

#include "lib/setup.hpp"
#include "services/preview_protocol.hpp"
#include "services/projects.hpp"

GST_DEBUG_CATEGORY_STATIC(zt_preview_src_debug);
#define GST_CAT_DEFAULT zt_preview_src_debug

namespace {

constexpr std::string_view kScheme = "ztpreview";

// The request path of a ztpreview address ("/assets/…"), as the scheme handler sees it:
// after the authority, without query or fragment. Empty when the address is not one of ours.
std::string request_path(std::string_view uri) {
  const std::string prefix = std::string(kScheme) + "://";
  if (uri.size() < prefix.size() || g_ascii_strncasecmp(uri.data(), prefix.c_str(), prefix.size()) != 0) return {};
  std::string_view rest = uri.substr(prefix.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return "/";
  rest = rest.substr(slash);
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

const zt::ProjectStore& project_store() {
  // The same folder the app's set-up resolves, from the same environment.
  static const zt::ProjectStore store(zt::data_root() / "projects");
  return store;
}

// Bytes [offset, offset + size) of the addressed file through the preview handler, or the
// file's size when `size` is 0. False when the handler refuses the request.
struct Answer {
  bool ok = false;
  uint64_t total = 0;
  std::string bytes;
};

Answer request(const std::string& path, uint64_t offset, uint64_t size) {
  Answer out;
  const uint64_t last = offset + (size == 0 ? 1 : size) - 1;
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"range", "bytes=" + std::to_string(offset) + "-" + std::to_string(last)}};
  zt::PreviewSources sources{
      .project_dir = [](const std::string& id) { return project_store().project_dir(id); },
      .host_page = std::nullopt,
  };
  zt::PreviewResponse r = zt::serve_preview(sources, path, headers);
  GST_INFO("%s %s -> %d %s", path.c_str(), headers[0].second.c_str(), r.status,
           r.header("content-range").value_or("").c_str());
  uint64_t first = 0;
  if (r.status == 206) {
    // "bytes first-last/total"
    const std::string range = r.header("content-range").value_or("");
    unsigned long long a = 0, b = 0, t = 0;
    if (std::sscanf(range.c_str(), "bytes %llu-%llu/%llu", &a, &b, &t) != 3) return out;
    first = a;
    out.total = t;
  } else if (r.status == 200) {
    // No satisfiable range: an empty file, or a read past the end.
    out.total = r.content_length();
  } else {
    return out;
  }
  out.ok = true;
  if (size == 0) return out;
  std::string body;
  if (r.file) {
    body.resize(r.file->length());
    size_t got = 0;
    while (got < body.size()) {
      auto n = r.file->read(body.data() + got, body.size() - got);
      if (!n || *n == 0) return Answer{};
      got += *n;
    }
  } else {
    body = std::move(r.body);
  }
  if (offset < first || offset - first >= body.size()) return out;  // nothing there: end of file
  out.bytes = body.substr(static_cast<size_t>(offset - first), static_cast<size_t>(size));
  return out;
}

}  // namespace

G_BEGIN_DECLS

#define ZT_TYPE_PREVIEW_SRC (zt_preview_src_get_type())
G_DECLARE_FINAL_TYPE(ZtPreviewSrc, zt_preview_src, ZT, PREVIEW_SRC, GstBaseSrc)

struct _ZtPreviewSrc {
  GstBaseSrc parent;
  gchar* uri;
  std::string* path;
  guint64 size;
};

G_END_DECLS

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

static void zt_preview_src_uri_handler_init(gpointer iface, gpointer data);

G_DEFINE_TYPE_WITH_CODE(ZtPreviewSrc, zt_preview_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, zt_preview_src_uri_handler_init))

enum { PROP_0, PROP_LOCATION };

static gboolean set_uri(ZtPreviewSrc* self, const gchar* uri, GError** error) {
  if (GST_STATE(self) >= GST_STATE_PAUSED) {
    g_set_error_literal(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "The address cannot change while playing.");
    return FALSE;
  }
  std::string path = uri ? request_path(uri) : std::string();
  if (uri && path.empty()) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "Not a ztpreview address: %s", uri);
    return FALSE;
  }
  g_free(self->uri);
  self->uri = g_strdup(uri);
  *self->path = std::move(path);
  return TRUE;
}

static void zt_preview_src_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  auto* self = ZT_PREVIEW_SRC(object);
  if (id == PROP_LOCATION)
    set_uri(self, g_value_get_string(value), nullptr);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void zt_preview_src_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  auto* self = ZT_PREVIEW_SRC(object);
  if (id == PROP_LOCATION)
    g_value_set_string(value, self->uri);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void zt_preview_src_finalize(GObject* object) {
  auto* self = ZT_PREVIEW_SRC(object);
  g_free(self->uri);
  delete self->path;
  G_OBJECT_CLASS(zt_preview_src_parent_class)->finalize(object);
}

static gboolean zt_preview_src_start(GstBaseSrc* base) {
  auto* self = ZT_PREVIEW_SRC(base);
  Answer a = request(*self->path, 0, 0);
  if (!a.ok) {
    GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("Not found"), ("%s", self->uri ? self->uri : ""));
    return FALSE;
  }
  self->size = a.total;
  return TRUE;
}

static gboolean zt_preview_src_get_size(GstBaseSrc* base, guint64* size) {
  *size = ZT_PREVIEW_SRC(base)->size;
  return TRUE;
}

static gboolean zt_preview_src_is_seekable(GstBaseSrc*) { return TRUE; }

static GstFlowReturn zt_preview_src_fill(GstBaseSrc* base, guint64 offset, guint length, GstBuffer* buf) {
  auto* self = ZT_PREVIEW_SRC(base);
  if (offset >= self->size) return GST_FLOW_EOS;
  Answer a = request(*self->path, offset, length);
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

static void zt_preview_src_init(ZtPreviewSrc* self) {
  self->uri = nullptr;
  self->path = new std::string();
  self->size = 0;
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
}

static void zt_preview_src_class_init(ZtPreviewSrcClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = zt_preview_src_set_property;
  object_class->get_property = zt_preview_src_get_property;
  object_class->finalize = zt_preview_src_finalize;
  g_object_class_install_property(
      object_class, PROP_LOCATION,
      g_param_spec_string("location", "Location", "The ztpreview address", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "Zentrope preview source", "Source/File",
                                        "Reads project files of the Zentrope preview", "Zentrope");

  GstBaseSrcClass* base_class = GST_BASE_SRC_CLASS(klass);
  base_class->start = zt_preview_src_start;
  base_class->get_size = zt_preview_src_get_size;
  base_class->is_seekable = zt_preview_src_is_seekable;
  base_class->fill = zt_preview_src_fill;
}

static GstURIType uri_get_type(GType) { return GST_URI_SRC; }

static const gchar* const* uri_get_protocols(GType) {
  static const gchar* protocols[] = {"ztpreview", nullptr};
  return protocols;
}

static gchar* uri_get_uri(GstURIHandler* handler) { return g_strdup(ZT_PREVIEW_SRC(handler)->uri); }

static gboolean uri_set_uri(GstURIHandler* handler, const gchar* uri, GError** error) {
  return set_uri(ZT_PREVIEW_SRC(handler), uri, error);
}

static void zt_preview_src_uri_handler_init(gpointer iface, gpointer) {
  auto* handler = static_cast<GstURIHandlerInterface*>(iface);
  handler->get_type = uri_get_type;
  handler->get_protocols = uri_get_protocols;
  handler->get_uri = uri_get_uri;
  handler->set_uri = uri_set_uri;
}

static gboolean plugin_init(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(zt_preview_src_debug, "ztpreviewsrc", 0, "Zentrope preview source");
  return gst_element_register(plugin, "ztpreviewsrc", GST_RANK_PRIMARY, ZT_TYPE_PREVIEW_SRC);
}

#define PACKAGE "zentrope"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ztpreview, "Zentrope preview media", plugin_init, ZT_VERSION,
                  "Proprietary", "zentrope", "https://zentrope.app")
