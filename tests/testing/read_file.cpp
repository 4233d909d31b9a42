#include "tests/testing/read_file.h"

#include <fstream>
#include <iterator>

namespace kdx::testing {

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kdx::testing
