/*
 * Checks CScannerEnum::FindScanners against fake and recording device enumerators installed
 * through plat::setDeviceEnumerator. Each case sets the object's vendor and product ids, runs the
 * search, and compares the return value, the kept paths and the captured trace lines. The fixture
 * installs its own enumerator and puts the previous one back on destruction, so the process-wide
 * enumerator is as it was after each test, whatever the cases installed meanwhile.
 */
#include "lld/transport/scanner_enum.h"

#include <gtest/gtest.h>
#include <memory>
#include "platform/base/win32_error.h"
#include "platform/devices/device_enumerator.h"
#include "support/model_usb_ids.h"
#include "tests/testing/capture_logger.h"

namespace {

using kdx::testing::CapturingLogger;

// kFirst and kSecond carry the same vid_ and pid_ text and differ only after it, so both must be
// kept; kOtherVendor changes the vid_ part and kOtherProduct the pid_ part.
constexpr char16_t kFirst[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#1&3#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
constexpr char16_t kSecond[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#2&1.4#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
constexpr char16_t kOtherVendor[] =
    u"\\\\?\\usb#vid_04a9&pid_1905#5&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
constexpr char16_t kOtherProduct[] =
    u"\\\\?\\usb#vid_e9d2&pid_0300#7&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
// The same ids as kFirst in upper case; the table expects it skipped, so the id match compares the
// path text case-sensitively.
constexpr char16_t kUpper[] = u"\\\\?\\USB#VID_E9D2&PID_04E1#8&1#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

class ScannerEnumTest : public testing::Test {
  protected:
    ScannerEnumTest() {
        previous_ = plat::setDeviceEnumerator(source_);
        // Lets the per-device and exit lines that the cases compare be captured.
        logger_.setLevel(u"Scanner Enumerator", 7);
    }
    // Restores the enumerator that was installed before this fixture, not the one the last case
    // installed.
    ~ScannerEnumTest() override { plat::setDeviceEnumerator(previous_); }

    std::shared_ptr<plat::FakeDeviceEnumerator> source_ = std::make_shared<plat::FakeDeviceEnumerator>();
    std::shared_ptr<plat::DeviceEnumerator> previous_;
    CapturingLogger logger_;
};

// Expected trace text for a path that matched, one line per listed device, in listing order.
std::u16string Recognized(const std::u16string& path) {
    return u"Device " + path + u" recognized, adding to list";
}
std::u16string Skipped(const std::u16string& path) {
    return u"Device " + path + u" not recognized, skipping";
}

TEST_F(ScannerEnumTest, KeepsTheModelsPathsInEnumerationOrder) {
    struct Case {
        const char* name;
        std::vector<std::u16string> present;
        DWORD vendor;
        DWORD product;
        std::size_t failFrom;  // listings from this one on fail, as a device set breaking down half-way
        std::vector<std::u16string> kept;
        std::vector<std::u16string> lines;
    };
    // The expected return is derived as !kept.empty(): the half-way failure with failFrom 1 keeps
    // kFirst only and so still returns true, while failFrom 0 lists nothing and returns false with
    // only the exit line traced.
    const Case cases[] = {
        {"no device", {}, kKdxVendorId, kKdxProductId, SIZE_MAX, {}, {u"FindScanners Exit [FALSE]"}},
        {"two of the model and another device",
         {kFirst, kOtherVendor, kSecond},
         kKdxVendorId,
         kKdxProductId,
         SIZE_MAX,
         {kFirst, kSecond},
         {Recognized(kFirst), Skipped(kOtherVendor), Recognized(kSecond), u"FindScanners Exit [TRUE]"}},
        {"other product of the vendor",
         {kOtherProduct},
         kKdxVendorId,
         kKdxProductId,
         SIZE_MAX,
         {},
         {Skipped(kOtherProduct), u"FindScanners Exit [FALSE]"}},
        {"product 0xFFFF takes every product of the vendor",
         {kOtherProduct, kOtherVendor, kFirst},
         kKdxVendorId,
         0xFFFF,
         SIZE_MAX,
         {kOtherProduct, kFirst},
         {Recognized(kOtherProduct), Skipped(kOtherVendor), Recognized(kFirst), u"FindScanners Exit [TRUE]"}},
        {"vendor 0xFFFF takes nothing",
         {kFirst},
         0xFFFF,
         0xFFFF,
         SIZE_MAX,
         {},
         {Skipped(kFirst), u"FindScanners Exit [FALSE]"}},
        {"upper-case ids are not matched",
         {kUpper},
         kKdxVendorId,
         kKdxProductId,
         SIZE_MAX,
         {},
         {Skipped(kUpper), u"FindScanners Exit [FALSE]"}},
        {"a source failing half-way keeps what it found",
         {kFirst, kSecond, kOtherVendor},
         kKdxVendorId,
         kKdxProductId,
         1,
         {kFirst},
         {Recognized(kFirst), u"FindScanners Exit [TRUE]"}},
        {"a source failing at once",
         {kFirst},
         kKdxVendorId,
         kKdxProductId,
         0,
         {},
         {u"FindScanners Exit [FALSE]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<plat::FakeDeviceEnumerator>(c.present);
        // SIZE_MAX is beyond every case's list, so no listing fails; otherwise listings from that
        // index on return ERROR_INVALID_HANDLE and the search stops without tracing the devices
        // past it.
        source->failListingsFrom(c.failFrom, plat::ERROR_INVALID_HANDLE);
        plat::setDeviceEnumerator(source);
        // Clears the previous case's lines so the comparison covers this search only.
        logger_.clear();
        CScannerEnum scanners;
        scanners.m_dwVendorId = c.vendor;
        scanners.m_dwProductId = c.product;
        // A stale entry that every expected list omits: the search must replace the list, not
        // append to it.
        scanners.m_lstPaths = {u"left over from an earlier search"};
        EXPECT_EQ(scanners.FindScanners(), !c.kept.empty());
        EXPECT_EQ(scanners.m_lstPaths, c.kept);
        EXPECT_EQ(logger_.texts(), c.lines);
    }
}

// The platform lists the machine's USB devices of the ids the search is for.
TEST_F(ScannerEnumTest, AsksThePlatformForItsIds) {
    class Recording final : public plat::DeviceEnumerator {
      public:
        // Returns no interfaces with ERROR_NO_MORE_ITEMS, so FindScanners finds nothing and
        // returns false; the single recorded match shows exactly one listing call was made.
        DWORD listInterfaces(const plat::GUID& interfaceClass, const plat::UsbDeviceMatch& match,
                             std::vector<plat::ListedInterface>& interfaces) override {
            interfaces.clear();
            EXPECT_EQ(interfaceClass, plat::GUID_DEVINTERFACE_IMAGE);
            matches.push_back(match);
            return plat::ERROR_NO_MORE_ITEMS;
        }
        std::vector<plat::UsbDeviceMatch> matches;
    };
    auto recording = std::make_shared<Recording>();
    plat::setDeviceEnumerator(recording);
    CScannerEnum scanners;
    scanners.m_dwVendorId = kKdxVendorId;
    scanners.m_dwProductId = kKdxProductId;
    EXPECT_FALSE(scanners.FindScanners());
    // The match passed on is exactly the object's vendor and product ids, unchanged.
    EXPECT_EQ(recording->matches, (std::vector<plat::UsbDeviceMatch>{{kKdxVendorId, kKdxProductId}}));
}

}  // namespace
