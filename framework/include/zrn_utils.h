#pragma once
#include <string_view>

// ZRNUtils.dll, the framework's utilities: a plain library (no classes) in the maker's common-files folder,
// C:\Program Files\Common Files\Brantomel\, that callers load by that path and look up by export name.
namespace framework {

inline constexpr std::string_view kUtilsModule = "ZRNUtils.dll";

// ExtractHELP(src, dst): copies the help file `src` into the folder `dst`, both drive paths of the prefix
// ("C:\...") as 0-terminated wide strings. A path that is not a drive path, climbs above its drive's root
// or passes through a link, a source that is missing or not a regular file, or a missing destination
// folder: nothing is written. Nothing is reported either way. Any thread.
using ExtractHELPProc = void (*)(const char16_t* src, const char16_t* dst);
inline constexpr const char* kExtractHelpExport = "ExtractHELP";

}  // namespace framework
