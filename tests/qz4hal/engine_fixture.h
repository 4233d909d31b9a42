/*
 * Test scaffolding for the engine's device search. `TestEngine` sets the model's names and
 * hardware id in its constructor and makes the engine's protected state public.
 * `EngineDevicesFixture` swaps in a counting sleep and a fake device enumerator in `SetUp` and
 * restores both in `TearDown`, in reverse order. Its helpers write device values under the image
 * class key in a fresh prefix, and `present` tells the shared enumerator which interface paths are
 * plugged in. The sleep counters are static because `countSleep` is a plain function pointer, so
 * `SetUp` resets them for every test.
 */
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "platform/devices/device_enumerator.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/device_key.h"
#include "platform/registry/unique_key.h"
#include "qz4hal/qz4_zrn_hal.h"
#include "qz4hal/sleep_seam.h"
#include "tests/testing/temp_prefix.h"

namespace kdx::testing {

// The engine as the model class fills it in, with its state open to the tests.
class TestEngine : public CQZ4ZRNHAL {
  public:
    // The hardware id carries the same vendor and product numbers (0xE9D2, 0x04E1) that
    // `interfacePath` and `install` use, so keys written by this fixture belong to the model the
    // engine looks for.
    TestEngine() {
        m_strModelFriendlyName = u"Telqa Orvandel";
        m_bstrFriendlyName = plat::Bstr(u"Telqa Orvandel");
        m_strModelHardwareId = u"USB\\VID_E9D2&PID_04E1";
    }
    using CQZ4ZRNHAL::m_bAlternateId;
    using CQZ4ZRNHAL::m_bEndFlag;
    using CQZ4ZRNHAL::m_bstrFriendlyName;
    using CQZ4ZRNHAL::m_lLastStatus;
    using CQZ4ZRNHAL::m_strAlternateHardwareId;
    using CQZ4ZRNHAL::m_strDataSourcePath;
    using CQZ4ZRNHAL::m_strModelHardwareId;
};

// A fresh prefix with installed imaging devices written as kdx-install writes them, a fake enumerator
// that says which are present, and the engine's sleeps counted instead of slept. `plantAt(k, action)`
// runs `action` at the k-th sleep, as a device key that gets its values a moment late.
class EngineDevicesFixture : public ::testing::Test {
  protected:
    // Static so that `countSleep`, handed over as a plain function pointer with no context, can
    // reach them.
    static inline int sleeps = 0;
    static inline plat::DWORD sleptMs = 0;
    static inline int plantAtSleep = 0;
    static inline std::function<void()> planted;
    // Stands in for the engine's sleep: it counts calls and milliseconds and never waits. The
    // planted action runs exactly once, when the count reaches `plantAtSleep`. Because the count
    // is at least 1 after the increment, a `plantAtSleep` of 0 never fires.
    static void countSleep(plat::DWORD milliseconds) {
        ++sleeps;
        sleptMs += milliseconds;
        if (sleeps == plantAtSleep && planted) planted();
    }

    void SetUp() override {
        sleeps = 0;
        sleptMs = 0;
        plantAtSleep = 0;
        planted = nullptr;
        // The replaced procedure and enumerator are kept so that `TearDown` can put them back.
        previousSleep_ = QZ4ReplaceSleep(countSleep);
        previousEnumerator_ = plat::setDeviceEnumerator(enumerator_);
    }
    // Restores in the reverse order of `SetUp`. Clearing `planted` keeps an action that captured
    // this test from lingering in the static slot.
    void TearDown() override {
        plat::setDeviceEnumerator(previousEnumerator_);
        QZ4ReplaceSleep(previousSleep_);
        planted = nullptr;
    }

    // Sleeps are counted from 1. For example, `plantAt(2, f)` runs `f` during the engine's second
    // sleep, after it has already looked once.
    void plantAt(int sleep, std::function<void()> action) {
        plantAtSleep = sleep;
        planted = std::move(action);
    }

    // Builds the interface path for this model's vendor and product numbers and the given
    // instance.
    static std::u16string interfacePath(const std::u16string& instance) {
        return plat::makeDeviceInterfacePath({0xE9D2, 0x04E1, instance});
    }
    // For example, key "0000" becomes the image class key path followed by "\0000".
    static std::u16string keyPath(const std::u16string& key) {
        return std::u16string(plat::kImageClassKeyPath) + u"\\" + key;
    }

    // Creates the key if it is missing. A failed `ASSERT` here only returns from this helper; the
    // calling test is marked failed but keeps running.
    static void setRaw(const std::u16string& key, const char16_t* name, plat::DWORD type, const void* data,
                       plat::DWORD size) {
        plat::UniqueKey handle;
        ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, keyPath(key).c_str(), 0, nullptr, 0,
                                        plat::KEY_ALL_ACCESS, nullptr, handle.out(), nullptr),
                  0);
        ASSERT_EQ(
            plat::RegSetValueExW(handle.get(), name, 0, type, static_cast<const plat::BYTE*>(data), size), 0);
    }
    static void setString(const std::u16string& key, const char16_t* name, const std::u16string& text,
                          plat::DWORD type = plat::REG_SZ) {
        // The size is in bytes, includes the terminating null and counts two bytes per `char16_t`.
        // For example, "abc" gives (3 + 1) * 2 = 8.
        setRaw(key, name, type, text.c_str(), static_cast<plat::DWORD>((text.size() + 1) * 2));
    }
    static void setDword(const std::u16string& key, const char16_t* name, plat::DWORD value) {
        setRaw(key, name, plat::REG_DWORD, &value, sizeof value);
    }
    // The key must already exist. The result of the deletion is not checked, so an absent value is
    // passed over.
    static void deleteValue(const std::u16string& key, const char16_t* name) {
        plat::UniqueKey handle;
        ASSERT_EQ(plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, keyPath(key).c_str(), 0, plat::KEY_ALL_ACCESS,
                                      handle.out()),
                  0);
        plat::RegDeleteValueW(handle.get(), name);
    }

    // A device key as kdx-install and the service registration leave it, for the device `instance`.
    static void install(const std::u16string& key, const std::u16string& instance,
                        const std::u16string& name) {
        // The later values derive from `key`. For key "0000" they are "C:\Sources\0000.ds",
        // "{inproc-0000}" and "{hal-0000}", which tells apart which key the engine picked.
        setString(key, u"SymbolicName", interfacePath(instance));
        setString(key, u"FriendlyName", name);
        setString(key, u"DeviceInstanceID", u"USB\\VID_E9D2&PID_04E1\\" + instance);
        setString(key, u"TWAIN_DS_PATH", u"C:\\Sources\\" + key + u".ds");
        setString(key, u"INPROC_CLSID", u"{inproc-" + key + u"}");
        setString(key, u"HAL_CLSID", u"{hal-" + key + u"}");
    }
    // Replaces the whole list. An installed device whose instance is not listed here counts as
    // unplugged.
    void present(std::vector<std::u16string> instances) {
        std::vector<std::u16string> paths;
        for (const auto& instance : instances)
            paths.push_back(interfacePath(instance));
        enumerator_->setPaths(std::move(paths));
    }

    // Declared first, so the prefix exists before the engine is constructed and is destroyed after
    // it.
    TempPrefix prefix_;
    // The same object is installed with `setDeviceEnumerator`, so later `present` calls change
    // what the engine sees.
    std::shared_ptr<plat::FakeDeviceEnumerator> enumerator_ = std::make_shared<plat::FakeDeviceEnumerator>();
    TestEngine engine_;

  private:
    QZ4SleepProc previousSleep_ = nullptr;
    std::shared_ptr<plat::DeviceEnumerator> previousEnumerator_;
};

}  // namespace kdx::testing
