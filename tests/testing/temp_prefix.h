#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace kdx::testing {

// A fresh prefix for one test: made under the temporary folder, laid out as a new machine, published in
// KDX_PREFIX for this process (and the children it starts), and removed with everything in it afterwards.
class TempPrefix final {
  public:
    TempPrefix();
    TempPrefix(const TempPrefix&) = delete;
    TempPrefix& operator=(const TempPrefix&) = delete;
    ~TempPrefix();

    const std::filesystem::path& root() const { return root_; }
    // The native path of drive C.
    std::filesystem::path driveC() const { return root_ / "drive_c"; }

  private:
    std::filesystem::path root_;
    std::optional<std::string> previous_;
};

}  // namespace kdx::testing
