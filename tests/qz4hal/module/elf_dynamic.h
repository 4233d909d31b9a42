#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace kdx::testing {

// What a 64-bit ELF shared object offers and needs from the dynamic linker's view.
struct ElfDynamic {
    std::vector<std::string> exports;  // defined global and weak symbols, sorted
    std::vector<std::string> needed;   // DT_NEEDED entries, in order
};

// Empty when the file is no 64-bit ELF object of this machine's byte order.
ElfDynamic readElfDynamic(const std::filesystem::path& file);

}  // namespace kdx::testing
