#pragma once
// What GL the window's display gives: the facts the compositing rule needs.
#include <gtk/gtk.h>

#include "desktop/desktop.hpp"

namespace zt::shell {

// Asks EGL on `display` (X11 or Wayland, as GDK opened it) for its driver and, unless that
// already names a software rasterizer, makes a throwaway GLES context for its vendor and
// renderer. Call it before WebKit uses the display's EGL: the probe terminates its EGL display,
// which is the one WebKit would get for the same connection.
GlFacts probe_display_gl(GdkDisplay* display);

}  // namespace zt::shell
