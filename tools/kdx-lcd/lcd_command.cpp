/*
 * Two subcommands write LCD pictures to a PNG file. "render" draws a text into one LCD frame, and
 * "frames" decodes a file of raw LCD frames into one picture per frame. Both return 2 with the
 * usage text for bad arguments, 1 when a frame cannot be drawn or read or the PNG cannot be
 * written, and 0 otherwise.
 */
#include "tools/kdx-lcd/lcd_command.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include "hal/scanner/lcd_frame_bitmap.h"
#include "hal/scanner/render_lcd.h"
#include "platform/base/utf.h"
#include "platform/graphics/png_file.h"

namespace {

// The scale passed to writePng for every picture written.
constexpr int kScale = 4;

constexpr const char* kUsage =
    "usage: kdx-lcd render [--language INDEX] [--scroll N] TEXT OUT.png\n"
    "       kdx-lcd frames IN OUT.png\n";

// The whole text must parse as a decimal int, so "", "12x" and " 3" give nothing, as does a value
// out of int's range.
std::optional<int> number(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int usage(std::ostream& err) {
    err << kUsage;
    return 2;
}

int writePicture(const std::string& file, std::span<const plat::MonoBitmap> pictures, std::ostream& err) {
    if (const int error = plat::writePng(file, pictures, kScale)) {
        err << "kdx-lcd: cannot write " << file << ": " << std::strerror(error) << "\n";
        return 1;
    }
    return 0;
}

int render(std::span<const std::string> args, std::ostream& err) {
    // Options may appear anywhere among the arguments. An option given as the last argument has no
    // value and is kept as a positional one. The defaults are language 2 and scroll 0.
    int language = 2;
    plat::LONG scroll = 0;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--language" || args[i] == "--scroll") && i + 1 < args.size()) {
            // `scroll` receives the int through the same assignment as `language`.
            const auto value = number(args[i + 1]);
            if (!value) return usage(err);
            (args[i] == "--language" ? language : scroll) = *value;
            ++i;
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 2) return usage(err);
    const std::u16string text = plat::toUtf16(rest[0]);
    CRenderLCD renderer(kLcdFrameWidth, kLcdFrameHeight, language);
    plat::LONG widest = 0;
    renderer.RenderText(text, true, widest, scroll);
    renderer.RenderText(text, false, widest, scroll);
    std::vector<plat::BYTE> frame(kLcdFrameSize);
    // Either drawing the frame or decoding it back into a picture may fail, and both end with exit
    // code 1.
    const auto picture =
        renderer.GetBitmapFile(frame, kLcdFramePixelSize, 1, false) ? ReadLcdFrame(frame) : std::nullopt;
    if (!picture) {
        err << "kdx-lcd: the frame could not be drawn\n";
        return 1;
    }
    return writePicture(rest[1], std::span(&*picture, 1), err);
}

// The file's bytes, when it is a regular file of whole frames (its size checked before anything is read:
// a device or a pipe may never end).
std::optional<std::vector<plat::BYTE>> readFrameFile(const std::string& name, std::ostream& err) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    // A status error other than not_found leaves a type that is not regular, so it is reported as
    // not a regular file.
    if (status.type() == std::filesystem::file_type::not_found) {
        err << "kdx-lcd: cannot read " << name << "\n";
        return std::nullopt;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        err << "kdx-lcd: " << name << " is not a regular file\n";
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(name, error);
    // An empty file or a partial frame is refused before anything is read; for example, two and a
    // half frames' worth of bytes. When the size cannot be taken, 0 is printed.
    if (error || size == 0 || size % kLcdFrameSize != 0) {
        err << "kdx-lcd: " << name << ": " << (error ? 0 : size) << " bytes is not a whole number of "
            << kLcdFrameSize << "-byte LCD frames\n";
        return std::nullopt;
    }
    std::vector<plat::BYTE> bytes(size);
    std::ifstream in(name, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        err << "kdx-lcd: cannot read " << name << "\n";
        return std::nullopt;
    }
    return bytes;
}

int frames(std::span<const std::string> args, std::ostream& err) {
    if (args.size() != 2) return usage(err);
    const std::optional<std::vector<plat::BYTE>> read = readFrameFile(args[0], err);
    if (!read) return 1;
    const std::vector<plat::BYTE>& bytes = *read;
    std::vector<plat::MonoBitmap> pictures;
    // Frames are decoded in file order. The first that fails to decode ends the run with its
    // 1-based number, and no PNG is written.
    for (std::size_t at = 0; at < bytes.size(); at += kLcdFrameSize) {
        auto picture = ReadLcdFrame(std::span(bytes).subspan(at, kLcdFrameSize));
        if (!picture) {
            err << "kdx-lcd: " << args[0] << ": frame " << at / kLcdFrameSize + 1
                << " is not a 128 x 64 one-bit LCD frame\n";
            return 1;
        }
        pictures.push_back(std::move(*picture));
    }
    return writePicture(args[1], pictures, err);
}

}  // namespace

int runKdxLcd(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    (void)out;
    // An empty argument list or an unknown subcommand gives the usage text and 2; `out` is not
    // used.
    if (args.empty()) return usage(err);
    if (args[0] == "render") return render(args.subspan(1), err);
    if (args[0] == "frames") return frames(args.subspan(1), err);
    return usage(err);
}
