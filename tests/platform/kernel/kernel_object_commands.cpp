// The commands a child process runs on the named kernel objects and mappings of the prefix in KDX_PREFIX
// (kernel_object_commands.h); the test starts the child and reaps it.
#include "tests/platform/kernel/kernel_object_commands.h"

#include <dirent.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "platform/memory/file_mapping.h"
#include "tests/testing/child_process.h"

namespace {

using namespace plat;

int lastError() {
    return static_cast<int>(GetLastError());
}

bool signal(const std::u16string& name) {
    UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
    return ready && SetEvent(ready.get());
}

// Blocks until killed: the child holds what it opened for as long as the test wants.
[[noreturn]] void holdForever() {
    for (;;)
        Sleep(INFINITE);
}

int waitResult(DWORD result) {
    return result == WAIT_OBJECT_0 ? 0 : result == WAIT_TIMEOUT ? 1 : lastError();
}

// The descriptor of this process's mapping memory, found the way any code of the process could find it.
int memoryDescriptor() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.starts_with("/memfd:kdx-mapping"))
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

int run(int argc, char** argv) {
    if (argc < 3) return 100;
    const std::string_view command = argv[1];
    const std::u16string name = toUtf16(argv[2]);
    const auto arg = [&](int i) { return i < argc ? toUtf16(argv[i]) : std::u16string(); };

    if (command == "set") {  // set <event>
        UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()));
        if (!event) return lastError();
        return SetEvent(event.get()) ? 0 : lastError();
    }
    if (command == "try-set") {  // try-set <event>: opens for waiting only, then tries to set
        UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
        if (!event) return 200 + lastError();
        return SetEvent(event.get()) ? 0 : lastError();
    }
    if (command == "open-full") {  // open-full <event>
        UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()));
        return event ? 0 : lastError();
    }
    if (command == "wait" || command == "wait-semaphore") {  // wait <object> <ms>
        UniqueHandle object(command == "wait" ? OpenEventW(SYNCHRONIZE, FALSE, name.c_str())
                                              : OpenSemaphoreW(SYNCHRONIZE, FALSE, name.c_str()));
        if (!object) return 200 + lastError();
        return waitResult(WaitForSingleObject(object.get(), static_cast<DWORD>(std::atoi(argv[3]))));
    }
    if (command == "hold") {  // hold <event> <ready>: creates the event and holds it
        UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
        if (!event || !signal(arg(3))) return lastError();
        holdForever();
    }
    if (command ==
        "present") {  // present <event> <ready>: creates a set manual-reset event others may wait on
        const ObjectSecurity waitOnly = ObjectSecurity::othersMayWait();
        const SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &waitOnly, TRUE};
        UniqueHandle event(CreateEventW(&attributes, TRUE, TRUE, name.c_str()));
        if (!event || !signal(arg(3))) return lastError();
        holdForever();
    }
    if (command == "take" || command == "take-semaphore") {  // take <object> <ready>: takes it and holds it
        UniqueHandle object(command == "take" ? OpenEventW(SYNCHRONIZE, FALSE, name.c_str())
                                              : OpenSemaphoreW(SYNCHRONIZE, FALSE, name.c_str()));
        if (!object) return lastError();
        if (WaitForSingleObject(object.get(), INFINITE) != WAIT_OBJECT_0 || !signal(arg(3)))
            return lastError();
        holdForever();
    }
    if (command == "map-read") {  // map-read <mapping> <offset> <text>
        UniqueHandle mapping(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
        if (!mapping) return lastError();
        const std::string expected = argv[4];
        void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, static_cast<DWORD>(std::atoi(argv[3])),
                                   expected.size());
        if (!view) return lastError();
        const bool same = std::memcmp(view, expected.data(), expected.size()) == 0;
        UnmapViewOfFile(view);
        return same ? 0 : 1;
    }
    if (command == "map-create") {  // map-create <mapping> <text> <ready> <go>: then tries to shrink it
        const std::string text = argv[3];
        UniqueHandle mapping(
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1 << 20, name.c_str()));
        if (!mapping) return lastError();
        void* view = MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0);
        if (!view) return lastError();
        std::memcpy(view, text.data(), text.size());
        UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, arg(5).c_str()));
        if (!go || !signal(arg(4))) return lastError();
        if (WaitForSingleObject(go.get(), INFINITE) != WAIT_OBJECT_0) return lastError();
        const int fd = memoryDescriptor();
        if (fd < 0) return 101;
        const bool refused = ::ftruncate(fd, 0) != 0 && errno == EPERM;
        UnmapViewOfFile(view);
        return refused ? 0 : 102;
    }
    if (command == "as-user") {  // as-user <uid> <command> <arguments...>
        const uid_t uid = static_cast<uid_t>(std::atoi(argv[2]));
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) return 103;
        return run(argc - 2, argv + 2);
    }
    return 100;
}

// The arguments as a command line, argument 0 being the role, as the commands read them.
int runCommand(const std::vector<std::string>& args) {
    std::vector<std::string> line{kdx::testing::kKernelObjectCommands};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : line)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run(static_cast<int>(line.size()), argv.data());
}

const bool kRegistered = kdx::testing::registerChild(kdx::testing::kKernelObjectCommands, &runCommand);

}  // namespace
