#pragma once
#include <array>
#include <string_view>
#include "framework/include/zrn_utils.h"

// Where the framework's stand-in modules are installed in a prefix, and their file names (the build puts
// them beside the deliverables).
namespace framework {

inline constexpr std::u16string_view kModuleFolder =
    u"C:\\Program Files\\Common Files\\Brantomel\\Framework\\";
inline constexpr std::array<std::string_view, 2> kModules = {"ZRNMemBuffers.dll", "ZRNSessionAgent.dll"};

// The framework's plain libraries: they serve no class, so there is nothing to register; their callers load
// them by their path in the maker's common-files folder.
inline constexpr std::u16string_view kLibraryFolder = u"C:\\Program Files\\Common Files\\Brantomel\\";
inline constexpr std::array<std::string_view, 1> kLibraries = {kUtilsModule};

}  // namespace framework
