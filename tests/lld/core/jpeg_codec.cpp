/*
 * Wraps libjpeg for the tests. TestPixels builds an interleaved 8-bit page. EncodeJpeg compresses
 * such a buffer in memory into a baseline JPEG with the caller's quantisation tables, luminance
 * sampling and APP1 block. DecodeJpeg turns JPEG bytes back into pixels and keeps the first APP1
 * payload. Both codec functions send libjpeg's fatal errors through OnError, which longjmps back
 * to a setjmp in that function so the codec object is destroyed and an empty result returned.
 * EntropyData walks the marker segments by hand, without libjpeg, to cut out the scan bytes.
 */
#include "tests/lld/core/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace kdx::testing {

// Row order, as the header states; an EncodeOptions luminance span can point straight at this
// array.
const std::uint8_t kStandardLuminance[64] = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
const std::uint8_t kStandardChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

namespace {

// pub must stay the first member: libjpeg keeps only a pointer to it, and OnError casts that
// pointer back to the whole manager. jump is set before any libjpeg call that can fail, and
// message receives the fatal error's text.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's exit-on-error. It formats the message into the manager and jumps back to the
// setjmp of the running EncodeJpeg or DecodeJpeg, so control never returns here.
void OnError(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Swallows warnings and trace messages so decoding a damaged stream prints nothing.
void Quiet(j_common_ptr, int) {}

}  // namespace

// Pixels are interleaved, row after row, with components innermost. Cells of 12x9 pixels whose
// column and row index sum to a multiple of 3 are flat: 40, 110 and 180 for components 0, 1 and 2.
// The rest carry a gradient masked to 8 bits; for example width 100, x 50, y 0, c 0 gives
// 50*255/100 = 127.
std::vector<std::uint8_t> TestPixels(int width, int height, int components) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                const bool block = ((x / 12) + (y / 9)) % 3 == 0;
                const int v = block ? 40 + 70 * c : (x * 255 / width + y * (c + 1) * 37 / height) & 0xFF;
                px[(static_cast<std::size_t>(y) * width + x) * components + c] = static_cast<std::uint8_t>(v);
            }
    return px;
}

std::vector<std::uint8_t> EncodeJpeg(std::span<const std::uint8_t> pixels, const EncodeOptions& o) {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // setjmp returns nonzero only when OnError jumps here; out may already hold the buffer libjpeg
    // allocated, so it is freed.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(o.width);
    cinfo.image_height = static_cast<JDIMENSION>(o.height);
    cinfo.input_components = o.components;
    cinfo.in_color_space = o.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    // Without the JFIF APP0, an APP1 written below follows SOI directly.
    cinfo.write_JFIF_header = FALSE;
    unsigned int lum[64], chrom[64];
    for (int i = 0; i < 64; ++i) {
        lum[i] = o.luminance[i];
        chrom[i] = o.chrominance[i];
    }
    // Scale 100 keeps the given values, and force_baseline limits them to 1..255.
    // jpeg_set_defaults assigns table 0 to luminance and table 1 to Cb and Cr.
    jpeg_add_quant_table(&cinfo, 0, lum, 100, TRUE);
    jpeg_add_quant_table(&cinfo, 1, chrom, 100, TRUE);
    // Set after jpeg_set_defaults, which would otherwise reset them. Gray keeps the default 1x1,
    // and Cb and Cr stay 1x1.
    if (o.components == 3) {
        cinfo.comp_info[0].h_samp_factor = o.lumaH;
        cinfo.comp_info[0].v_samp_factor = o.lumaV;
    }
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers only after jpeg_start_compress and before the first scanline.
    if (!o.app1.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, o.app1.data(), static_cast<unsigned>(o.app1.size()));
    const std::size_t stride = static_cast<std::size_t>(o.width) * o.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is non-const, but compression only reads the row; pixels must hold
        // width*height*components bytes.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> result(out, out + size);
    std::free(out);
    return result;
}

std::optional<Decoded> DecodeJpeg(std::span<const std::uint8_t> jpeg, std::string* error) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = Quiet;
    Decoded d;
    if (setjmp(err.jump)) {
        if (error) *error = err.message;
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // A limit of 0xFFFF keeps each APP1 payload whole; the markers are collected while
    // jpeg_read_header runs.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && d.app1.empty()) d.app1.assign(m->data, m->data + m->data_length);
    jpeg_start_decompress(&cinfo);
    d.width = static_cast<int>(cinfo.output_width);
    d.height = static_cast<int>(cinfo.output_height);
    d.components = cinfo.output_components;
    const std::size_t stride = static_cast<std::size_t>(d.width) * d.components;
    d.pixels.resize(stride * d.height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = d.pixels.data() + cinfo.output_scanline * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    d.warnings = err.pub.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    return d;
}

// Starts after the two-byte SOI. Each length counts its own two bytes but not the marker, so an
// APP0 with length 16 at offset 2 moves the position to 20. After SOS the position is past its
// header, and the final two EOI bytes are dropped. A byte other than 0xFF where a marker belongs
// ends the walk.
std::vector<std::uint8_t> EntropyData(std::span<const std::uint8_t> jpeg) {
    // Walk the marker segments up to SOS; the scan data runs to the final EOI.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        at += 2 + length;
        if (marker == 0xDA) break;
    }
    if (at > jpeg.size() - 2) return {};
    return {jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end() - 2};
}

}  // namespace kdx::testing
