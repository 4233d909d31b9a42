/*
 * Exercises the registry script registrar inside a TempPrefix scope. Each test registers a script
 * with a replacement table, reads keys back through the kdxReg dump command, then unregisters. The
 * shared script writes a ProgID key and a class key under a kept CLSID key. The tests check that
 * replacements are substituted and that a replaced key loses its old contents. They also check
 * that unregistering removes written keys but leaves kept ones and unrelated siblings, and that a
 * script which fails to parse writes nothing and reports the failing line.
 */
#include "platform/com/registrar.h"

#include <gtest/gtest.h>
#include "platform/base/utf.h"
#include "tests/platform/com/com_test_support.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::kdxReg;
using kdx::testing::TempPrefix;

// %%1 is an escaped percent sign, so it registers as "Test %1" instead of being read as a
// replacement. The keep mark leaves the CLSID key in place on unregister. The replace mark makes
// the class key drop whatever it held before it is written, as the Stale subkey in the first test
// shows.
constexpr char16_t kScript[] =
    uR"(# A class and its ProgID.
key "Kdx.Test" = "Test %%1" {
    key "CLSID" = "%CLSID%"
}
keep key "CLSID" {
    replace key "%CLSID%" = "Test object" {
        key "InprocServer32" = "%MODULE%" {
            value "ThreadingModel" = "Apartment"
            value "Flags" = dword 0x10
        }
    }
}
)";

// Each entry maps a name written between percent signs in the script to its text; a name not in
// the table fails the parse, as the %PATH% case shows.
const Replacement kTable[] = {{u"CLSID", u"{11111111-2222-3333-4444-555555555555}"},
                              {u"MODULE", u"C:\\Program Files\\Brantomel\\KDX\\KDXIP.dll"}};

// Returns the dump output for a key, or "missing" when the dump command exits with a nonzero code,
// which the tests read as the key not existing.
std::string dump(const std::string& key) {
    const auto run = kdxReg({"dump", key});
    return run.code == 0 ? run.out : "missing";
}

TEST(Registrar, RegistersWithReplacementsAndUnregistersAllButKeptKeys) {
    TempPrefix prefix;
    const std::string clsid = "HKLM\\Software\\Classes\\CLSID";
    // Seeds the class key with a Stale subkey that the replace mark must remove, and adds a second
    // class under CLSID that neither registering nor unregistering may touch.
    ASSERT_EQ(kdxReg({"set", clsid + "\\{11111111-2222-3333-4444-555555555555}\\Stale"}).code, 0);
    ASSERT_EQ(
        kdxReg({"set", clsid + "\\{99999999-2222-3333-4444-555555555555}", "@", "REG_SZ", "other"}).code, 0);

    // Starts non-empty so the next check proves that a successful registration clears the error
    // text.
    std::u16string error = u"untouched";
    ASSERT_EQ(registerScript(kScript, kTable, RegistrationScope::Machine, &error), S_OK);
    EXPECT_EQ(error, u"");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\Kdx.Test"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Kdx.Test]\n"
              "@=\"Test %1\"\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Kdx.Test\\CLSID]\n"
              "@=\"{11111111-2222-3333-4444-555555555555}\"\n\n");
    // The Stale subkey is gone, the second class is untouched, and dword 0x10 dumps as
    // dword:00000010.
    EXPECT_EQ(dump(clsid),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}]\n"
              "@=\"Test object\"\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}"
              "\\InprocServer32]\n"
              "@=\"C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\KDXIP.dll\"\n"
              "\"ThreadingModel\"=\"Apartment\"\n"
              "\"Flags\"=dword:00000010\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{99999999-2222-3333-4444-555555555555}]\n"
              "@=\"other\"\n\n");

    // Unregistering deletes the ProgID and the replaced class key but keeps the CLSID key itself,
    // because it is marked keep, together with the sibling class.
    ASSERT_EQ(unregisterScript(kScript, kTable, RegistrationScope::Machine), S_OK);
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\Kdx.Test"), "missing");
    EXPECT_EQ(dump(clsid),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{99999999-2222-3333-4444-555555555555}]\n"
              "@=\"other\"\n\n");
    EXPECT_EQ(unregisterScript(kScript, kTable, RegistrationScope::Machine), S_OK);  // nothing left to remove
}

TEST(Registrar, APerUserScriptWritesOnlyTheUsersClasses) {
    TempPrefix prefix;
    // The error pointer is left out here, so the argument is optional.
    ASSERT_EQ(registerScript(kScript, kTable, RegistrationScope::User), S_OK);
    EXPECT_EQ(dump("HKCU\\Software\\Classes\\Kdx.Test"),
              "[HKEY_CURRENT_USER\\Software\\Classes\\Kdx.Test]\n"
              "@=\"Test %1\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Classes\\Kdx.Test\\CLSID]\n"
              "@=\"{11111111-2222-3333-4444-555555555555}\"\n\n");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\Kdx.Test"), "missing");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\CLSID"), "missing");
    // The HKCR view shows the per-user class, so a per-user registration is visible through the
    // merged classes root.
    EXPECT_EQ(dump("HKCR\\Kdx.Test\\CLSID"),
              "[HKEY_CLASSES_ROOT\\Kdx.Test\\CLSID]\n@=\"{11111111-2222-3333-4444-555555555555}\"\n\n");
    ASSERT_EQ(unregisterScript(kScript, kTable, RegistrationScope::User), S_OK);
    EXPECT_EQ(dump("HKCU\\Software\\Classes\\Kdx.Test"), "missing");
    // The kept CLSID key stays behind, now empty.
    EXPECT_EQ(dump("HKCU\\Software\\Classes\\CLSID"), "[HKEY_CURRENT_USER\\Software\\Classes\\CLSID]\n\n");
}

TEST(Registrar, AScriptThatDoesNotParseWritesNothing) {
    struct Case {
        const char16_t* badLines;
        const char16_t* error;
    };
    const Case kCases[] = {
        {u"key \"%PATH%\"", u"line 2: unknown replacement %PATH%"},
        {u"key \"%CLSID\"", u"line 2: a replacement has no closing %"},
        {u"key \"A\" {", u"line 3: the key \"A\" is not closed"},
        {u"}", u"line 2: \"}\" closes no key"},
        {u"value \"V\" = \"x\"", u"line 2: a value outside a key"},
        {u"key \"A\" {\nvalue \"V\" = dword 0x100000000\n}", u"line 3: the dword is not a number of 32 bits"},
        {u"key \"A\" {\nvalue \"V\" = qword 1\n}", u"line 3: a quoted text or \"dword\" is expected"},
        {u"key \"A", u"line 2: the text has no closing quote"},
        {u"key A", u"line 2: a quoted text is expected"},
        {u"key \"\"", u"line 2: the key name is empty"},
        {u"keep value \"V\" = \"x\"", u"line 2: \"key\" is expected after the mark"},
        {u"key \"A\" = \"x\" extra", u"line 2: the line goes on after the key"},
        {u"delete \"A\"", u"line 2: unknown statement \"delete\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(toUtf8(c.badLines));
        TempPrefix prefix;
        const std::u16string script =
            std::u16string(u"key \"Kdx.Test\" = \"written first\"\n") + c.badLines + u"\n";
        std::u16string error;
        EXPECT_EQ(registerScript(script, kTable, RegistrationScope::Machine, &error), E_FAIL);
        EXPECT_EQ(error, c.error);
        // The valid first line is not written either, so the whole script is parsed before any key
        // is touched.
        EXPECT_EQ(dump("HKLM\\Software\\Classes\\Kdx.Test"), "missing");
        // Unregistering the same script fails the same way instead of removing anything.
        EXPECT_EQ(unregisterScript(script, kTable, RegistrationScope::Machine), E_FAIL);
    }
}

}  // namespace
