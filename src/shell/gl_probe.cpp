/*
 * Finds out which GL driver, vendor and renderer a GDK display's EGL gives, recording the first
 * failure as text instead. probe_display_gl maps the GDK connection to an EGL platform and native
 * handle, checks the client extensions for a platform display, initializes it and, where Mesa can
 * name its driver, reads that name. Unless is_software_driver accepts that name, read_renderer
 * makes a throwaway GLES 2 context to read vendor and renderer, then puts back the thread's bound
 * API and current context. The EGL display is terminated before the facts are returned.
 */
#include "shell/gl_probe.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace zt::shell {
namespace {

// Matches whole space-separated tokens, so "EGL_KHR_platform" would not match
// "EGL_KHR_platform_x11"; a null list counts as empty. For "EGL_A EGL_B" and "EGL_B", the first
// token fails, the prefix "EGL_A " is dropped, and the last token, taken up to npos, matches.
bool has_extension(const char* list, std::string_view name) {
  std::string_view rest = list ? list : "";
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    if (rest.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

// Must run straight after the failing call, because eglGetError reports and clears the thread's
// last EGL error.
std::string egl_failure(const char* call) {
  const EGLint code = eglGetError();
  const char* name = code == EGL_NOT_INITIALIZED ? "EGL_NOT_INITIALIZED"
                     : code == EGL_BAD_DISPLAY   ? "EGL_BAD_DISPLAY"
                     : code == EGL_BAD_ALLOC     ? "EGL_BAD_ALLOC"
                     : code == EGL_BAD_MATCH     ? "EGL_BAD_MATCH"
                     : code == EGL_BAD_CONFIG    ? "EGL_BAD_CONFIG"
                     : code == EGL_BAD_PARAMETER ? "EGL_BAD_PARAMETER"
                     : code == EGL_BAD_ATTRIBUTE ? "EGL_BAD_ATTRIBUTE"
                                                 : nullptr;
  // snprintf cuts any longer text to 95 characters.
  char text[96];
  if (name) std::snprintf(text, sizeof text, "%s failed: %s", call, name);
  else std::snprintf(text, sizeof text, "%s failed: EGL error 0x%04x", call, static_cast<unsigned>(code));
  return text;
}

// Looked up through EGL rather than linked; answers empty when the entry point or the string is
// missing, and needs a current context.
std::string gl_string(GLenum name) {
  using GetString = const GLubyte* (*)(GLenum);
  auto get = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
  const GLubyte* text = get ? get(name) : nullptr;
  return text ? reinterpret_cast<const char*>(text) : "";
}

// The platform and native display EGL needs for the connection GDK opened.
struct NativeDisplay {
  EGLenum platform = 0;
  void* handle = nullptr;
  const char* khr = "";
  const char* ext = "";
};

// Nothing when GDK was built without the backend this display uses.
std::optional<NativeDisplay> native_display(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display))
    return NativeDisplay{EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), "EGL_KHR_platform_x11",
                         "EGL_EXT_platform_x11"};
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display))
    return NativeDisplay{EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(display),
                         "EGL_KHR_platform_wayland", "EGL_EXT_platform_wayland"};
#endif
  (void)display;
  return std::nullopt;
}

// The renderer of a throwaway GLES context; the calling thread's EGL state is left as found.
void read_renderer(EGLDisplay egl, GlFacts& facts) {
  const char* extensions = eglQueryString(egl, EGL_EXTENSIONS);
  // Restored on every return below, so the caller's bound API survives the probe.
  const EGLenum api = eglQueryAPI();
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    facts.failure = egl_failure("eglBindAPI");
    return;
  }
  EGLConfig config = EGL_NO_CONFIG_KHR;
  EGLSurface surface = EGL_NO_SURFACE;
  // With both extensions the context needs neither a configuration nor a surface; otherwise a 1×1
  // pbuffer gives it something to be current on.
  const bool surfaceless =
      has_extension(extensions, "EGL_KHR_no_config_context") && has_extension(extensions, "EGL_KHR_surfaceless_context");
  if (!surfaceless) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(egl, wanted, &config, 1, &count) || count < 1) {
      // A call that succeeds but matches nothing leaves no EGL error to name, hence the fixed
      // text.
      facts.failure = count < 1 ? "no GLES 2 configuration" : egl_failure("eglChooseConfig");
      eglBindAPI(api);
      return;
    }
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(egl, config, size);
    if (surface == EGL_NO_SURFACE) {
      facts.failure = egl_failure("eglCreatePbufferSurface");
      eglBindAPI(api);
      return;
    }
  }
  // Version 2 with the GLES API bound asks for a GLES 2 context.
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    facts.failure = egl_failure("eglCreateContext");
  } else {
    // Whatever this thread had current is saved so the probe can put it back afterwards.
    const EGLDisplay was_display = eglGetCurrentDisplay();
    const EGLContext was_context = eglGetCurrentContext();
    const EGLSurface was_draw = eglGetCurrentSurface(EGL_DRAW), was_read = eglGetCurrentSurface(EGL_READ);
    if (eglMakeCurrent(egl, surface, surface, context)) {
      facts.vendor = gl_string(GL_VENDOR);
      facts.renderer = gl_string(GL_RENDERER);
      // Without an earlier context the thread is left with none current.
      if (was_context != EGL_NO_CONTEXT) eglMakeCurrent(was_display, was_draw, was_read, was_context);
      else eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } else {
      facts.failure = egl_failure("eglMakeCurrent");
    }
    // Destroyed only once it is no longer current, or was never made current.
    eglDestroyContext(egl, context);
  }
  if (surface != EGL_NO_SURFACE) eglDestroySurface(egl, surface);
  eglBindAPI(api);
}

}  // namespace

GlFacts probe_display_gl(GdkDisplay* display) {
  GlFacts facts;
  const auto native = display ? native_display(display) : std::nullopt;
  if (!native) {
    // A null display and an unsupported backend both end here, the latter naming the GDK display's
    // type.
    facts.failure = std::string("no EGL platform for GDK's ") + (display ? G_OBJECT_TYPE_NAME(display) : "missing display");
    return facts;
  }
  // Null without EGL_EXT_client_extensions: an EGL too old to name a platform.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  using GetPlatformDisplay = EGLDisplay (*)(EGLenum, void*, const EGLint*);
  auto get_display = reinterpret_cast<GetPlatformDisplay>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // Needs the platform base extension, its entry point, and either the KHR or the EXT name of this
  // platform.
  if (!has_extension(client, "EGL_EXT_platform_base") || !get_display ||
      !(has_extension(client, native->khr) || has_extension(client, native->ext))) {
    facts.failure = std::string("EGL has no ") + native->ext;
    return facts;
  }
  const EGLDisplay egl = get_display(native->platform, native->handle, nullptr);
  if (egl == EGL_NO_DISPLAY) {
    facts.failure = egl_failure("eglGetPlatformDisplay");
    return facts;
  }
  if (!eglInitialize(egl, nullptr, nullptr)) {
    facts.failure = egl_failure("eglInitialize");
    return facts;
  }
  // Mesa names its driver without a context; a software one settles the question, and making a
  // context on llvmpipe (its shader compiler starting) costs several times the rest.
  if (has_extension(eglQueryString(egl, EGL_EXTENSIONS), "EGL_MESA_query_driver")) {
    using DriverName = const char* (*)(EGLDisplay);
    if (auto name = reinterpret_cast<DriverName>(eglGetProcAddress("eglGetDisplayDriverName")))
      if (const char* driver = name(egl)) facts.driver = driver;
  }
  // facts.driver stays empty when Mesa's driver query is absent, and is_software_driver alone
  // decides whether the context is made.
  if (!is_software_driver(facts.driver)) read_renderer(egl, facts);
  // Reached on every path that initialized the display.
  eglTerminate(egl);
  return facts;
}

}  // namespace zt::shell
