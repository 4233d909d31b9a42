#include "tools/kdx-install/install_module.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "platform/files/native_file.h"
#include "tools/kdx-regsvr/regsvr_command.h"

bool installModelModule(const std::filesystem::path& from, std::string_view fileName, std::ostream& out,
                        std::ostream& err) {
    const std::filesystem::path source = from / fileName;
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        err << "kdx-install: cannot read " << source.string() << "\n";
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::u16string installed = u"C:\\Program Files\\Brantomel\\KDX\\" + plat::toUtf16(fileName);
    if (const int error = plat::replaceFile(installed, bytes)) {
        err << "kdx-install: cannot write " << plat::toUtf8(installed) << " (errno " << error << ")\n";
        return false;
    }
    return runKdxRegsvr(std::vector<std::string>{plat::toUtf8(installed)}, out, err) == 0;
}
