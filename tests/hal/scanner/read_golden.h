#pragma once
// What a Read left for its client, written out as text and compared with the text recorded from the read
// path before a change to its inner workings: every block's length and the 25 numbers of its descriptor,
// the blocks' session level, the record in the metadata buffer (its Operation document in full, its side
// kind, its background streams, a hash of the whole buffer) and the error lines. KDX_WRITE_GOLDEN=1 in
// the environment records the text instead of comparing it.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "platform/base/hresult.h"
#include "platform/base/utf.h"
#include "support/meta_buffer_record.h"

namespace kdx::testing {

inline constexpr const char* kDescriptorFieldNames[kDescriptorFieldCount] = {
    "Compression", "Pixels",       "Interleave",   "Alignment",     "LineOrder",
    "PixelOrder",  "PixelGender",  "BitOrder",     "BytesPerLine",  "Page",
    "Image",       "Side",         "LineOffset",   "NumberOfLines", "Left",
    "Top",         "Width",        "Length",       "ResolutionX",   "ResolutionY",
    "ErrorCode",   "SessionLevel", "BitsPerPixel", "LinesPerSide",  "SideOrder"};

// FNV-1a over the bytes: stable from build to build, unlike std::hash.
inline std::uint64_t Fnv1a(std::span<const plat::BYTE> bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const plat::BYTE b : bytes)
        hash = (hash ^ b) * 0x100000001B3ull;
    return hash;
}

// Every block of `blocks` in order, a line each (a run of blocks alike but for their place in one line),
// and the blocks' session level.
inline std::string DescribeBlocks(IRasterBlocks& blocks) {
    std::ostringstream out;
    plat::ComPtr<IRasterBlockDescriptor> descriptor;
    if (plat::FAILED(blocks.QueryInterface(IID_IRasterBlockDescriptor, descriptor.outVoid())))
        return "no descriptor\n";
    std::string last;
    int first = 0, index = 0;
    const auto flush = [&] {
        if (last.empty()) return;
        out << "block " << first;
        if (index - 1 > first) out << '-' << index - 1;
        out << last << '\n';
    };
    for (plat::HRESULT hr = blocks.FirstBlock(); hr == plat::S_OK; hr = blocks.NextBlock(), ++index) {
        std::ostringstream line;
        plat::LONGLONG length = -1;
        blocks.GetDataLength(&length);
        line << " length " << length;
        for (std::size_t f = 0; f < kDescriptorFieldCount; ++f) {
            plat::LONG value = -999;
            (descriptor.get()->*kDescriptorGetters[f])(&value);
            line << ' ' << kDescriptorFieldNames[f] << '=' << value;
        }
        if (line.str() == last) continue;
        flush();
        last = line.str();
        first = index;
    }
    flush();
    plat::ComPtr<IRasterBlocksSetup> setup;
    plat::LONG level = -999;
    if (plat::SUCCEEDED(blocks.QueryInterface(IID_IRasterBlocksSetup, setup.outVoid())))
        setup->GetSessionLevel(&level);
    out << "session level " << level << '\n';
    return out.str();
}

// A document a line for each of its Result elements, its own line ends and backslashes escaped first, so
// the lines say exactly what the document holds.
inline std::string DocumentLines(const std::string& xml) {
    std::string out;
    for (std::size_t at = 0; at < xml.size(); ++at) {
        const char c = xml[at];
        if (c == '\\' || c == '\n' || c == '\r') {
            out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : "\\r";
            continue;
        }
        if (at > 0 && xml.compare(at, 8, "<Result>") == 0) out += '\n';
        out += c;
    }
    return out + '\n';
}

// The record the call left in the metadata buffer's bytes `meta`.
inline std::string DescribeRecord(std::span<const plat::BYTE> meta) {
    std::ostringstream out;
    out << "metadata buffer " << meta.size() << " bytes, hash " << std::hex << Fnv1a(meta) << std::dec
        << '\n';
    const auto record = ReadMetaBufferRecord(meta);
    if (!record) return out.str() + "no record\n";
    out << "side kind " << record->sideKind << ", front stream " << record->front.size() << " bytes hash "
        << std::hex << Fnv1a(record->front) << std::dec << ", back stream " << record->back.size()
        << " bytes hash " << std::hex << Fnv1a(record->back) << std::dec << '\n'
        << DocumentLines(plat::toUtf8(record->xml));
    return out.str();
}

inline std::string DescribeLines(const std::vector<std::u16string>& lines) {
    std::string out;
    for (const std::u16string& line : lines)
        out += "error: " + plat::toUtf8(line) + '\n';
    return out;
}

// `text` against the recorded file `name` of the golden folder; the first differing line is reported.
inline void ExpectGolden(const std::string& name, const std::string& text) {
    const std::filesystem::path file = std::filesystem::path(KDX_READ_GOLDEN_DIR) / name;
    if (const char* write = std::getenv("KDX_WRITE_GOLDEN"); write && std::string(write) == "1") {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "no recorded text " << file;
    const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (recorded == text) return;
    std::istringstream a(recorded), b(text);
    std::string lineA, lineB;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB) break;
        if (!moreA || !moreB || lineA != lineB) {
            // From a little before the first character that differs.
            std::size_t column = 0;
            while (column < lineA.size() && column < lineB.size() && lineA[column] == lineB[column])
                ++column;
            const std::size_t from = column > 40 ? column - 40 : 0;
            ADD_FAILURE() << file << " differs at line " << line << " column " << column + 1
                          << "\nrecorded: " << (moreA ? lineA.substr(from, 160) : "<end>")
                          << "\nnow:      " << (moreB ? lineB.substr(from, 160) : "<end>");
            return;
        }
    }
    ADD_FAILURE() << file << " differs";
}

}  // namespace kdx::testing
