/*
 * Reads a module whole from the build output, writes it into the model folder by replacing any
 * earlier file, and registers it through kdx-regsvr. Registration runs only after the write
 * succeeds.
 */
#include "tools/kdx-install/install_module.h"

#include <fstream>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "platform/files/native_file.h"
#include "tools/kdx-regsvr/regsvr_command.h"

std::optional<std::string> readSourceFile(const std::filesystem::path& source, std::ostream& err) {
    std::error_code error;
    // The size is taken first so the whole file can be read in one call. When the size cannot be
    // taken, the buffer is empty and the error check below fails the read.
    const std::uintmax_t size = std::filesystem::file_size(source, error);
    std::ifstream in(source, std::ios::binary);
    std::string bytes(error ? 0 : size, '\0');
    // The read must fill the whole buffer, so a file shorter than its reported size fails as well.
    if (error || !in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        err << "kdx-install: cannot read " << source.string() << "\n";
        return std::nullopt;
    }
    return bytes;
}

bool installModelModule(const std::filesystem::path& from, std::string_view fileName, std::ostream& out,
                        std::ostream& err) {
    const std::optional<std::string> bytes = readSourceFile(from / fileName, err);
    if (!bytes) return false;
    const std::u16string installed = u"C:\\Program Files\\Brantomel\\KDX\\" + plat::toUtf16(fileName);
    if (const int error = plat::replaceFile(installed, *bytes)) {
        err << "kdx-install: cannot write " << plat::toUtf8(installed) << " (errno " << error << ")\n";
        return false;
    }
    // True only when kdx-regsvr returns 0 for the installed path.
    return runKdxRegsvr(std::vector<std::string>{plat::toUtf8(installed)}, out, err) == 0;
}
