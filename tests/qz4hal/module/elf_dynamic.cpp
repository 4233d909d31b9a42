/*
 * Reads a whole file and extracts, from a 64-bit ELF image, its defined global and weak dynamic
 * symbols and its DT_NEEDED library names. It walks the section headers and, for each SHT_DYNSYM
 * or SHT_DYNAMIC section, reads the entries and resolves their names through the string section
 * given by `sh_link`. Every read is bounds checked. A bad header or section table yields an empty
 * result, while a truncated section only ends that section's scan.
 */
#include "tests/qz4hal/module/elf_dynamic.h"

#include <elf.h>
#include <algorithm>
#include <cstring>
#include "tests/testing/read_file.h"

namespace kdx::testing {
namespace {

template <class T>
bool readAt(const std::string& bytes, std::size_t offset, T& out) {
    // Written as a subtraction so that offset + sizeof(T) cannot wrap around.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

std::string stringAt(const std::string& bytes, const Elf64_Shdr& table, std::size_t index) {
    // An index outside the string section or the file gives an empty name. A name without a
    // terminator runs to the end of the file.
    if (index >= table.sh_size || table.sh_offset + index >= bytes.size()) return {};
    const std::size_t start = table.sh_offset + index;
    const std::size_t end = bytes.find('\0', start);
    return bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

ElfDynamic readElfDynamic(const std::filesystem::path& file) {
    const std::string bytes = readFile(file);
    Elf64_Ehdr header{};
    if (!readAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!readAt(bytes, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i])) return {};
    ElfDynamic result;
    for (const Elf64_Shdr& section : sections) {
        // A section whose link is out of range is skipped, whatever its type.
        if (section.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (section.sh_type == SHT_DYNSYM) {
            // Starts at the second entry, skipping the null symbol at index 0.
            for (std::size_t at = sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= section.sh_size;
                 at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol{};
                if (!readAt(bytes, section.sh_offset + at, symbol)) break;
                const unsigned bind = ELF64_ST_BIND(symbol.st_info);
                // Undefined symbols are imports and local bindings are private, so neither counts
                // as an export.
                if (symbol.st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
                    result.exports.push_back(stringAt(bytes, strings, symbol.st_name));
            }
        } else if (section.sh_type == SHT_DYNAMIC) {
            for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size; at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn entry{};
                // DT_NULL ends the dynamic array, even if the section holds more entries.
                if (!readAt(bytes, section.sh_offset + at, entry) || entry.d_tag == DT_NULL) break;
                if (entry.d_tag == DT_NEEDED)
                    result.needed.push_back(stringAt(bytes, strings, entry.d_un.d_val));
            }
        }
    }
    // Sorted so that comparisons do not depend on symbol table order; `needed` keeps file order.
    std::sort(result.exports.begin(), result.exports.end());
    return result;
}

}  // namespace kdx::testing
