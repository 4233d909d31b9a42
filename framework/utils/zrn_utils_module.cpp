// ZRNUtils.dll's exports.
#include "framework/include/zrn_utils.h"
#include "framework/utils/help_file_copy.h"

extern "C" [[gnu::visibility("default")]] void ExtractHELP(const char16_t* src,
                                                           const char16_t* dst) noexcept {
    if (!src || !dst) return;
    try {
        zrnutils::CopyHelpFile(src, dst);
    } catch (...) {
        // Out of memory on the way: nothing was copied, and the caller is told nothing either way.
    }
}

// The export and the type its callers look it up as must agree.
[[maybe_unused]] constexpr framework::ExtractHELPProc kExtractHelpChecked = &ExtractHELP;
