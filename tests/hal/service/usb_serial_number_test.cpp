/*
 * Checks GetUsbSerialNumber against fake USB trees that are installed in place of the process's
 * topology. Each case builds controllers, a map of hubs by name, and ports that hold either a
 * device or a further hub, then expects the serial text of the device whose driver key and ids
 * match. The scanner helper gives each fake device a language list and a serial string descriptor,
 * keyed by request value and language, so the lookup's descriptor requests are answered from those
 * maps. An InstalledTree must outlive the call it serves, since it swaps the topology in and back
 * out. The cases fix the walk's order, its limits, its failure handling and the rules a descriptor
 * answer must meet.
 */
#include "hal/service/usb_serial_number.h"

#include <gtest/gtest.h>

#include <memory>
#include "platform/base/utf.h"
#include "platform/usb/usb_topology_fake.h"

namespace {

using plat::BYTE;
using plat::FakeUsbController;
using plat::FakeUsbDevice;
using plat::FakeUsbHub;
using plat::FakeUsbPort;
using plat::WORD;

constexpr WORD kVendor = 0xE9D2;
constexpr WORD kProduct = 0x04E1;
constexpr WORD kEnglish = 0x0409;
// Both keys are stored in lower case. Several cases pass or store the upper-case form to show that
// the match ignores case.
const std::u16string kKey3 = u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0003";
const std::u16string kKey4 = u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0004";

// Builds a string descriptor: a length byte of 2 plus two per UTF-16 unit, type 3, then each unit
// with its low byte first, so "A1" gives {6, 3, 'A', 0, '1', 0}. The length byte wraps past 126
// units, which the long-serial test works around.
std::vector<BYTE> stringDescriptor(std::u16string_view text) {
    std::vector<BYTE> bytes{static_cast<BYTE>(2 + 2 * text.size()), 3};
    for (const char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

// The language list descriptor: length 4, type 3, and one language code, 0x0409, stored low byte
// first.
const std::vector<BYTE> kLanguages{4, 3, 0x09, 0x04};

FakeUsbDevice scanner(std::u16string driverKey, std::u16string_view serial, WORD product = kProduct) {
    FakeUsbDevice device;
    device.vendorId = kVendor;
    device.productId = product;
    device.iSerialNumber = 3;
    device.driverKeyName = std::move(driverKey);
    // Descriptors are looked up by request value and language. 0x0300 with language 0 asks for the
    // language list, and 0x0303 asks for string 3 in English, matching iSerialNumber 3.
    device.descriptors = {{{0x0300, 0}, kLanguages}, {{0x0303, kEnglish}, stringDescriptor(serial)}};
    return device;
}

FakeUsbPort deviceOn(FakeUsbDevice device) {
    FakeUsbPort port;
    port.device = std::move(device);
    return port;
}

FakeUsbPort hubOn(std::u16string name) {
    FakeUsbPort port;
    port.hub = std::move(name);
    return port;
}

FakeUsbController controller(std::u16string rootHub) {
    return {true, std::move(rootHub)};
}

// Installs a fake tree for the test and brings back the process's topology after it.
class InstalledTree final {
  public:
    // tree_ is declared before previous_, so it is built first and the initializer of previous_
    // can install it. previous_ keeps the topology that setUsbTopology hands back.
    InstalledTree(std::vector<FakeUsbController> controllers, std::map<std::u16string, FakeUsbHub> hubs)
        : tree_(std::make_shared<plat::FakeUsbTopology>(std::move(controllers), std::move(hubs))),
          previous_(plat::setUsbTopology(tree_)) {}
    // Restoring here leaves the process's topology as each case found it.
    ~InstalledTree() { plat::setUsbTopology(previous_); }
    const plat::FakeUsbTopology& tree() const { return *tree_; }

  private:
    std::shared_ptr<plat::FakeUsbTopology> tree_;
    std::shared_ptr<plat::UsbTopology> previous_;
};

struct Case {
    const char* what;
    std::vector<FakeUsbController> controllers;
    std::map<std::u16string, FakeUsbHub> hubs;
    std::u16string driverKey;
    std::u16string expected;
};

FakeUsbDevice withSerialIndex(FakeUsbDevice device, BYTE index) {
    device.iSerialNumber = index;
    return device;
}

// Replaces the English serial answer. A count, when given, is stored as the reported count for
// that same request.
FakeUsbDevice withAnswer(FakeUsbDevice device, std::vector<BYTE> serial,
                         std::optional<plat::DWORD> count = {}) {
    device.descriptors[{0x0303, kEnglish}] = std::move(serial);
    if (count) device.reportedCounts[{0x0303, kEnglish}] = *count;
    return device;
}

FakeUsbPort failingExtended(FakeUsbPort port) {
    port.failExtendedInformation = true;
    return port;
}

// A chain of `depth` external hubs below root hub "R", the scanner on the last one.
std::map<std::u16string, FakeUsbHub> hubChain(int depth) {
    std::map<std::u16string, FakeUsbHub> hubs;
    std::u16string above = u"R";
    for (int level = 1; level <= depth; ++level) {
        const std::u16string name = u"H" + plat::toUtf16(std::to_string(level));
        hubs[above].ports = {FakeUsbPort{}, hubOn(name)};
        above = name;
    }
    hubs[above].ports = {deviceOn(scanner(kKey3, u"DEEP"))};
    return hubs;
}

TEST(GetUsbSerialNumber, WalksTheTreeToTheScannerOfTheDriverKey) {
    // These are the failures the walk must step past: a hub whose node query fails, a hub that
    // cannot be opened, a port whose information queries both fail, and a device with the right
    // key but another product.
    FakeUsbHub failingHub;
    failingHub.failNodeInformation = true;
    FakeUsbHub unopenable;
    unopenable.failOpen = true;
    FakeUsbPort failingPort = failingExtended(deviceOn(scanner(kKey3, u"NEVER")));
    failingPort.failInformation = true;
    FakeUsbDevice otherProduct = scanner(kKey3, u"OTHER", 0x04E2);

    // Beyond matching, the cases fix the walk's limits. A match stops the rest of its hub but not
    // the other controllers, so the last match wins. Five external hubs below a root hub are
    // reached and a sixth is not. Only ten host controllers are tried, so the eleventh, R, is
    // never seen.
    const Case cases[] = {
        {"scanner on a root port",
         {controller(u"R")},
         {{u"R", {{FakeUsbPort{}, deviceOn(scanner(kKey3, u"A1"))}}}},
         kKey3,
         u"A1"},
        {"behind an external hub",
         {controller(u"R")},
         {{u"R", {{hubOn(u"H")}}}, {u"H", {{FakeUsbPort{}, FakeUsbPort{}, deviceOn(scanner(kKey3, u"B2"))}}}},
         kKey3,
         u"B2"},
        {"first of two scanners on one hub, key in upper case",
         {controller(u"R")},
         {{u"R", {{deviceOn(scanner(kKey3, u"ONE")), deviceOn(scanner(kKey4, u"TWO"))}}}},
         u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003",
         u"ONE"},
        {"second of two scanners on one hub, stored key in upper case",
         {controller(u"R")},
         {{u"R",
           {{deviceOn(scanner(kKey3, u"ONE")),
             deviceOn(scanner(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0004", u"TWO"))}}}},
         kKey4,
         u"TWO"},
        {"no device key names the scanner",
         {controller(u"R")},
         {{u"R", {{deviceOn(scanner(u"", u"A1"))}}}},
         kKey3,
         u""},
        {"a device of another product is passed over",
         {controller(u"R")},
         {{u"R", {{deviceOn(otherProduct)}}}},
         kKey3,
         u""},
        {"iSerialNumber 0 gives an empty text",
         {controller(u"R")},
         {{u"R", {{deviceOn(withSerialIndex(scanner(kKey3, u"A1"), 0))}}}},
         kKey3,
         u""},
        {"a failing extended query falls back to the old form",
         {controller(u"R")},
         {{u"R", {{failingExtended(deviceOn(scanner(kKey3, u"OLD")))}}}},
         kKey3,
         u"OLD"},
        {"controller, hub and port failures are skipped",
         {FakeUsbController{false, u"R0"}, FakeUsbController{true, std::nullopt}, controller(u"BAD"),
          controller(u"SHUT"), controller(u"R")},
         {{u"BAD", failingHub},
          {u"SHUT", unopenable},
          {u"R", {{failingPort, hubOn(u"GONE"), deviceOn(scanner(kKey3, u"LAST"))}}}},
         kKey3,
         u"LAST"},
        {"a hub that reports fewer ports is walked only that far",
         {controller(u"R")},
         {{u"R", {{FakeUsbPort{}, deviceOn(scanner(kKey3, u"A1"))}, BYTE{1}}}},
         kKey3,
         u""},
        {"a match ends the hub's remaining ports",
         {controller(u"R")},
         {{u"R", {{deviceOn(scanner(kKey3, u"FIRST")), deviceOn(scanner(kKey3, u"SECOND"))}}}},
         kKey3,
         u"FIRST"},
        {"a later match on another controller replaces the result",
         {controller(u"R"), controller(u"S")},
         {{u"R", {{deviceOn(scanner(kKey3, u"FIRST"))}}}, {u"S", {{deviceOn(scanner(kKey3, u"LATER"))}}}},
         kKey3,
         u"LATER"},
        {"five external hubs deep is walked", {controller(u"R")}, hubChain(5), kKey3, u"DEEP"},
        {"six external hubs deep is beyond the tier limit", {controller(u"R")}, hubChain(6), kKey3, u""},
        {"only host controllers 0 to 9 are walked",
         {controller(u"N"), controller(u"N"), controller(u"N"), controller(u"N"), controller(u"N"),
          controller(u"N"), controller(u"N"), controller(u"N"), controller(u"N"), controller(u"N"),
          controller(u"R")},
         {{u"R", {{deviceOn(scanner(kKey3, u"ELEVENTH"))}}}},
         kKey3,
         u""},
    };
    // Each case installs its own tree for the one call and restores the previous topology at the
    // end of the iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledTree tree(c.controllers, c.hubs);
        EXPECT_EQ(plat::toUtf8(GetUsbSerialNumber(kVendor, kProduct, c.driverKey)), plat::toUtf8(c.expected));
    }
}

TEST(GetUsbSerialNumber, TakesTheSerialStringInTheFirstLanguageUpToItsLength) {
    FakeUsbDevice device = scanner(kKey3, u"");
    // The language list names 0x0407 before 0x0409, so the serial is asked for in 0x0407. Its
    // length byte of 10 covers three letters and a NUL unit, and the expected "deu" holds no NUL.
    device.descriptors = {{{0x0300, 0}, {6, 3, 0x07, 0x04, 0x09, 0x04}},
                          {{0x0303, 0x0407}, {10, 3, 'd', 0, 'e', 0, 'u', 0, 0, 0}},
                          {{0x0303, kEnglish}, stringDescriptor(u"ENGLISH")}};
    // 127 units would need a length byte of 256, which wraps to 0 in stringDescriptor. The answer
    // is therefore cut to 254 bytes with a length of 254, leaving (254 - 2) / 2 = 126 units, as
    // the second expectation checks.
    FakeUsbDevice longSerial = scanner(kKey4, std::u16string(127, u'x'));
    longSerial.descriptors[{0x0303, kEnglish}].resize(254);  // the longest string a descriptor holds
    longSerial.descriptors[{0x0303, kEnglish}][0] = 254;
    InstalledTree tree({controller(u"R")}, {{u"R", {{deviceOn(device), deviceOn(longSerial)}}}});
    EXPECT_EQ(plat::toUtf8(GetUsbSerialNumber(kVendor, kProduct, kKey3)), "deu");
    EXPECT_EQ(GetUsbSerialNumber(kVendor, kProduct, kKey4), std::u16string(126, u'x'));
}

TEST(GetUsbSerialNumber, RefusesDescriptorAnswersThatAreNoStringOfTheirCount) {
    const struct {
        const char* what;
        std::vector<BYTE> answer;
        std::optional<plat::DWORD> count;
    } cases[] = {
        {"an odd length", {5, 3, 'A', 0, 'B'}, {}},
        {"a wrong type", {6, 2, 'A', 0, 'B', 0}, {}},
        {"length + 12 not equal to the count", {6, 3, 'A', 0, 'B', 0}, 12 + 8},
        {"a 1-byte answer", {2}, {}},
        {"nothing returned", {}, {}},
        {"a count short of the header", {6, 3, 'A', 0, 'B', 0}, 4},
    };
    // An answer is refused when its length byte is odd, when its type is not 3, or when the
    // reported count is not the length plus 12. A count of 4 does not even cover that header,
    // while 6 + 12 = 18 is the count accepted below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledTree tree({controller(u"R")},
                           {{u"R", {{deviceOn(withAnswer(scanner(kKey3, u""), c.answer, c.count))}}}});
        EXPECT_EQ(plat::toUtf8(GetUsbSerialNumber(kVendor, kProduct, kKey3)), "");
    }
    // The same answer with a count that fits is taken, so the refusals above are the rules at work.
    InstalledTree tree({controller(u"R")},
                       {{u"R", {{deviceOn(withAnswer(scanner(kKey3, u""), {6, 3, 'A', 0, 'B', 0}, 18))}}}});
    EXPECT_EQ(plat::toUtf8(GetUsbSerialNumber(kVendor, kProduct, kKey3)), "AB");
}

TEST(GetUsbSerialNumber, OpensControllersAndHubsByTheirDeviceNames) {
    InstalledTree tree({FakeUsbController{false, {}}, controller(u"R")},
                       {{u"R", {{hubOn(u"H")}}}, {u"H", {{deviceOn(scanner(kKey3, u"A1"))}}}});
    EXPECT_EQ(plat::toUtf8(GetUsbSerialNumber(kVendor, kProduct, kKey3)), "A1");
    // The first controller is refused, yet HCD0 is still opened. HCD1 leads to root hub R and then
    // hub H. HCD2 to HCD9 are opened after the match, so all ten names are tried whatever is
    // found.
    std::vector<std::u16string> expected{u"\\\\.\\HCD0", u"\\\\.\\HCD1", u"\\\\.\\R", u"\\\\.\\H"};
    for (int n = 2; n < 10; ++n)
        expected.push_back(u"\\\\.\\HCD" + plat::toUtf16(std::to_string(n)));
    EXPECT_EQ(tree.tree().opened(), expected);
}

}  // namespace
