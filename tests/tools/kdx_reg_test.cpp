/*
 * Exercises the registry tool's set, dump and delete commands on a temporary prefix, its usage
 * errors, and its report on a damaged registry database. The first test writes one value of each
 * supported type, reads them all back in the dump's text format, and then deletes one value and
 * finally the whole tree.
 */
#include "tools/kdx-reg/reg_command.h"

#include <gtest/gtest.h>
#include <fstream>
#include <vector>
#include "platform/registry/registry.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"

namespace {

using kdx::testing::TempPrefix;

using kdx::testing::ToolRun;

ToolRun kdxReg(std::vector<std::string> args) {
    return kdx::testing::runTool(runKdxReg, args);
}

TEST(KdxReg, SetsDumpsAndDeletesEveryValueType) {
    TempPrefix prefix;
    const std::string key = "HKLM\\Software\\Brantomel\\KDX";
    // @ names the key's default value; the embedded quotes come back escaped in the dump.
    EXPECT_EQ(kdxReg({"set", key, "@", "REG_SZ", "Scanner \"KDX\""}).code, 0);
    EXPECT_EQ(kdxReg({"set", key, "DisableButtons", "REG_DWORD", "0x8000"}).code, 0);
    EXPECT_EQ(kdxReg({"set", key, "Blob", "REG_BINARY", "01,ff"}).code, 0);
    EXPECT_EQ(kdxReg({"set", key, "Dir", "REG_EXPAND_SZ", "%P%"}).code, 0);
    EXPECT_EQ(kdxReg({"set", key, "List", "REG_MULTI_SZ", "a", "b"}).code, 0);
    // set with only a key creates an empty subkey.
    EXPECT_EQ(kdxReg({"set", key + "\\SleepTime"}).code, 0);

    // The explicit --prefix and the long hive name with a trailing backslash both reach the same
    // key.
    const ToolRun dump =
        kdxReg({"--prefix", prefix.root().string(), "dump", "HKEY_LOCAL_MACHINE\\Software\\Brantomel\\"});
    EXPECT_EQ(dump.code, 0) << dump.err;
    // Expandable and multi-string values dump as hex of their UTF-16LE bytes. %P% becomes
    // 25,00,50,00,25,00 plus a two-byte NUL, and the list becomes a, NUL, b, NUL and a closing
    // NUL.
    EXPECT_EQ(dump.out,
              "[HKEY_LOCAL_MACHINE\\Software\\Brantomel]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Brantomel\\KDX]\n"
              "@=\"Scanner \\\"KDX\\\"\"\n"
              "\"DisableButtons\"=dword:00008000\n"
              "\"Blob\"=hex:01,ff\n"
              "\"Dir\"=hex(2):25,00,50,00,25,00,00,00\n"
              "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Brantomel\\KDX\\SleepTime]\n"
              "\n");

    EXPECT_EQ(kdxReg({"delete", key, "Blob"}).code, 0);
    // A second delete of the same value fails and reports the API call and its error code.
    EXPECT_EQ(kdxReg({"delete", key, "Blob"}).err, "kdx-reg: RegDeleteValueW failed with error 2\n");
    // A delete with no value name removes the key with its subkeys, so the later dump of KDX fails
    // with exit 1.
    EXPECT_EQ(kdxReg({"delete", "HKLM\\Software\\Brantomel"}).code, 0);
    EXPECT_EQ(kdxReg({"dump", key}).code, 1);
}

TEST(KdxReg, RefusesBadUsage) {
    TempPrefix prefix;
    // An unknown hive, a DWORD beyond 32 bits or negative, bad hex, the unsupported REG_QWORD,
    // deleting a bare hive and an unknown command each exit 2.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"dump", "HKXX\\Software"},
             {"set", "HKLM\\Software\\K", "V", "REG_DWORD", "0x100000000"},
             {"set", "HKLM\\Software\\K", "V", "REG_DWORD", "-1"},
             {"set", "HKLM\\Software\\K", "V", "REG_BINARY", "0g"},
             {"set", "HKLM\\Software\\K", "V", "REG_QWORD", "1"},
             {"delete", "HKLM"},
             {"frobnicate", "HKLM"},
         }) {
        EXPECT_EQ(kdxReg(args).code, 2) << testing::PrintToString(args);
    }
}

// A registry file that is no database: the failure says the registry is damaged and where it is.
TEST(KdxReg, SaysWhereTheRegistryIsDamaged) {
    TempPrefix prefix;
    // 8192 bytes of x at the database path are not a readable database.
    const std::filesystem::path file = plat::registryDatabasePath();
    std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
    const ToolRun dump = kdxReg({"dump", "HKLM\\Software"});
    EXPECT_EQ(dump.code, 1);
    // The message adds the database path to the failing call's error.
    EXPECT_EQ(dump.err, "kdx-reg: RegOpenKeyExW failed with error 1009 (the registry " + file.string() +
                            " is damaged)\n");
}

}  // namespace
