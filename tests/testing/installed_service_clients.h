#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "tests/testing/child_process.h"
#include "tests/testing/hal_read_client.h"
#include "tests/testing/installed_service.h"
#include "tests/testing/read_file.h"

namespace kdx::testing {

// The installed service with HAL read clients as child processes, each writing what it reads into one
// folder of the prefix; the clients end before the service and its manager do.
class InstalledServiceClientsFixture : public InstalledServiceFixture {
  protected:
    void SetUp() override {
        InstalledServiceFixture::SetUp();
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        clients_.clear();
        InstalledServiceFixture::TearDown();
    }
    ChildProcess& client(const std::string& name, const ScanChoice& choice, std::vector<std::string> steps) {
        clients_.push_back(std::make_unique<ChildProcess>(kHalReadClientRole,
                                                          halReadClientArgs(name, folder_, choice, steps)));
        return *clients_.back();
    }
    std::string file(const std::string& name) const { return readFile(folder_ / name); }

    std::filesystem::path folder_ = prefix_.root() / "client-blocks";
    std::vector<std::unique_ptr<ChildProcess>> clients_;
};

}  // namespace kdx::testing
