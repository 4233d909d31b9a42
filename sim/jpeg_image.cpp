/*
 * Encodes a Picture into what the simulated KDX sends: bare entropy-coded data, or a complete file
 * with an Exif block. encodeJpeg makes gray samples if needed and picks a restart interval so each
 * strip of rows ends on a restart marker. It runs libjpeg through compress() and finds the scan
 * data with scanDataStart. It then drops the restart markers, recording each strip's end offset
 * and line count.
 */
#include "sim/jpeg_image.h"

#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include "sim/device_records.h"

namespace sim {
namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to encode().
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// The cast holds because base is ErrorManager's first member.
[[noreturn]] void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Luma sampling factors: 1x1 for gray, 2x2 for subsampling 1, 2x1 for subsampling 2, and 1x1 for
// any other value.
void samplingOf(const JpegSettings& s, int& h, int& v) {
    h = v = 1;
    if (!s.colour) return;
    if (s.subsampling == 1) h = v = 2;
    if (s.subsampling == 2) h = 2;
}

// Runs libjpeg; the compressed file in `out` (malloc'ed by libjpeg), or false. No C++ object with a
// destructor lives across the setjmp.
bool compress(const Picture& p, const JpegSettings& s, const std::vector<std::uint8_t>& gray,
              const std::vector<std::uint8_t>& exif, unsigned restartInterval, unsigned char** out,
              unsigned long* size) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    // A libjpeg error lands here. A partly filled output buffer may remain in *out, which
    // encodeJpeg frees either way.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = p.width;
    cinfo.image_height = p.height;
    cinfo.input_components = s.colour ? 3 : 1;
    cinfo.in_color_space = s.colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    // Custom tables give 64 entries per table, luma then chroma for colour. Scale 100 keeps them
    // as given.
    if (s.tables) {
        unsigned int table[64];
        for (int t = 0; t < (s.colour ? 2 : 1); ++t) {
            for (int i = 0; i < 64; ++i)
                table[i] = (*s.tables)[static_cast<std::size_t>(64 * t + i)];
            jpeg_add_quant_table(&cinfo, t, table, 100, TRUE);
        }
    } else {
        jpeg_set_quality(&cinfo, 75, TRUE);
    }
    int h, v;
    samplingOf(s, h, v);
    cinfo.comp_info[0].h_samp_factor = h;
    cinfo.comp_info[0].v_samp_factor = v;
    // One restart marker per strip, counted in MCUs; 0 means no markers and a single strip.
    cinfo.restart_interval = restartInterval;
    cinfo.write_JFIF_header = s.completeFile ? FALSE : TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = s.xDensity;
    cinfo.Y_density = s.yDensity;
    jpeg_start_compress(&cinfo, TRUE);
    if (s.completeFile)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    const std::size_t stride = std::size_t{p.width} * (s.colour ? 3 : 1);
    const std::uint8_t* base = s.colour ? p.rgb.data() : gray.data();
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(base + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// The offset of the entropy-coded data: behind the start-of-scan segment.
std::optional<std::size_t> scanDataStart(const std::vector<std::uint8_t>& f) {
    // Walks the marker segments after the 2-byte start-of-image. A segment's length counts its own
    // two length bytes but not the marker, hence at + 2 + length. The walk fails on a byte that is
    // not 0xFF, or when the file runs out.
    std::size_t at = 2;
    while (at + 4 <= f.size() && f[at] == 0xFF) {
        const std::size_t length = get16(f, at + 2);
        if (f[at + 1] == 0xDA) return at + 2 + length;
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

std::uint32_t mcuHeight(const JpegSettings& s) {
    return s.colour && s.subsampling == 1 ? 16 : 8;
}

// "Exif\0\0", then a big-endian TIFF header at 6 whose IFD sits at offset 8 and holds two ASCII
// entries, Make and Model. Their counts include the NUL, and their offsets are relative to the
// TIFF header, hence -6. The strings start at 44, each padded to a multiple of 4, so "ABC" takes 4
// bytes. The next-IFD offset at 40-43 stays zero.
std::vector<std::uint8_t> exifBlock(const std::string& make, const std::string& model) {
    const auto room = [](const std::string& t) { return (t.size() + 1 + 3) / 4 * 4; };
    std::vector<std::uint8_t> b(44 + room(make) + room(model), 0);
    const char head[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
    std::copy(std::begin(head), std::end(head), b.begin());
    put32(b, 10, 8);
    put16(b, 14, 2);
    const std::size_t makeAt = 44, modelAt = 44 + room(make);
    put16(b, 16, 0x010F);
    put16(b, 18, 2);
    put32(b, 20, static_cast<std::uint32_t>(make.size() + 1));
    put32(b, 24, static_cast<std::uint32_t>(makeAt - 6));
    put16(b, 28, 0x0110);
    put16(b, 30, 2);
    put32(b, 32, static_cast<std::uint32_t>(model.size() + 1));
    put32(b, 36, static_cast<std::uint32_t>(modelAt - 6));
    std::copy(make.begin(), make.end(), b.begin() + static_cast<std::ptrdiff_t>(makeAt));
    std::copy(model.begin(), model.end(), b.begin() + static_cast<std::ptrdiff_t>(modelAt));
    return b;
}

std::optional<JpegData> encodeJpeg(const Picture& p, const JpegSettings& s) {
    if (p.width == 0 || p.height == 0 || p.width > 65500 || p.height > 65500) return std::nullopt;
    std::vector<std::uint8_t> gray;
    if (!s.colour) {
        gray.resize(std::size_t{p.width} * p.height);
        for (std::size_t i = 0; i < gray.size(); ++i)
            gray[i] = luminance(p.rgb[3 * i], p.rgb[3 * i + 1], p.rgb[3 * i + 2]);
    }
    int h, v;
    samplingOf(s, h, v);
    // MCUs per row, rounded up: width 100 with h=2 gives 7.
    const std::uint32_t mcuRow =
        (p.width + 8 * static_cast<std::uint32_t>(h) - 1) / (8 * static_cast<std::uint32_t>(h));
    JpegData data;
    // Strips hold whole MCU rows. With stripLines 40 and MCU height 16, that is 2 rows, or 14
    // MCUs, and 32-line strips. Below one MCU height the count is 0, and the picture is refused.
    if (s.stripLines && s.stripLines < p.height) {
        data.mcusPerStrip = mcuRow * (s.stripLines / mcuHeight(s));
        if (data.mcusPerStrip == 0 || data.mcusPerStrip > 65535) return std::nullopt;
    }
    const std::vector<std::uint8_t> exif =
        s.completeFile ? exifBlock(s.make, s.model) : std::vector<std::uint8_t>{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = compress(p, s, gray, exif, data.mcusPerStrip, &out, &size);
    // Copied before the free; on failure the file is empty.
    std::vector<std::uint8_t> file(out, out + (ok ? size : 0));
    std::free(out);
    const std::optional<std::size_t> start = ok ? scanDataStart(file) : std::nullopt;
    if (!start || file.size() < *start + 2) return std::nullopt;

    // Drop the restart markers (each ends a strip) and, for the bare form, the header and end marker.
    const std::size_t end = file.size() - 2;  // the end-of-image marker
    if (s.completeFile) data.bytes.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(*start));
    for (std::size_t i = *start; i < end; ++i) {
        // Only RST0-RST7 end a strip; a stuffed 0xFF 0x00 is kept as data. Each marker records the
        // output length at that point.
        if (file[i] == 0xFF && i + 1 < end && file[i + 1] >= 0xD0 && file[i + 1] <= 0xD7) {
            data.stripEnds.push_back(data.bytes.size());
            ++i;
            continue;
        }
        data.bytes.push_back(file[i]);
    }
    if (s.completeFile) data.bytes.insert(data.bytes.end(), {0xFF, 0xD9});
    data.stripEnds.push_back(data.bytes.size());
    // Height 100 with 32-line strips gives 32, 32, 32, 4. This must match the number of strip
    // ends, which is the marker count plus one.
    const std::uint32_t perStrip = data.mcusPerStrip ? s.stripLines / mcuHeight(s) * mcuHeight(s) : p.height;
    for (std::uint32_t done = 0; done < p.height; done += perStrip)
        data.stripLines.push_back(std::min(perStrip, p.height - done));
    if (data.stripLines.size() != data.stripEnds.size()) return std::nullopt;
    return data;
}

}  // namespace sim
