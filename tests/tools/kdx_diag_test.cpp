/*
 * Runs the diagnostics command in-process through runTool with fixed argument lists and checks its
 * exit code, standard output and error text. It also checks what the command leaves behind:
 * feature levels in the diagnostics configuration store, entries under the listeners registry key,
 * the installed emitter library and the log file.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "platform/files/virtual_path.h"
#include "support/diag_config.h"
#include "support/registry_key.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-diag/diag_command.h"
#include "tools/kdx-emitter/log_record.h"

namespace {

using kdx::testing::ToolRun;

// Passes the arguments to runTool with the tool's entry point; the returned ToolRun carries the
// exit code, out and err.
ToolRun RunKdxDiag(std::vector<std::string> args) {
    return kdx::testing::runTool(runKdxDiag, args);
}

class KdxDiag : public testing::Test {
  protected:
    kdx::testing::TempPrefix prefix_;
};

TEST_F(KdxDiag, SetsLevelsAndListsRegisteredAndConfiguredFeatures) {
    // The level text "error+information" is stored as 5, as the registration below reads it back.
    const ToolRun set = RunKdxDiag({"level", "KDX", "KDX LLD API", "error+information"});
    EXPECT_EQ(set.code, 0) << set.err;
    // Each test gets its own TempPrefix through the fixture, and the files the tool writes appear
    // under prefix_.driveC().
    EXPECT_EQ(set.out, "0 running sinks told\n");
    // --app picks another application name, which the listing shows as "Other\KDXHAL".
    EXPECT_EQ(RunKdxDiag({"level", "--app", "Other", "KDXHAL", "X", "2"}).code, 0);
    const auto config = CDiagConfigStore::Open(u"Brantomel");
    ASSERT_NE(config, nullptr);
    DWORD level = 99;
    // A dotted child feature that was never set reads back as 0, so the parent's level is not
    // passed down to it.
    ASSERT_EQ(config->RegisterFeature(u"KDX", u"KDX LLD API.Data", level), 0);
    EXPECT_EQ(level, 0u);
    ASSERT_EQ(config->RegisterFeature(u"KDX", u"KDX LLD API", level), 0);
    EXPECT_EQ(level, 5u);

    // Features are listed under application\group; "not set" marks a registered feature with no
    // level, "(not registered)" a configured one never registered.
    const ToolRun list = RunKdxDiag({"features"});
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out,
              "Brantomel\\KDX\n"
              "  KDX LLD API.Data: not set\n"
              "  KDX LLD API: 5\n"
              "Other\\KDXHAL\n"
              "  X: 2 (not registered)\n");
}

TEST_F(KdxDiag, RefusesBadUsage) {
    // Every case must exit with 2 and print usage text: no command, an unknown command, level 8, a
    // trailing "+", an unknown level word, a backslash in the group, a non-numeric -n and an extra
    // features argument.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"level", "KDX", "F", "8"},
        {"level", "KDX", "F", "error+"},
        {"level", "KDX", "F", "bogus"},
        {"level", "KD\\X", "F", "1"},
        {"tail", "-n", "x"},
        {"features", "x"},
    };
    for (const auto& args : cases) {
        const ToolRun run = RunKdxDiag(args);
        EXPECT_EQ(run.code, 2) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(run.err.starts_with("usage: kdx-diag"));
    }
}

TEST_F(KdxDiag, InstallsTheEmitterAndTellsOnlyLiveSinks) {
    // A listener entry whose sink is gone: the event's name left the namespace with its owner.
    ASSERT_EQ(CreateDiagConfig(), 0);
    {
        RegistryKey listeners;
        ASSERT_EQ(listeners.Create(plat::HKEY_LOCAL_MACHINE, kDiagListenersKey), 0);
        // The stale listener value must be gone after the install, and the install reports that no
        // sink was told.
        ASSERT_EQ(listeners.SetNone(u"Global\\QuvDiagConfigChanged_1_1"), 0);
    }
    const std::string from = std::filesystem::path(KDX_EMITTER).parent_path().string();
    const ToolRun install = RunKdxDiag({"emitter", "--install", "--from", from});
    EXPECT_EQ(install.code, 0) << install.err;
    EXPECT_EQ(install.out,
              "C:\\Program Files\\Common Files\\Brantomel\\kdx-emitter.dll\n0 running sinks told\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix_.driveC() /
                                                 "Program Files/Common Files/Brantomel/kdx-emitter.dll"));
    EXPECT_EQ(RunKdxDiag({"emitter"}).out, "C:\\Program Files\\Common Files\\Brantomel\\kdx-emitter.dll\n");
    RegistryKey listeners;
    ASSERT_EQ(listeners.Open(plat::HKEY_LOCAL_MACHINE, kDiagListenersKey, plat::KEY_READ), 0);
    std::vector<std::u16string> names;
    ASSERT_EQ(listeners.ValueNames(names), 0);
    EXPECT_TRUE(names.empty());

    // Naming a path directly replaces the location that the bare emitter command prints.
    EXPECT_EQ(RunKdxDiag({"emitter", "C:\\Elsewhere\\e.dll"}).code, 0);
    EXPECT_EQ(RunKdxDiag({"emitter"}).out, "C:\\Elsewhere\\e.dll\n");
}

TEST_F(KdxDiag, TailPrintsTheLastRecordsWhole) {
    const auto log = plat::nativePath(kdx::diag::kLogFile);
    std::filesystem::create_directories(log->parent_path());
    const std::string first = kdx::diag::FormatLogRecord(u"A", 1, 1, 1, u"T1", u"M.F", u"one");
    const std::string second = kdx::diag::FormatLogRecord(u"A", 4, 1, 1, u"T2", u"M.F", u"two\nlines");
    const std::string third = kdx::diag::FormatLogRecord(u"A", 2, 1, 1, u"T3", u"M.F", u"three");
    // The log ends with a fragment that has no record terminator. Tail with -n 2 must print the
    // second and third records whole, including the two-line second, and skip the fragment. Tail
    // with no count prints all three, and -n 0 prints nothing.
    std::ofstream(*log, std::ios::binary) << first << second << third << "T4\tunfinished";
    EXPECT_EQ(RunKdxDiag({"tail", "-n", "2"}).out, second + third);
    EXPECT_EQ(RunKdxDiag({"tail"}).out, first + second + third);
    EXPECT_EQ(RunKdxDiag({"tail", "-n", "0"}).out, "");
}

}  // namespace
