#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>
#include "tests/lld/core/jpeg_codec.h"
#include "tests/testing/read_file.h"

namespace kdx::testing {

// The rest of a client's answer names `count` sides as "S:WxL": each one's `<stem>-side-S.bin` in
// `folder` decodes as a JPEG of W x L. The test links the JPEG codec.
inline void ExpectSidesDecode(std::istream& rest, const std::filesystem::path& folder,
                              const std::string& stem, std::size_t count) {
    std::vector<std::string> sides;
    for (std::string side; rest >> side;)
        sides.push_back(side);
    EXPECT_EQ(sides.size(), count);
    for (const std::string& side : sides) {
        int number = -1, width = 0, length = 0;
        ASSERT_EQ(std::sscanf(side.c_str(), "%d:%dx%d", &number, &width, &length), 3) << side;
        const std::string jpeg = readFile(folder / (stem + "-side-" + std::to_string(number) + ".bin"));
        std::string problem;
        const auto decoded =
            DecodeJpeg({reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()}, &problem);
        ASSERT_TRUE(decoded) << problem;
        EXPECT_EQ(decoded->width, width) << side;
        EXPECT_EQ(decoded->height, length) << side;
    }
}

}  // namespace kdx::testing
