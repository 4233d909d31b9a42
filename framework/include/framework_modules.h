#pragma once
#include <array>
#include <string_view>

// Where the framework's stand-in modules are installed in a prefix, and their file names (the build puts
// them beside the deliverables).
namespace framework {

inline constexpr std::u16string_view kModuleFolder =
    u"C:\\Program Files\\Common Files\\Brantomel\\Framework\\";
inline constexpr std::array<std::string_view, 2> kModules = {"ZRNMemBuffers.dll", "ZRNSessionAgent.dll"};

}  // namespace framework
