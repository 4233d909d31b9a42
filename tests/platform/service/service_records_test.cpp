/*
 * Tests for service records without running any service. The records live in the emulated registry
 * under SYSTEM\CurrentControlSet\services, in a temporary prefix. They check the values
 * CreateServiceW writes, QueryServiceConfigW's two-call size rule, stopped status and refused
 * controls and starts when no daemon runs, the platform's error numbers for refused calls, and
 * deletion. A final test races opens against the removal of a record marked for deletion.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "platform/service/service_control.h"
#include "platform/service/service_record.h"
#include "platform/service/unique_service_handle.h"
#include "tests/testing/error_names.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::IsError;
using kdx::testing::TempPrefix;

// The program path is quoted because it contains a space, and -Service follows as an argument.
constexpr const char16_t* kCommand = u"\"C:\\Program Files\\KDX\\KDXHJ_0001_0.exe\" -Service";

using ScHandle = UniqueServiceHandle;

// By default a service starts automatically and depends on RPCSS. The literal's embedded zero plus
// the literal's own terminator make the double-terminated list "RPCSS\0\0".
SC_HANDLE createService(SC_HANDLE manager, const char16_t* name, DWORD start = SERVICE_AUTO_START,
                        const char16_t* dependencies = u"RPCSS\0") {
    return CreateServiceW(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                          SERVICE_ERROR_NORMAL, kCommand, nullptr, nullptr, dependencies, nullptr, nullptr);
}

std::u16string readValue(const char16_t* name, const char16_t* value, DWORD& type) {
    UniqueKey key;
    const std::u16string path = std::u16string(u"SYSTEM\\CurrentControlSet\\services\\") + name;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.out()) != 0) return u"<none>";
    char16_t buffer[512] = {};
    DWORD size = sizeof(buffer);
    if (RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != 0)
        return u"<none>";
    // A DWORD value comes back as two units; for example, 16 stored little-endian reads as 0x0010
    // followed by 0x0000.
    return std::u16string(buffer, size / 2);
}

TEST(ServiceRecords, CreateWritesTheRecordWithThePlatformsValueNames) {
    TempPrefix prefix;
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_NE(manager.get(), nullptr);
    ScHandle service(createService(manager.get(), u"ZRNHALKDX_0"));
    ASSERT_NE(service.get(), nullptr) << GetLastError();

    struct Case {
        const char16_t* value;
        DWORD type;
        std::u16string data;
    };
    // The display name equals the service name because createService passes the name twice.
    // ObjectName is LocalSystem when no account is given. No Group value is written for a null
    // group, so reading it fails and the type stays REG_NONE.
    const Case kCases[] = {
        {u"DisplayName", REG_SZ, std::u16string(u"ZRNHALKDX_0\0", 12)},
        {u"Type", REG_DWORD, std::u16string(u"\x0010\0", 2)},
        {u"Start", REG_DWORD, std::u16string(u"\x0002\0", 2)},
        {u"ErrorControl", REG_DWORD, std::u16string(u"\x0001\0", 2)},
        {u"ImagePath", REG_EXPAND_SZ, std::u16string(kCommand) + u'\0'},
        {u"DependOnService", REG_MULTI_SZ, std::u16string(u"RPCSS\0\0", 7)},
        {u"ObjectName", REG_SZ, std::u16string(u"LocalSystem\0", 12)},
        {u"Group", REG_NONE, u"<none>"},
    };
    for (const Case& c : kCases) {
        // The trace narrows each char16_t to char, which keeps the ASCII value names readable.
        SCOPED_TRACE(testing::Message()
                     << "value "
                     << std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value)));
        DWORD type = REG_NONE;
        EXPECT_EQ(readValue(u"ZRNHALKDX_0", c.value, type), c.data);
        EXPECT_EQ(type, c.type);
    }
}

TEST(ServiceRecords, ConfigurationFollowsTheTwoCallSizeRule) {
    TempPrefix prefix;
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ScHandle created(CreateServiceW(manager.get(), u"Scanner", u"The scanner", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    kCommand, u"Imaging", nullptr, u"RPCSS\0Other\0", u".\\someone",
                                    nullptr));
    ASSERT_NE(created.get(), nullptr) << GetLastError();
    // The name is opened in different letter case, so service names match without regard to case.
    ScHandle service(OpenServiceW(manager.get(), u"SCANNER", SERVICE_QUERY_CONFIG));
    ASSERT_NE(service.get(), nullptr);

    DWORD needed = 0;
    // A call with no buffer fails with ERROR_INSUFFICIENT_BUFFER but fills in the size needed.
    EXPECT_FALSE(QueryServiceConfigW(service.get(), nullptr, 0, &needed));
    EXPECT_THAT(GetLastError(), IsError(ERROR_INSUFFICIENT_BUFFER));
    // The expected size is the fixed structure followed by every string in char16_t units,
    // terminators included. The list of dependencies counts as 13 units because its double
    // terminator is included.
    const std::size_t strings = std::char_traits<char16_t>::length(kCommand) + 1 + 8 + 13 + 11 + 12;
    EXPECT_EQ(needed, sizeof(QUERY_SERVICE_CONFIGW) + strings * 2);

    // uint64_t storage keeps the structure aligned. One extra element covers needed not being a
    // multiple of 8.
    std::vector<std::uint64_t> storage(needed / 8 + 1);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(storage.data());
    DWORD again = 0;
    // A buffer one byte short still fails and reports the same size, so the check is exact.
    EXPECT_FALSE(QueryServiceConfigW(service.get(), config, needed - 1, &again));
    EXPECT_THAT(GetLastError(), IsError(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(again, needed);
    ASSERT_TRUE(QueryServiceConfigW(service.get(), config, needed, &again));

    EXPECT_EQ(config->dwServiceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(config->dwStartType, SERVICE_DEMAND_START);
    EXPECT_EQ(config->dwErrorControl, SERVICE_ERROR_NORMAL);
    EXPECT_EQ(std::u16string(config->lpBinaryPathName), kCommand);
    EXPECT_EQ(std::u16string(config->lpLoadOrderGroup), u"Imaging");
    // The dependencies are compared over 13 units so that the embedded zeros and the final zero
    // are checked too.
    EXPECT_EQ(std::u16string(config->lpDependencies, 13), std::u16string(u"RPCSS\0Other\0\0", 13));
    EXPECT_EQ(std::u16string(config->lpServiceStartName), u".\\someone");
    EXPECT_EQ(std::u16string(config->lpDisplayName), u"The scanner");
    // Every string lies inside the caller's buffer.
    const auto* end = reinterpret_cast<const char*>(config) + needed;
    // The display name is the last string: "The scanner" is 11 units plus a terminator, 12 in all,
    // and it ends exactly at needed bytes.
    EXPECT_EQ(reinterpret_cast<const char*>(config->lpDisplayName + 12), end);
}

TEST(ServiceRecords, WithoutAManagerDaemonNothingRuns) {
    TempPrefix prefix;
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ScHandle service(createService(manager.get(), u"Idle"));
    ASSERT_NE(service.get(), nullptr);

    SERVICE_STATUS_PROCESS process;
    // Filling with 0xCD shows that each field checked was written by the call and not left over.
    std::memset(&process, 0xCD, sizeof(process));
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&process),
                                     sizeof(process), &needed));
    // needed is set even on success, to the structure's size.
    EXPECT_EQ(needed, sizeof(SERVICE_STATUS_PROCESS));
    EXPECT_EQ(process.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(process.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(process.dwControlsAccepted, 0u);
    EXPECT_EQ(process.dwWin32ExitCode, 0u);
    EXPECT_EQ(process.dwProcessId, 0u);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service.get(), &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);

    // Stop, interrogate and two numbers of 128 and above all get ERROR_SERVICE_NOT_ACTIVE, so they
    // pass the check of control numbers before the state check refuses them.
    for (const DWORD control : {SERVICE_CONTROL_STOP, SERVICE_CONTROL_INTERROGATE, DWORD{128}, DWORD{255}}) {
        EXPECT_FALSE(ControlService(service.get(), control, &status)) << control;
        EXPECT_THAT(GetLastError(), IsError(ERROR_SERVICE_NOT_ACTIVE)) << control;
    }
    // Starting needs the daemon, so the call fails with RPC_S_SERVER_UNAVAILABLE, while records
    // and status remain readable without it.
    EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
    EXPECT_THAT(GetLastError(), IsError(RPC_S_SERVER_UNAVAILABLE));
}

TEST(ServiceRecords, RefusalsAnswerThePlatformsNumbers) {
    TempPrefix prefix;
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    // A manager handle with SC_MANAGER_CONNECT alone may open services but is refused creation.
    ScHandle reader(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ScHandle service(createService(manager.get(), u"Present"));
    ASSERT_NE(service.get(), nullptr);
    // This handle has SERVICE_QUERY_STATUS alone, so deleting, reading the configuration, starting
    // and stopping through it are refused with ERROR_ACCESS_DENIED.
    ScHandle statusOnly(OpenServiceW(manager.get(), u"Present", SERVICE_QUERY_STATUS));

    struct Case {
        const char* what;
        // Every case receives the four handles in the same order: manager, reader, service,
        // statusOnly. Each uses only the ones it needs.
        BOOL (*call)(SC_HANDLE, SC_HANDLE, SC_HANDLE, SC_HANDLE);
        DWORD error;
    };
    const Case kCases[] = {
        {"open missing",
         [](SC_HANDLE m, SC_HANDLE, SC_HANDLE, SC_HANDLE) {
             return BOOL{OpenServiceW(m, u"Missing", SERVICE_ALL_ACCESS) != nullptr};
         },
         ERROR_SERVICE_DOES_NOT_EXIST},
        {"create twice, other case",
         [](SC_HANDLE m, SC_HANDLE, SC_HANDLE, SC_HANDLE) {
             // "PRESENT" collides with "Present" because names are compared without regard to
             // case.
             return BOOL{createService(m, u"PRESENT") != nullptr};
         },
         ERROR_SERVICE_EXISTS},
        {"create without the right",
         [](SC_HANDLE, SC_HANDLE r, SC_HANDLE, SC_HANDLE) {
             return BOOL{createService(r, u"Other") != nullptr};
         },
         ERROR_ACCESS_DENIED},
        {"create without a command",
         [](SC_HANDLE m, SC_HANDLE, SC_HANDLE, SC_HANDLE) {
             return BOOL{CreateServiceW(m, u"NoCommand", nullptr, SERVICE_ALL_ACCESS,
                                        SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != nullptr};
         },
         ERROR_INVALID_PARAMETER},
        {"open through a service handle",
         [](SC_HANDLE, SC_HANDLE, SC_HANDLE s, SC_HANDLE) {
             // A service handle where a manager handle is expected gives ERROR_INVALID_HANDLE, and
             // so does a manager handle where a service handle is expected, in the status case
             // below.
             return BOOL{OpenServiceW(s, u"Present", SERVICE_ALL_ACCESS) != nullptr};
         },
         ERROR_INVALID_HANDLE},
        {"delete without the right",
         [](SC_HANDLE, SC_HANDLE, SC_HANDLE, SC_HANDLE q) { return DeleteService(q); }, ERROR_ACCESS_DENIED},
        {"config without the right",
         [](SC_HANDLE, SC_HANDLE, SC_HANDLE, SC_HANDLE q) {
             DWORD size = 0;
             return QueryServiceConfigW(q, nullptr, 0, &size);
         },
         ERROR_ACCESS_DENIED},
        {"start without the right",
         [](SC_HANDLE, SC_HANDLE, SC_HANDLE, SC_HANDLE q) { return StartServiceW(q, 0, nullptr); },
         ERROR_ACCESS_DENIED},
        {"status through the manager",
         [](SC_HANDLE m, SC_HANDLE, SC_HANDLE, SC_HANDLE) {
             SERVICE_STATUS st{};
             return QueryServiceStatus(m, &st);
         },
         ERROR_INVALID_HANDLE},
        {"control shutdown",
         [](SC_HANDLE, SC_HANDLE, SC_HANDLE s, SC_HANDLE) {
             SERVICE_STATUS st{};
             // ControlService refuses the shutdown control and the numbers 127 and 256 with
             // ERROR_INVALID_PARAMETER, while 128 and 255 in the previous test got past that
             // check.
             return ControlService(s, SERVICE_CONTROL_SHUTDOWN, &st);
         },
         ERROR_INVALID_PARAMETER},
        {"control 127",
         [](SC_HANDLE, SC_HANDLE, SC_HANDLE s, SC_HANDLE) {
             SERVICE_STATUS st{};
             return ControlService(s, 127, &st);
         },
         ERROR_INVALID_PARAMETER},
        {"control 256",
         [](SC_HANDLE, SC_HANDLE, SC_HANDLE s, SC_HANDLE) {
             SERVICE_STATUS st{};
             return ControlService(s, 256, &st);
         },
         ERROR_INVALID_PARAMETER},
        {"stop without the right",
         [](SC_HANDLE, SC_HANDLE, SC_HANDLE, SC_HANDLE q) {
             SERVICE_STATUS st{};
             return ControlService(q, SERVICE_CONTROL_STOP, &st);
         },
         ERROR_ACCESS_DENIED},
        {"status of another level",
         [](SC_HANDLE, SC_HANDLE, SC_HANDLE s, SC_HANDLE) {
             SERVICE_STATUS_PROCESS p{};
             DWORD size = 0;
             // Any level other than SC_STATUS_PROCESS_INFO is refused with
             // ERROR_INVALID_PARAMETER.
             return QueryServiceStatusEx(s, 1, reinterpret_cast<BYTE*>(&p), sizeof(p), &size);
         },
         ERROR_INVALID_PARAMETER},
        {"status in a short buffer",
         [](SC_HANDLE, SC_HANDLE, SC_HANDLE s, SC_HANDLE) {
             SERVICE_STATUS_PROCESS p{};
             DWORD size = 0;
             return QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&p),
                                         sizeof(p) - 1, &size);
         },
         ERROR_INSUFFICIENT_BUFFER},
        {"close an unknown handle",
         [](SC_HANDLE, SC_HANDLE, SC_HANDLE, SC_HANDLE) {
             // 0x1234 was never returned by an open or a create.
             return CloseServiceHandle(reinterpret_cast<SC_HANDLE>(0x1234));
         },
         ERROR_INVALID_HANDLE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Clearing the last error first means a case that fails without setting it shows up as a
        // mismatch.
        SetLastError(0);
        EXPECT_FALSE(c.call(manager.get(), reader.get(), service.get(), statusOnly.get()));
        EXPECT_THAT(GetLastError(), IsError(c.error));
    }
}

TEST(ServiceRecords, DeleteRemovesTheRecordAndLeavesHandlesToIt) {
    TempPrefix prefix;
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ScHandle service(createService(manager.get(), u"Gone"));
    ASSERT_NE(service.get(), nullptr);
    // The lowercase name gives a second handle to the same record.
    ScHandle other(OpenServiceW(manager.get(), u"gone", SERVICE_ALL_ACCESS));
    ASSERT_NE(other.get(), nullptr);

    // The service is not running, so deletion removes the registry key at once.
    ASSERT_TRUE(DeleteService(service.get()));
    UniqueKey key;
    EXPECT_THAT(
        static_cast<DWORD>(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\services\\Gone", 0,
                                         KEY_READ, key.out())),
        IsError(ERROR_FILE_NOT_FOUND));
    // Opening by name now fails, and a deletion through the other handle finds no record behind
    // it.
    EXPECT_EQ(OpenServiceW(manager.get(), u"Gone", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_THAT(GetLastError(), IsError(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_FALSE(DeleteService(other.get()));
    EXPECT_THAT(GetLastError(), IsError(ERROR_SERVICE_DOES_NOT_EXIST));

    // The name is free again, and a closed handle is no longer one.
    ScHandle again(createService(manager.get(), u"Gone", SERVICE_DEMAND_START, nullptr));
    EXPECT_NE(again.get(), nullptr);
    // release takes the handle from UniqueServiceHandle, so only the explicit calls below close
    // it; the second close fails with ERROR_INVALID_HANDLE.
    const SC_HANDLE closed = other.release();
    ASSERT_TRUE(CloseServiceHandle(closed));
    EXPECT_FALSE(CloseServiceHandle(closed));
    EXPECT_THAT(GetLastError(), IsError(ERROR_INVALID_HANDLE));
}

// The manager removes a record marked while its service ran once the process has ended, in the middle of
// whatever another process is reading of it: an open that races the removal must never find a live,
// unmarked service in a record already marked for deletion.
TEST(ServiceRecords, AnOpenRacingTheRemovalOfAMarkedRecordNeverFindsItLive) {
    TempPrefix prefix;
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    // Each of the 50 rounds uses its own name: i % 26 picks the first letter and i / 26 the
    // second. For example, i = 27 gives "MarkedBB".
    for (int i = 0; i < 50; ++i) {
        const std::u16string name = u"Marked" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                    std::u16string(1, static_cast<char16_t>(u'A' + i / 26));
        ScHandle created(createService(manager.get(), name.c_str()));
        ASSERT_NE(created.get(), nullptr) << GetLastError();
        // The record is marked directly, as if its service had been running when it was deleted.
        ASSERT_EQ(detail::markServiceForDeletion(name), 0u);
        std::atomic<bool> started{false};
        int liveOpens = 0;
        // The reader opens the service over and over and counts every open that succeeds. It stops
        // only on ERROR_SERVICE_DOES_NOT_EXIST; any other failure keeps it trying.
        std::thread reader([&] {
            for (;;) {
                ScHandle open(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
                started = true;
                if (open) ++liveOpens;
                if (!open && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return;
            }
        });
        // The removal waits until the reader has made at least one attempt, so the two really
        // overlap.
        while (!started)
            std::this_thread::yield();
        EXPECT_EQ(detail::deleteServiceRecord(name), 0u);
        reader.join();
        // A marked record may only fail to open, so any successful open counts against it.
        EXPECT_EQ(liveOpens, 0) << "round " << i;
    }
}

}  // namespace
