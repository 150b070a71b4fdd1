/*
 * Tests choose_compositing, which decides whether WebKit keeps its accelerated compositing. With
 * no user value it calls the probe once and reads its GL facts: only a hardware renderer gives
 * kGpu with an empty note. A software renderer, a failed EGL start or a context naming no renderer
 * gives kOff, with a note naming the cause. A user value of any kind gives kUser without probing.
 */
#include <gtest/gtest.h>

#include "desktop/desktop.hpp"

namespace zt {
namespace {

using Mode = CompositingChoice::Mode;

// What probes of real displays report, what the app makes of them, and what its log then names.
TEST(Compositing, OnlyAGpuKeepsWebKitsCompositing) {
  // GlFacts is filled positionally: the first string holds a probe error, empty when a context was
  // made, the second a driver name, and the last the renderer string.
  struct Case { const char* name; GlFacts gl; Mode mode; const char* logged; };
  // Mentioning LLVM does not decide the case. A renderer that is itself software, directly or
  // wrapped by a translation or virtual layer, gives kOff, while a hardware renderer whose string
  // merely mentions LLVM gives kGpu.
  const Case cases[] = {
      {"Xvfb: Mesa's llvmpipe", {"", "swrast", "Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)"}, Mode::kOff,
       "software rasterizer (llvmpipe (LLVM 15.0.6, 256 bits))"},
      {"probe stopped at Mesa's driver name", {"", "swrast", "", ""}, Mode::kOff, "(Mesa's swrast driver)"},
      {"a DRM device with no GPU driver", {"", "kms_swrast", "", ""}, Mode::kOff, "(Mesa's kms_swrast driver)"},
      {"softpipe (GALLIUM_DRIVER)", {"", "", "Mesa", "softpipe"}, Mode::kOff, "(softpipe)"},
      {"classic swrast", {"", "", "Mesa Project", "Software Rasterizer"}, Mode::kOff, "(Software Rasterizer)"},
      {"zink on lavapipe", {"", "zink", "Mesa", "zink (llvmpipe (LLVM 15.0.6, 256 bits))"}, Mode::kOff, "zink ("},
      {"virgl over a host's llvmpipe", {"", "virtio_gpu", "Mesa", "virgl (LLVMPIPE (LLVM 15.0.6, 256 bits))"},
       Mode::kOff, "virgl ("},
      {"WSL without a GPU", {"", "d3d12", "Microsoft Corporation", "D3D12 (Microsoft Basic Render Driver)"},
       Mode::kOff, "Basic Render Driver"},
      {"SwiftShader", {"", "", "Google Inc.", "Google SwiftShader"}, Mode::kOff, "(Google SwiftShader)"},
      {"EGL did not initialise", {"eglInitialize failed: EGL_NOT_INITIALIZED", "", "", ""}, Mode::kOff,
       "no usable GL on this display (eglInitialize failed: EGL_NOT_INITIALIZED)"},
      {"a context that names no renderer", {"", "iris", "", ""}, Mode::kOff, "names no renderer"},
      {"Intel", {"", "iris", "Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"}, Mode::kGpu, ""},
      {"AMD names LLVM, not llvmpipe",
       {"", "radeonsi", "AMD", "AMD Radeon RX 6600 (navy_flounder, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)"},
       Mode::kGpu, ""},
      {"NVIDIA's own EGL names no driver", {"", "", "NVIDIA Corporation", "NVIDIA GeForce RTX 3060/PCIe/SSE2"},
       Mode::kGpu, ""},
      {"virgl over a host GPU", {"", "virtio_gpu", "Mesa", "virgl (AMD Radeon RX 6600 (navy_flounder, ...))"},
       Mode::kGpu, ""},
      {"WSL with a GPU", {"", "d3d12", "Microsoft Corporation", "D3D12 (NVIDIA GeForce RTX 3060)"}, Mode::kGpu, ""},
      {"VMware's 3D", {"", "vmwgfx", "VMware, Inc.", "SVGA3D; build: RELEASE; LLVM;"}, Mode::kGpu, ""},
  };
  for (const auto& c : cases) {
    int probes = 0;
    // The probe is passed as a callable so its calls can be counted; with std::nullopt as the
    // user's setting it must run exactly once.
    const CompositingChoice choice = choose_compositing(std::nullopt, [&] { ++probes; return c.gl; });
    EXPECT_EQ(choice.mode, c.mode) << c.name;
    EXPECT_EQ(probes, 1) << c.name;
    if (c.mode == Mode::kOff) {
      // Only a substring of the note is checked, so the wording around the cause may change, but
      // every kOff note must say how to keep compositing.
      EXPECT_NE(choice.note.find(c.logged), std::string::npos) << c.name << ": " << choice.note;
      EXPECT_NE(choice.note.find("WEBKIT_DISABLE_COMPOSITING_MODE=0 keeps it"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(choice.note, "") << c.name;
    }
  }
}

// WebKit reads the variable itself ("0" composites, anything else does not, even ""): when the
// user has set it the app neither probes nor sets a policy of its own.
TEST(Compositing, TheUsersSettingDecidesWithoutAProbe) {
  // An empty string is a setting too: std::optional keeps it apart from an unset variable, and it
  // still skips the probe.
  for (const char* value : {"1", "0", "", "false"}) {
    int probes = 0;
    const CompositingChoice choice = choose_compositing(std::string(value), [&] {
      ++probes;
      return GlFacts{"", "swrast", "Mesa", "llvmpipe"};
    });
    EXPECT_EQ(choice.mode, Mode::kUser) << '"' << value << '"';
    EXPECT_EQ(probes, 0) << '"' << value << '"';
    EXPECT_EQ(choice.note, "");
  }
}

}  // namespace
}  // namespace zt
