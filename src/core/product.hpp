#pragma once
// The product's names and version, which every layer may show or send.
#include <string_view>

namespace zt {

inline constexpr std::string_view kProductName = "Zentrope";
// The release version, from the CMake project version.
inline constexpr std::string_view kAppVersion = ZT_VERSION;
inline constexpr std::string_view kAppDescription =
    "Describe a video, watch it get made, export an MP4. HyperFrames on your desktop.";
// The application identifier: the name of the data folder and of the single-instance bus name.
inline constexpr const char* kAppIdentifier = "app.zentrope.desktop";

}  // namespace zt
