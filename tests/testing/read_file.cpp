/*
 * Reads and appends whole native files in binary mode, so bytes pass through without newline
 * translation.
 */
#include "tests/testing/read_file.h"

#include <fstream>
#include <iterator>

namespace kdx::testing {

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A stream that failed to open yields no characters, so the result is empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void appendToFile(const std::filesystem::path& file, const void* bytes, std::size_t size) {
    // Append mode creates a missing file and writes at its end.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

}  // namespace kdx::testing
