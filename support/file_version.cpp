/*
 * Reads a module's version text back out of its own ELF section: it parses the 64-bit ELF header
 * and the section header table with positional reads, and checks each region it reads against the
 * file size first. GetFileVersionString turns the path into a native file, opens it and hands the
 * descriptor to VersionSection. Every failure along the way ends in the placeholder text.
 * kFileVersion is placed in the section that VersionSection looks for, so a module built with this
 * file answers a query for its own path. OwnFileVersion converts that embedded text once.
 */
#include "support/file_version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>
#include "platform/base/unique_fd.h"
#include "platform/base/utf.h"
#include "platform/files/virtual_path.h"

namespace {

// The text returned for every failure: a bad path, a file that cannot be opened, a file that is
// not ELF, no section, or an empty section.
constexpr char16_t kNoVersion[] = u"X, X, X, X";
constexpr char kSectionName[] = ".kdx_version";
// A larger section counts as a failure; it is not cut down to this size.
constexpr std::size_t kMaxVersionLength = 256;

// The suite's version, in the section GetFileVersionString reads back.
[[gnu::used, gnu::section(".kdx_version")]] const char kFileVersion[] = KDX_FILE_VERSION;

// Reads exactly `size` bytes at `offset`, or fails.
bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
    // pread may return fewer bytes than asked, so the loop moves on by what arrived. For example,
    // asking for 64 bytes and getting 40 reads the last 24 at offset + 40. EINTR is retried, while
    // 0 (end of file) or any other error fails.
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Whether [offset, offset + size) lies inside a file of `fileSize` bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    // Written as a subtraction so that offset + size can never wrap. The offset is checked first
    // so fileSize - offset cannot underflow. Example: offset 100, size 50, fileSize 120 gives 50
    // <= 20, which is false.
    return offset <= fileSize && size <= fileSize - offset;
}

std::optional<std::string> VersionSection(int fd) {
    struct stat info {};
    // Only regular files are read, and their size bounds every later read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);

    Elf64_Ehdr header{};
    // The table is used without byte swapping, so its byte order must match the host's. The entry
    // size must equal Elf64_Shdr so the table can be read straight into an array. The string-table
    // index must name one of the entries.
    if (!ReadAt(fd, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB) ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
        header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    // The count comes from a 16-bit field, so this 64-bit product cannot overflow.
    const std::uint64_t tableSize = std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
    if (!Inside(header.e_shoff, tableSize, fileSize)) return std::nullopt;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!ReadAt(fd, header.e_shoff, sections.data(), tableSize)) return std::nullopt;

    // The section-name string table; each section's sh_name is an offset into it.
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (!Inside(names.sh_offset, names.sh_size, fileSize)) return std::nullopt;
    for (const Elf64_Shdr& section : sections) {
        char name[sizeof kSectionName] = {};
        // The read includes the terminator, so a name matches only if it ends exactly there;
        // ".kdx_version2" differs in that last byte. Names whose offset leaves too little room
        // before the table's end are skipped, not read.
        if (section.sh_name >= names.sh_size || names.sh_size - section.sh_name < sizeof kSectionName ||
            !ReadAt(fd, names.sh_offset + section.sh_name, name, sizeof name) ||
            std::memcmp(name, kSectionName, sizeof kSectionName) != 0)
            continue;
        // The first section with the right name decides the result. A wrong type, an empty or
        // oversized section, or a range outside the file fails here instead of searching further.
        if (section.sh_type != SHT_PROGBITS || section.sh_size == 0 || section.sh_size > kMaxVersionLength ||
            !Inside(section.sh_offset, section.sh_size, fileSize))
            return std::nullopt;
        std::string text(section.sh_size, '\0');
        if (!ReadAt(fd, section.sh_offset, text.data(), text.size())) return std::nullopt;
        // std::string keeps a terminator after size(), so strlen stops at most at the end of the
        // section. Zero padding after the text is dropped.
        text.resize(std::strlen(text.c_str()));  // the text ends at its terminator
        return text;
    }
    return std::nullopt;
}

}  // namespace

std::u16string GetFileVersionString(std::u16string_view path) {
    std::optional<std::filesystem::path> file;
    // A path starting with '/' is used as a native path directly; any other path is resolved
    // through plat::nativePath, which may give nothing.
    if (path.starts_with(u'/'))
        file = std::filesystem::path(plat::toUtf8(path));
    else
        file = plat::nativePath(path);
    if (!file) return kNoVersion;
    // O_NONBLOCK keeps the open from stalling on something like a FIFO, which the S_ISREG check
    // then rejects. UniqueFd closes the descriptor on every return.
    plat::UniqueFd fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return kNoVersion;
    const auto text = VersionSection(fd.get());
    // A section whose text is empty after trimming also yields the placeholder.
    return text && !text->empty() ? plat::toUtf16(*text) : std::u16string(kNoVersion);
}

std::u16string_view OwnFileVersion() {
    // A function-local static, so the conversion runs once and the returned view stays valid for
    // the program's lifetime.
    static const std::u16string version = plat::toUtf16(kFileVersion);
    return version;
}
