// The engine's search for its scanner among the installed imaging devices, the list of friendly names
// with the profile copies of further instances, and the network name.

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "tests/qz4hal/engine_fixture.h"

namespace {

using kdx::testing::EngineDevicesFixture;

// The driver key path the engine reports is this prefix followed by the device's key name.
constexpr char16_t kDriverKeyPrefix[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\";

class EngineSearch : public EngineDevicesFixture {
  protected:
    // Two installed keys of one model, 0000 and 0001, with only the first device present.
    void SetUp() override {
        EngineDevicesFixture::SetUp();
        install(u"0000", u"a&1", u"Telqa Orvandel");
        install(u"0001", u"b&2", u"Telqa Orvandel #2");
        present({u"a&1"});
    }

    LONG find() {
        // Starting at -1 shows that FindDevice wrote the result.
        LONG found = -1;
        EXPECT_EQ(engine_.FindDevice(&found), plat::S_OK);
        return found;
    }
    std::u16string list() {
        engine_.PutListInFriendlyName();
        // The list comes back in the friendly name string, the names joined by colons.
        return std::u16string(plat::bstrView(engine_.FriendlyNameString()));
    }
    std::filesystem::path profiles() const {
        return prefix_.driveC() / "Program Files" / "Brantomel" / "Zentrova 4.0" / "Profiles";
    }
    static std::string contentOf(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        // A missing file reads as "(none)", so it stays apart from an empty one.
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "(none)";
    }
};

TEST_F(EngineSearch, TakesThePresentDeviceOfTheNameAndListsBoth) {
    // The search is for the fixture's default name; every value below is read from key 0000 of the
    // present device, and with all values there nothing sleeps.
    EXPECT_EQ(find(), 1);
    EXPECT_EQ(engine_.DataSourcePath(), u"C:\\Sources\\0000.ds");
    EXPECT_EQ(engine_.InprocClsid(), u"{inproc-0000}");
    EXPECT_EQ(engine_.HalClsid(), u"{hal-0000}");
    EXPECT_EQ(engine_.DriverKeyPath(), std::u16string(kDriverKeyPrefix) + u"0000");
    EXPECT_EQ(engine_.DeviceInterfacePath(), interfacePath(u"a&1"));
    EXPECT_EQ(engine_.m_bAlternateId, 0);
    EXPECT_EQ(sleeps, 0);

    // The further instance is installed but absent: not found, and the last search's values are gone.
    engine_.m_bstrFriendlyName = plat::Bstr(u"Telqa Orvandel #2");
    // The result is 0, yet FindDevice still returns S_OK.
    EXPECT_EQ(find(), 0);
    EXPECT_EQ(engine_.DataSourcePath(), u"");
    EXPECT_EQ(engine_.DeviceInterfacePath(), u"");

    // Started or not, every installed device of the model is listed, in key order.
    EXPECT_EQ(list(), u"Telqa Orvandel:Telqa Orvandel #2");
}

TEST_F(EngineSearch, FindsTheNumberedInstanceInAnyCaseAndTheFirstStartedOfAName) {
    present({u"a&1", u"b&2"});
    engine_.m_bstrFriendlyName = plat::Bstr(u"TELQA orvandel #2");
    // The name is compared without regard to case.
    EXPECT_EQ(find(), 1);
    EXPECT_EQ(engine_.DataSourcePath(), u"C:\\Sources\\0001.ds");

    // Two keys of one name, the first absent: the started one is taken.
    install(u"0002", u"c&3", u"Telqa Orvandel #3");
    install(u"0003", u"d&4", u"Telqa Orvandel #3");
    present({u"d&4"});
    engine_.m_bstrFriendlyName = plat::Bstr(u"Telqa Orvandel #3");
    // Key 0002 has the name too but its device is absent, so 0003's values are taken.
    EXPECT_EQ(find(), 1);
    EXPECT_EQ(engine_.DataSourcePath(), u"C:\\Sources\\0003.ds");

    // A null string matches only an empty name.
    engine_.m_bstrFriendlyName = plat::Bstr();
    // No installed key has an empty name yet, so nothing matches.
    EXPECT_EQ(find(), 0);
    setString(u"0000", u"FriendlyName", u"");
    present({u"a&1"});
    // Once 0000's name is empty, the null string finds it.
    EXPECT_EQ(find(), 1);
    EXPECT_EQ(engine_.DataSourcePath(), u"C:\\Sources\\0000.ds");
}

TEST_F(EngineSearch, MatchesTheModelOrTheAlternateHardwareId) {
    setString(u"0000", u"DeviceInstanceID", u"USB\\VID_E9D2&PID_0999\\A&1");
    // Another product id in the instance id no longer matches the model.
    EXPECT_EQ(find(), 0);
    engine_.m_strAlternateHardwareId = u"USB\\VID_E9D2&PID_0999";
    // The alternate id matches the leading part of the instance id, and the engine records which
    // id matched.
    EXPECT_EQ(find(), 1);
    EXPECT_EQ(engine_.m_bAlternateId, 1);
    EXPECT_EQ(list(), u"Telqa Orvandel:Telqa Orvandel #2");  // either id puts a device on the list
}

TEST_F(EngineSearch, WaitsSixTimesForAMissingNameAndReadsOnePlantedMeanwhile) {
    deleteValue(u"0000", u"FriendlyName");
    EXPECT_EQ(find(), 0);
    // Six waits of 500 ms each make the 3000 ms.
    EXPECT_EQ(sleeps, 6);
    EXPECT_EQ(sleptMs, 3000u);

    sleeps = 0;
    // The value planted at the third wait is read right after it, so the search stops waiting
    // there.
    plantAt(3, [] { setString(u"0000", u"FriendlyName", u"Telqa Orvandel"); });
    EXPECT_EQ(find(), 1);
    EXPECT_EQ(sleeps, 3);

    // The list waits six times too and leaves the device out.
    deleteValue(u"0000", u"FriendlyName");
    sleeps = 0;
    // Clears the planted action, so this time the name never comes back.
    plantAt(0, nullptr);
    EXPECT_EQ(list(), u"Telqa Orvandel #2");
    EXPECT_EQ(sleeps, 6);

    sleeps = 0;
    plantAt(3, [] { setString(u"0000", u"FriendlyName", u"Telqa Orvandel"); });
    EXPECT_EQ(list(), u"Telqa Orvandel:Telqa Orvandel #2");
    EXPECT_EQ(sleeps, 3);
}

TEST_F(EngineSearch, KeepsTheDeviceValuesItReadWhenOneIsMissing) {
    deleteValue(u"0000", u"TWAIN_DS_PATH");
    EXPECT_EQ(find(), 1);
    EXPECT_EQ(sleeps, 5);  // six reads, 500 ms apart
    // The missing value stays empty while the others read from the same key are kept.
    EXPECT_EQ(engine_.DataSourcePath(), u"");
    EXPECT_EQ(engine_.InprocClsid(), u"{inproc-0000}");
    EXPECT_EQ(engine_.HalClsid(), u"{hal-0000}");

    sleeps = 0;
    // Planted at the second wait, the value is read on the next try.
    plantAt(2, [] { setString(u"0000", u"TWAIN_DS_PATH", u"C:\\Late.ds"); });
    EXPECT_EQ(find(), 1);
    EXPECT_EQ(sleeps, 2);
    EXPECT_EQ(engine_.DataSourcePath(), u"C:\\Late.ds");
}

TEST_F(EngineSearch, TheListReadsOnlyWholeStringNames) {
    struct Case {
        const char* what;
        plat::DWORD type;
        std::u16string bytes;  // as stored, terminator included where it is
        plat::DWORD size;
        bool listed;
    };
    // 259 characters plus the terminator fill 520 bytes, the largest name that is listed.
    const std::u16string longest(259, u'x');
    // Seventeen characters with the terminator make 36 bytes; 35 is odd, 34 drops the terminator,
    // REG_BINARY is no string, and one character more than the longest makes 522.
    const Case kCases[] = {
        {"expandable", plat::REG_EXPAND_SZ, u"Telqa Orvandel #2", 36, true},
        {"odd size", plat::REG_SZ, u"Telqa Orvandel #2", 35, false},
        {"unterminated", plat::REG_SZ, u"Telqa Orvandel #2", 34, false},
        {"binary", plat::REG_BINARY, u"Telqa Orvandel #2", 36, false},
        {"520 bytes", plat::REG_SZ, longest, 520, true},
        {"522 bytes", plat::REG_SZ, longest + u"y", 522, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Only key 0001's name is replaced, so 0000 stays listed in every case.
        setRaw(u"0001", u"FriendlyName", c.type, c.bytes.c_str(), c.size);
        sleeps = 0;
        // The expected name drops the terminator: 36 bytes give 17 characters, 520 bytes the 259
        // x's.
        const std::u16string name = c.bytes.substr(0, c.size / 2 - 1);
        EXPECT_EQ(list(), c.listed ? u"Telqa Orvandel:" + name : u"Telqa Orvandel");
        // A name that cannot be read counts as missing and is waited for six times.
        EXPECT_EQ(sleeps, c.listed ? 0 : 6);
    }
}

TEST_F(EngineSearch, CopiesTheModelsProfileForAFurtherInstanceOnly) {
    std::filesystem::create_directories(profiles());
    // Copying needs the model's own profile in the folder.
    std::ofstream(profiles() / "Telqa Orvandel.qz") << "model profile";
    EXPECT_EQ(list(), u"Telqa Orvandel:Telqa Orvandel #2");
    // Listing the further instance copied the model's profile under its name.
    EXPECT_EQ(contentOf(profiles() / "Telqa Orvandel #2.qz"), "model profile");

    struct Case {
        const char* what;
        std::u16string name;
        std::string file;         // the target's file name
        bool targetThere;         // the instance has a profile already
        plat::DWORD uninstalled;  // 2: absent
        std::string expected;
    };
    // An existing profile is kept, Uninstalled 1 prevents the copy while 0 allows it, and a name
    // without a number or made of dots gets none.
    const Case kCases[] = {
        {"target present", u"Telqa Orvandel #3", "Telqa Orvandel #3.qz", true, 2, "own profile"},
        {"uninstalled", u"Telqa Orvandel #3", "Telqa Orvandel #3.qz", false, 1, "(none)"},
        {"uninstalled 0", u"Telqa Orvandel #3", "Telqa Orvandel #3.qz", false, 0, "model profile"},
        {"no number", u"Telqa Orvandel Copy", "Telqa Orvandel Copy.qz", false, 2, "(none)"},
        {"dots", u"..#3", "..#3.qz", false, 2, "(none)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no target file, so what remains shows what the listing did.
        std::filesystem::remove(profiles() / c.file);
        if (c.targetThere) std::ofstream(profiles() / c.file) << "own profile";
        setString(u"0001", u"FriendlyName", c.name);
        deleteValue(u"0001", u"Uninstalled");
        // Only 0 and 1 are written; 2 leaves the value absent.
        if (c.uninstalled != 2) setDword(u"0001", u"Uninstalled", c.uninstalled);
        EXPECT_EQ(list(), u"Telqa Orvandel:" + c.name);
        EXPECT_EQ(contentOf(profiles() / c.file), c.expected);
    }
    // A name that climbs out of the folder is listed but copies nothing, anywhere.
    setString(u"0001", u"FriendlyName", u"..\\..\\Escaped #2");
    EXPECT_EQ(list(), u"Telqa Orvandel:..\\..\\Escaped #2");
    EXPECT_FALSE(std::filesystem::exists(prefix_.driveC() / "Program Files" / "Brantomel" / "Escaped #2.qz"));
    // The model's own profile is never written.
    EXPECT_EQ(contentOf(profiles() / "Telqa Orvandel.qz"), "model profile");
}

TEST_F(EngineSearch, MakesTheInterfacePathFromTheSymbolicName) {
    struct Case {
        std::u16string symbolicName;
        std::u16string path;
    };
    // The first two cases show the rewrite: the prefix becomes \\?\, the text is lowercased and
    // the trailing class GUID is replaced by the one in the driver key prefix; a root-enumerated
    // path and one without a GUID give an empty path.
    const Case kCases[] = {
        {u"\\\\?\\USB#VID_E9D2&PID_04E1#A&1#{A5DCBF10-6530-11D2-901F-00C04FB951ED}",
         u"\\\\?\\usb#vid_e9d2&pid_04e1#a&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}"},
        {u"\\??\\usb#vid_e9d2&pid_04e1#a&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
         u"\\\\?\\usb#vid_e9d2&pid_04e1#a&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}"},
        {u"\\\\?\\root#image#0000#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", u""},
        {u"\\\\?\\Usb#vid_e9d2&pid_04e1#a&1", u""},
        {u"\\\\?\\HID\\USB#VID_E9D2&PID_04E1#A&1", u"\\\\?\\usb#vid_e9d2&pid_04e1#a&1"},  // no form checked
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.symbolicName));
        // The key's symbolic name and the one listed interface are set alike, so the present
        // device is still found.
        setString(u"0000", u"SymbolicName", c.symbolicName);
        enumerator_->setPaths({c.symbolicName});
        EXPECT_EQ(find(), 1);
        EXPECT_EQ(engine_.DeviceInterfacePath(), c.path);
    }
}

TEST_F(EngineSearch, AFailedListingFailsTheSearchAndListsNothing) {
    // Every listing from the first on fails with the given error.
    enumerator_->failListingsFrom(0, plat::ERROR_GEN_FAILURE);
    LONG found = -1;
    EXPECT_EQ(engine_.FindDevice(&found), plat::E_FAIL);
    // The result is zeroed even when the search fails, and a null result pointer fails the same
    // way.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(engine_.FindDevice(nullptr), plat::E_FAIL);
    engine_.PutListInFriendlyName();
    // A failed listing leaves the friendly name string null rather than empty.
    EXPECT_EQ(engine_.FriendlyNameString(), nullptr);
}

TEST_F(EngineSearch, ReadsTheNetworkNameOfTheDeviceFound) {
    // Before any device is found there is no key to read, so the name is empty.
    EXPECT_EQ(engine_.GetNetworkName(), "");  // no device found yet
    ASSERT_EQ(find(), 1);
    struct Case {
        const char* what;
        std::u16string value;  // "-": absent
        std::string name;
    };
    const Case kCases[] = {
        {"absent", u"-", ""},
        {"empty", u"", ""},
        {"20 characters", u"Scanner-Room-204-Nor", "Scanner-Room-204-Nor"},
        {"beyond ASCII", u"Büro 2", "B\xC3\xBCro 2"},
    };
    // Each case starts from an absent value; twenty characters come back whole, and text beyond
    // ASCII comes back as UTF-8.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        deleteValue(u"0000", u"Net_Name");
        if (c.value != u"-") setString(u"0000", u"Net_Name", c.value);
        EXPECT_EQ(engine_.GetNetworkName(), c.name);
    }
}

}  // namespace
