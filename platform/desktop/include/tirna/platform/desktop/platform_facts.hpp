#pragma once
// What this build is, for the problem report: fixed texts of the build, not read at run time.

#include <string_view>

namespace tirna::platform::desktop {

inline constexpr std::string_view kOperatingSystem = "linux";

inline constexpr std::string_view kArchitecture =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "x86";
#elif defined(__arm__)
    "arm";
#else
    "unknown";
#endif

}  // namespace tirna::platform::desktop
