/*
 * Tests two helpers with tables of cases, tracing each case by its description or its index.
 * automaticStartOrder takes service records and lists the services with start value 2, together
 * with the recorded services they depend on, each after its dependencies. serviceProgram takes an
 * image path and returns the program path it names, or a Win32 error with an empty program.
 */
#include "platform/service/start_order.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/base/win32_error.h"
#include "tests/testing/temp_prefix.h"

namespace {

using plat::detail::automaticStartOrder;
using plat::detail::ServiceRecord;

// Builds a record with no dependencies unless some are given.
ServiceRecord record(std::u16string name, plat::DWORD start, std::vector<std::u16string> dependencies = {}) {
    ServiceRecord r;
    r.name = std::move(name);
    r.start = start;
    r.dependencies = std::move(dependencies);
    return r;
}

TEST(StartOrder, AutomaticServicesStartAfterTheRecordedServicesTheyDependOn) {
    struct Case {
        const char* what;
        std::vector<ServiceRecord> records;
        std::vector<std::u16string> order;
    };
    const Case kCases[] = {
        {"a dependency without a record counts as running", {record(u"Hal", 2, {u"RPCSS"})}, {u"Hal"}},
        {"demand and disabled services stay", {record(u"A", 3), record(u"B", 4), record(u"C", 2)}, {u"C"}},
        {"recorded dependencies come first, in their order, named in any case",
         {record(u"Hal", 2, {u"rpcss", u"Log"}), record(u"Log", 3), record(u"RPCSS", 2)},
         {u"RPCSS", u"Log", u"Hal"}},
        {"a chain is started from its end",
         {record(u"A", 2, {u"B"}), record(u"B", 2, {u"C"}), record(u"C", 2)},
         {u"C", u"B", u"A"}},
        {"a shared dependency starts once",
         {record(u"A", 2, {u"C"}), record(u"B", 2, {u"C"}), record(u"C", 3)},
         {u"C", u"A", u"B"}},
        {"a cycle and what depends on it are left out, the rest starts",
         {record(u"A", 2, {u"B"}), record(u"B", 2, {u"A"}), record(u"C", 2), record(u"D", 2, {u"A"})},
         {u"C"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The whole vector is compared, so a case fails on a wrong order as well as on a wrong set
        // of services.
        EXPECT_EQ(automaticStartOrder(c.records), c.order);
    }
}

TEST(StartOrder, AServiceProgramIsADrivePathOfThePrefix) {
    // Held for the whole loop: quoted paths lose their quotes and arguments, and unquoted drive
    // paths stay whole. Bare names, Unix paths, UNC paths and the empty string give
    // ERROR_FILE_NOT_FOUND.
    kdx::testing::TempPrefix prefix;
    struct Case {
        const char16_t* imagePath;
        plat::DWORD error;
        const char16_t* program;
    };
    const Case kCases[] = {
        {u"\"C:\\Program Files\\KDX\\KDXHJ_0001_0.exe\" -Service", 0,
         u"C:\\Program Files\\KDX\\KDXHJ_0001_0.exe"},
        {u"c:/svc/test.exe", 0, u"c:/svc/test.exe"},
        {u"svc.exe -Service", plat::ERROR_FILE_NOT_FOUND, u""},
        {u"/usr/bin/true", plat::ERROR_FILE_NOT_FOUND, u""},
        {u"\"\\\\server\\share\\svc.exe\"", plat::ERROR_FILE_NOT_FOUND, u""},
        {u"", plat::ERROR_FILE_NOT_FOUND, u""},
    };
    for (const Case& c : kCases) {
        // These cases carry no description, so the trace names each by its position in kCases.
        SCOPED_TRACE(testing::Message() << "case " << (&c - kCases));
        // Starts empty each time, so the check below shows what serviceProgram wrote into it.
        std::u16string program;
        EXPECT_EQ(plat::detail::serviceProgram(c.imagePath, program), c.error);
        EXPECT_EQ(program, c.program);
    }
}

}  // namespace
