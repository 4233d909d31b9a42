#include "tools/kdx-install/install_inproc.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "platform/files/native_file.h"
#include "tools/kdx-regsvr/regsvr_command.h"

namespace {

constexpr char kModule[] = "KDXIP.dll";
constexpr char16_t kInstalled[] = u"C:\\Program Files\\Brantomel\\KDX\\KDXIP.dll";

}  // namespace

bool installInProcModule(const std::filesystem::path& from, std::ostream& out, std::ostream& err) {
    std::ifstream in(from / kModule, std::ios::binary);
    if (!in) {
        err << "kdx-install: cannot read " << (from / kModule).string() << "\n";
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The model folder exists: the driver's files went there first.
    if (const int error = plat::replaceFile(kInstalled, bytes)) {
        err << "kdx-install: cannot write " << plat::toUtf8(kInstalled) << " (errno " << error << ")\n";
        return false;
    }
    return runKdxRegsvr(std::vector<std::string>{plat::toUtf8(kInstalled)}, out, err) == 0;
}
