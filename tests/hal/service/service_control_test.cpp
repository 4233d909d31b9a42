// The service's control handler, its device events and the installation of its handlers, on a module whose
// service scanner and client scanners record what reaches them, with the work posted to the service thread
// run by the test's own thread.
#include "platform/service/service_control.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "hal/scanner/scanner_calls.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/zrn_hal_kdx_service_module.h"
#include "platform/base/ascii_case.h"
#include "platform/base/last_error.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/device_notification.h"
#include "platform/kernel/console_control.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/wait.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "platform/service/event_log.h"
#include "support/device_path_names.h"
#include "support/message_pump.h"
#include "tests/hal/service/service_test_module.h"
#include "tests/testing/temp_prefix.h"

namespace {

using plat::DWORD;

// Symbolic name of the device under test. Its vid_ and pid_ digits are the ids the arrival looks
// up, logged in decimal: 0xe9d2 as 59858 and 0x04e1 as 1249.
constexpr char16_t kPath[] =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
// Same interface class and ids as kPath, but another instance, so not our device.
constexpr char16_t kOtherPath[] =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#5&77&0&9#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
// The device's instance id; an arrival that names it in lower case also counts as ours.
constexpr char16_t kInstanceId[] = u"ROOT\\IMAGE\\0003";
// The forwarded log prints codes in decimal: kArrival shows as 32768 and kRemoved as 32772.
constexpr DWORD kArrival = plat::DBT_DEVICEARRIVAL;
constexpr DWORD kRemoved = plat::DBT_DEVICEREMOVECOMPLETE;

// A scanner without a driver that records the events it gets.
class RecordingScanner final : public CZRNHALScanner {
  public:
    // A scanner on kPath with no driver exports; `service` tells the service scanner apart from a
    // client scanner.
    RecordingScanner(IHALScannerParent* parent, bool service)
        : CZRNHALScanner(parent, kPath, DriverExports{}, u"KDXJ.dll", u"", service) {}
    // Records each session or device notification instead of acting on it, and always answers
    // S_OK.
    plat::HRESULT SessionStateChanged(DWORD event) override {
        events.push_back(event);
        return plat::S_OK;
    }
    void DeviceEvent(DWORD event, const char16_t* name) override {
        // Each forwarded event is recorded as its decimal code, a space, then the name.
        forwarded.push_back(std::to_string(event) + " " + plat::toUtf8(name));
    }

    std::vector<DWORD> events;
    std::vector<std::string> forwarded;
};

// A service module with the device's names and key filled in, its own exit event, and the system
// calls replaced by recorders. Handlers, status reports and serial look-ups can then be checked
// without a service manager.
class ControlModule final : public CZRNHALKDXServiceModule {
  public:
    ControlModule() {
        m_strSymbolicName = kPath;
        m_strDeviceInstanceID = kInstanceId;
        m_strDeviceKey = kdx::testing::kDeviceKey0003;
        // Manual-reset and unsignalled, so ExitSignalled can poll it without consuming the signal.
        m_hExitEvent = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
        m_bService = true;
        PrepareServiceThread();
    }
    ~ControlModule() override { plat::CloseHandle(m_hExitEvent); }

    void SetServiceScanner(CZRNHALScanner* scanner) { m_pServiceScanner = scanner; }
    void SetDeviceKey(std::u16string key) { m_strDeviceKey = std::move(key); }
    void SetSymbolicName(std::u16string name) { m_strSymbolicName = std::move(name); }
    // Polls with a zero timeout.
    bool ExitSignalled() const { return plat::WaitForSingleObject(m_hExitEvent, 0) == plat::WAIT_OBJECT_0; }

    // The states passed to ReportServiceStatus, in order.
    std::vector<DWORD> reported;
    // The answer given to every serial look-up.
    std::u16string serial;
    // One "vendor product driverKey" entry per look-up, with the ids in decimal.
    std::vector<std::string> lookups;
    // The handler registrations: each one's answer.
    bool controlHandler = true;
    bool consoleHandler = true;
    bool deviceNotification = true;
    // The names of the registration calls, in the order they were made.
    std::vector<std::string> registrations;

  protected:
    void ReportServiceStatus(const plat::SERVICE_STATUS& status) override {
        reported.push_back(status.dwCurrentState);
    }
    std::u16string UsbSerialNumber(plat::WORD vendorId, plat::WORD productId,
                                   std::u16string_view driverKeyName) override {
        lookups.push_back(std::to_string(vendorId) + " " + std::to_string(productId) + " " +
                          plat::toUtf8(driverKeyName));
        return serial;
    }
    // Answers &reported as the status handle, or null when controlHandler is false. The last error
    // is set to 1060 either way, so a failure carries that code.
    plat::SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerEx(const char16_t* name,
                                                             plat::LPHANDLER_FUNCTION_EX, void*) override {
        registrations.push_back("control " + plat::toUtf8(name));
        plat::SetLastError(1060);
        return controlHandler ? reinterpret_cast<plat::SERVICE_STATUS_HANDLE>(&reported) : nullptr;
    }
    // Records the add flag and leaves 87 as the last error; ServiceMain reports that as its exit
    // code when this answers FALSE.
    plat::BOOL SetConsoleCtrlHandler(plat::PHANDLER_ROUTINE, plat::BOOL add) override {
        registrations.push_back("console " + std::to_string(add));
        plat::SetLastError(87);
        return consoleHandler ? plat::TRUE : plat::FALSE;
    }
    // Records whether the recipient is the status handle from RegisterServiceCtrlHandlerEx (1 if
    // so), then the filter's device type, its class GUID and the flags.
    plat::HDEVNOTIFY RegisterDeviceNotification(plat::HANDLE recipient, const void* filter,
                                                DWORD flags) override {
        const auto* block = static_cast<const plat::DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
        registrations.push_back(
            "devices " + std::to_string(recipient == reinterpret_cast<plat::HANDLE>(&reported)) + " " +
            std::to_string(block->dbcc_devicetype) + " " +
            plat::toUtf8(plat::guidToString(block->dbcc_classguid)) + " " + std::to_string(flags));
        plat::SetLastError(87);
        // Any non-null handle stands for success.
        return deviceNotification ? reinterpret_cast<plat::HDEVNOTIFY>(&registrations) : nullptr;
    }
    plat::BOOL UnregisterDeviceNotification(plat::HDEVNOTIFY) override { return plat::TRUE; }
};

// The texts of the Information entries written to the event log while it lives.
class EventLogEntries final {
  public:
    // Keeps the text after " Information " in each logged line and drops lines of other kinds.
    std::vector<std::string> lines() const {
        std::vector<std::string> texts;
        const std::string tag = " Information ";
        for (const std::u16string& line : log_.lines) {
            const std::string text = plat::toUtf8(line);
            if (const std::size_t at = text.find(tag); at != std::string::npos)
                texts.push_back(text.substr(at + tag.size()));
        }
        return texts;
    }
    void clear() { log_.lines.clear(); }

  private:
    // Captures the event log's lines for this object's lifetime.
    kdx::testing::HookedLines<&plat::setEventLogHook> log_;
};

// Runs the work posted to this thread, and what that work posted.
bool RunPosted() {
    plat::MSG message;
    bool quit = false;
    // Three draining rounds, so work posted by work run in an earlier round runs too. The result
    // tells whether any WM_QUIT came by.
    for (int round = 0; round < 3; ++round)
        while (plat::PeekMessageW(&message, nullptr, 0, 0, plat::PM_REMOVE))
            quit = quit || message.message == plat::WM_QUIT;
    return quit;
}

class ServiceControlTest : public testing::Test {
  protected:
    // Stores kPath as the device key's SymbolicName and gives the module the service scanner plus
    // one client whose calls run on this thread. It also creates the device-present event that the
    // device tests watch.
    ServiceControlTest() {
        kdx::testing::SetRawValue(kdx::testing::kDeviceKey0003, u"SymbolicName", plat::REG_SZ,
                                  kdx::testing::TextBytes(kPath));
        module_.SetServiceScanner(&service_);
        module_.AddScanner(&client_, ScannerCalls::ForCallingThread());
        module_.CreateDevicePresentEvent();
    }
    ~ServiceControlTest() override {
        // Detaches both scanners, then runs whatever is still posted to this thread while the
        // scanners are still alive.
        module_.RemoveScanner(&client_);
        module_.SetServiceScanner(nullptr);
        RunPosted();
    }
    bool PresentSignalled() const {
        return plat::WaitForSingleObject(module_.DevicePresentEvent(), 0) == plat::WAIT_OBJECT_0;
    }
    // The handler's answer to a device event of `type` whose block names `name` in `interfaceClass`.
    DWORD Device(DWORD type, std::u16string_view name,
                 const plat::GUID& interfaceClass = plat::GUID_DEVINTERFACE_IMAGE) {
        // Builds a device-interface broadcast block naming `name` in the class and hands it to
        // HandlerEx as the event's data; the handler's answer is returned.
        std::vector<plat::BYTE> block = plat::deviceInterfaceBroadcast(interfaceClass, name);
        return module_.HandlerEx(plat::SERVICE_CONTROL_DEVICEEVENT, type, block.data(), nullptr);
    }
    // Resets every record between cases; the registrations and the kernel events are left as they
    // are.
    void Clear() {
        service_.events.clear();
        service_.forwarded.clear();
        client_.events.clear();
        module_.reported.clear();
        module_.lookups.clear();
        log_.clear();
    }

    // Members are built in this order: the prefix, the event-log hook so it sees the module's
    // entries, the module, then the scanners that point at it. Destruction runs the other way.
    kdx::testing::TempPrefix prefix_;
    EventLogEntries log_;
    ControlModule module_;
    RecordingScanner service_{&module_, true};
    RecordingScanner client_{&module_, false};
};

TEST_F(ServiceControlTest, TheHandlerAnswersEachControlAsItsTableSays) {
    // One row per control: HandlerEx's answer, what both scanners get once posted work runs, the
    // Information entries, the states reported, and whether the exit event and a quit message
    // follow.
    struct Case {
        DWORD control;
        DWORD type;
        DWORD rc;
        std::vector<DWORD> notified;  // the service scanner's and the client's events, in order
        std::vector<std::string> entries;
        std::vector<DWORD> reported;
        bool exit;
        bool quit;
    };
    const std::vector<DWORD> none;
    const std::vector<std::string> silent;
    // Control 1 alone posts a quit. Control 5 sets the exit event without one. Control 4 reports
    // the RUNNING state set before it. Controls 6 to 10, 12 and 200 answer 120, and 12 and 200
    // also log. For 13 the scanners get 0x4000 plus the type for types 4, 6 and 18. For 14 types 1
    // to 8 are logged, the scanners get types 1, 2 and 5 to 8, and type 9 does neither.
    const Case cases[] = {
        {1, 0, 0, {0}, silent, {plat::SERVICE_STOP_PENDING}, true, true},
        {2, 0, 0, none, silent, none, false, false},
        {3, 0, 0, none, silent, none, false, false},
        {4, 0, 0, none, silent, {plat::SERVICE_RUNNING}, false, false},
        {5, 0, 0, none, silent, none, true, false},
        {6, 0, 120, none, silent, none, false, false},
        {7, 0, 120, none, silent, none, false, false},
        {8, 0, 120, none, silent, none, false, false},
        {9, 0, 120, none, silent, none, false, false},
        {10, 0, 120, none, silent, none, false, false},
        {12, 0, 120, none, {"Bad service request"}, none, false, false},
        {13, 4, 0, {0x4004}, silent, none, false, false},
        {13, 6, 0, {0x4006}, silent, none, false, false},
        {13, 7, 0, none, silent, none, false, false},
        {13, 18, 0, {0x4012}, silent, none, false, false},
        {13, 5, 0, none, silent, none, false, false},
        {14, 1, 0, {1}, {"WTS_CONSOLE_CONNECT"}, none, false, false},
        {14, 2, 0, {2}, {"WTS_CONSOLE_DISCONNECT"}, none, false, false},
        {14, 3, 0, none, {"WTS_REMOTE_CONNECT"}, none, false, false},
        {14, 4, 0, none, {"WTS_REMOTE_DISCONNECT"}, none, false, false},
        {14, 5, 0, {5}, {"WTS_SESSION_LOGON"}, none, false, false},
        {14, 6, 0, {6}, {"WTS_SESSION_LOGOFF"}, none, false, false},
        {14, 7, 0, {7}, {"WTS_SESSION_LOCK"}, none, false, false},
        {14, 8, 0, {8}, {"WTS_SESSION_UNLOCK"}, none, false, false},
        {14, 9, 0, none, silent, none, false, false},
        {200, 0, 120, none, {"Bad service request"}, none, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.control) + " " + std::to_string(c.type));
        Clear();
        // Each row starts with the exit event cleared and the status RUNNING, and the report that
        // setting may make is dropped.
        plat::ResetEvent(module_.ExitEvent());
        module_.SetServiceStatus(plat::SERVICE_RUNNING);
        module_.reported.clear();
        EXPECT_EQ(module_.HandlerEx(c.control, c.type, nullptr, nullptr), c.rc);
        // Nothing reaches a scanner on the handler's thread.
        EXPECT_TRUE(service_.events.empty());
        EXPECT_TRUE(client_.events.empty());
        EXPECT_EQ(log_.lines(), c.entries);
        EXPECT_EQ(module_.reported, c.reported);
        EXPECT_EQ(module_.ExitSignalled(), c.exit);
        // Posted work runs here, so the scanner checks below see what the handler queued.
        EXPECT_EQ(RunPosted(), c.quit);
        EXPECT_EQ(service_.events, c.notified);
        EXPECT_EQ(client_.events, c.notified);
    }
}

// A console connect decides the service scanner's polling again right after its own notification.
TEST_F(ServiceControlTest, AConsoleConnectUpdatesTheButtonPolling) {
    // The handler alone leaves polling off; only the posted work turns it back on.
    service_.SetButtonPolling(false);
    module_.HandlerEx(plat::SERVICE_CONTROL_SESSIONCHANGE, 1, nullptr, nullptr);
    EXPECT_FALSE(service_.ButtonPolling());
    RunPosted();
    EXPECT_TRUE(service_.ButtonPolling());
}

TEST_F(ServiceControlTest, DeviceEventsAreForwardedAndOnlyOurDeviceChangesTheEvent) {
    struct Case {
        const char* name;
        std::u16string interfaceName;
        DWORD type;
        plat::GUID interfaceClass;
        bool presentBefore;
        std::string forwarded;
        std::vector<DWORD> notified;
        bool presentAfter;
    };
    // kPath with its ASCII letters upper-cased, to show that the match ignores case.
    std::u16string shouted(kPath);
    std::ranges::transform(shouted, shouted.begin(), plat::asciiUpper);
    const std::string ours = plat::toUtf8(kPath);
    // Every event reaches the service scanner with the block's name, and a block of another
    // interface class gives an empty name. Only our device changes the present event and notifies
    // the scanners: arrival sets it, removal complete clears it, a failed query-remove notifies
    // but keeps it, and remove pending is only forwarded.
    const Case cases[] = {
        {"ours by SymbolicName, in other case",
         shouted,
         kArrival,
         plat::GUID_DEVINTERFACE_IMAGE,
         false,
         "32768 " + plat::toUtf8(shouted),
         {kArrival},
         true},
        {"ours by DeviceInstanceID without usb",
         u"root\\image\\0003",
         kArrival,
         plat::GUID_DEVINTERFACE_IMAGE,
         false,
         "32768 root\\image\\0003",
         {kArrival},
         true},
        {"another scanner of the class",
         kOtherPath,
         kArrival,
         plat::GUID_DEVINTERFACE_IMAGE,
         false,
         "32768 " + plat::toUtf8(kOtherPath),
         {},
         false},
        {"another interface class", kPath, kArrival, plat::GUID_NULL, false, "32768 ", {}, false},
        {"removal complete",
         kPath,
         kRemoved,
         plat::GUID_DEVINTERFACE_IMAGE,
         true,
         "32772 " + ours,
         {kRemoved},
         false},
        {"query-remove failed keeps the state",
         kPath,
         plat::DBT_DEVICEQUERYREMOVEFAILED,
         plat::GUID_DEVINTERFACE_IMAGE,
         true,
         "32770 " + ours,
         {plat::DBT_DEVICEQUERYREMOVEFAILED},
         true},
        {"remove pending does nothing more",
         kPath,
         plat::DBT_DEVICEREMOVEPENDING,
         plat::GUID_DEVINTERFACE_IMAGE,
         true,
         "32771 " + ours,
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        // Sets the present event's state beforehand, so both clearing and keeping can be seen.
        if (c.presentBefore)
            plat::SetEvent(module_.DevicePresentEvent());
        else
            plat::ResetEvent(module_.DevicePresentEvent());
        EXPECT_EQ(Device(c.type, c.interfaceName, c.interfaceClass), 0u);
        EXPECT_EQ(PresentSignalled(), c.presentAfter);
        // Forwarding is posted too, so nothing has arrived before RunPosted.
        EXPECT_TRUE(service_.forwarded.empty());
        RunPosted();
        EXPECT_EQ(service_.forwarded, std::vector<std::string>{c.forwarded});
        EXPECT_EQ(service_.events, c.notified);
        EXPECT_EQ(client_.events, c.notified);
    }

    // Without data, or with a block of another device type, the name is empty and nothing else happens.
    Clear();
    plat::ResetEvent(module_.DevicePresentEvent());
    std::vector<plat::BYTE> handleBlock =
        plat::deviceInterfaceBroadcast(plat::GUID_DEVINTERFACE_IMAGE, kPath);
    // Device type 6 turns the block into another kind while it still holds kPath.
    reinterpret_cast<plat::DEV_BROADCAST_DEVICEINTERFACE_W*>(handleBlock.data())->dbcc_devicetype = 6;
    EXPECT_EQ(module_.HandlerEx(plat::SERVICE_CONTROL_DEVICEEVENT, kArrival, nullptr, nullptr), 0u);
    EXPECT_EQ(module_.HandlerEx(plat::SERVICE_CONTROL_DEVICEEVENT, kArrival, handleBlock.data(), nullptr),
              0u);
    RunPosted();
    // Both events are forwarded with an empty name.
    EXPECT_EQ(service_.forwarded, (std::vector<std::string>{"32768 ", "32768 "}));
    EXPECT_TRUE(service_.events.empty());
    EXPECT_FALSE(PresentSignalled());
    // No serial look-up was made.
    EXPECT_TRUE(module_.lookups.empty());
}

TEST_F(ServiceControlTest, AnArrivalRecordsTheSerialNumberAndWhetherTheDeviceIsRemote) {
    struct Case {
        const char* name;
        std::u16string serial;
        std::optional<std::u16string> storedSerial;
        std::vector<plat::BYTE> storedRemote;  // raw REG_DWORD bytes; empty: none
        bool remoteAsText;
        std::u16string serialAfter;
        DWORD remoteAfter;
    };
    // Little-endian REG_DWORD bytes for 0 and 1.
    const std::vector<plat::BYTE> zero{0, 0, 0, 0};
    const std::vector<plat::BYTE> one{1, 0, 0, 0};
    // A returned serial is written in lower case unless the stored one matches it ignoring case,
    // and Remote becomes 0. With no serial the stored serial stays and Remote becomes 1. A Remote
    // stored as text does not change either outcome.
    const Case cases[] = {
        {"a new serial is written in lower case", u"KDX0000001", std::nullopt, {}, false, u"kdx0000001", 0},
        {"the same serial in other case is not written", u"kdx0000001", u"KDX0000001", one, false,
         u"KDX0000001", 0},
        {"no serial makes the device remote", u"", u"kdx0000001", zero, false, u"kdx0000001", 1},
        {"an unreadable Remote counts as 2", u"", std::nullopt, zero, true, u"<missing>", 1},
        {"an unreadable Remote with a serial", u"AB12", std::nullopt, one, true, u"ab12", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        plat::UniqueKey key;
        // Both values are deleted, so each row starts from only what it stores.
        plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kdx::testing::kDeviceKey0003, 0, plat::KEY_ALL_ACCESS,
                            key.out());
        plat::RegDeleteValueW(key.get(), u"SerialNumber");
        plat::RegDeleteValueW(key.get(), u"Remote");
        if (c.storedSerial)
            kdx::testing::SetRawValue(kdx::testing::kDeviceKey0003, u"SerialNumber", plat::REG_SZ,
                                      kdx::testing::TextBytes(*c.storedSerial));
        if (!c.storedRemote.empty())
            kdx::testing::SetRawValue(kdx::testing::kDeviceKey0003, u"Remote",
                                      c.remoteAsText ? plat::REG_SZ : plat::REG_DWORD, c.storedRemote);
        module_.serial = c.serial;
        plat::ResetEvent(module_.DevicePresentEvent());

        Device(kArrival, kPath);
        // The ids come from kPath (e9d2 and 04e1 as 59858 and 1249); the driver key is the device
        // key's path from its class GUID on.
        EXPECT_EQ(module_.lookups,
                  std::vector<std::string>{"59858 1249 {6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0003"});
        // The sentinel stays when SerialNumber cannot be read; 99 plays the same part for Remote.
        std::u16string serialAfter = u"<missing>";
        module_.ReadDeviceKeyString(u"SerialNumber", serialAfter);
        EXPECT_EQ(plat::toUtf8(serialAfter), plat::toUtf8(c.serialAfter));
        DWORD remote = 99;
        // Remote must read back as a DWORD after every arrival.
        EXPECT_EQ(module_.ReadDeviceKeyDword(u"Remote", remote), plat::S_OK);
        EXPECT_EQ(remote, c.remoteAfter);
        // The present event is set whatever the look-up found.
        EXPECT_TRUE(PresentSignalled());
        RunPosted();
    }

    // A device key path without a driver key name: no look-up, no writes, and the event is set all the same.
    Clear();
    module_.SetDeviceKey(u"SYSTEM\\NoClass\\0003");
    plat::ResetEvent(module_.DevicePresentEvent());
    Device(kArrival, kPath);
    EXPECT_TRUE(module_.lookups.empty());
    EXPECT_TRUE(PresentSignalled());
    RunPosted();
    // The scanners still get the arrival.
    EXPECT_EQ(service_.events, std::vector<DWORD>{kArrival});
}

// The arrival reads the ids from the 17 characters at the SymbolicName's first "vid_", whatever else the name
// holds; ids that are not plain hexadecimal digits there ask for no serial number.
TEST_F(ServiceControlTest, AnArrivalAsksForTheSerialOnlyWithIdsItCanRead) {
    // Each look-up logs the vendor and product ids, then this suffix.
    const std::string driverKey = " {6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0003";
    struct Case {
        const char16_t* symbolicName;
        std::vector<std::string> lookups;
    };
    // Inside the 17-character window the vendor digits must follow "vid_" at once and end at
    // "&pid_", and the product digits follow it. A leading space, a sign, 0x, a missing "&" or no
    // product digit inside the window asks for nothing.
    const Case cases[] = {
        {u"\\\\?\\USB#VID_E9D2&PID_04E1#X", {"59858 1249" + driverKey}},    // either case, no class
        {u"junk vid_1&pid_2 vid_3&pid_4", {"1 2" + driverKey}},             // the first "vid_"
        {u"\\\\?\\usb#vid_e9d2&pid_04e1ff#x", {"59858 1249" + driverKey}},  // cut at 17 characters
        {u"\\\\?\\usb#vid_0000e9d2&pid_04e1#x", {}},                        // no product digit within the 17
        {u"\\\\?\\usb#vid_ e9d2&pid_04e1#x", {}},  // no space, sign or "0x" before the digits
        {u"\\\\?\\usb#vid_+e9d2&pid_04e1#x", {}},
        {u"\\\\?\\usb#vid_0xe9d&pid_04e1#x", {}},
        {u"\\\\?\\usb#vid_e9d2-pid_04e1#x", {}},
        {u"\\\\?\\usb#pid_04e1#x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.symbolicName));
        Clear();
        module_.SetSymbolicName(c.symbolicName);
        module_.serial = u"";
        // The block names the instance id, so the arrival counts as ours whatever the symbolic
        // name holds, and the name only supplies the ids.
        Device(kArrival, kInstanceId);  // the device named by its instance id
        EXPECT_EQ(module_.lookups, c.lookups);
        EXPECT_TRUE(PresentSignalled());
        RunPosted();
    }
    // Puts kPath back as the symbolic name.
    module_.SetSymbolicName(kPath);
}

TEST_F(ServiceControlTest, TheConsoleHandlerAnswersTrueForALogOffOnly) {
    EXPECT_EQ(module_.ConsoleHandlerRoutine(plat::CTRL_C_EVENT), plat::FALSE);
    // The control type is logged as eight hex digits; only logoff answers TRUE and adds an entry
    // of its own.
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"ConsoleHandlerRoutine dwCtrlType:00000000"});
    log_.clear();
    EXPECT_EQ(module_.ConsoleHandlerRoutine(plat::CTRL_LOGOFF_EVENT), plat::TRUE);
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{"ConsoleHandlerRoutine dwCtrlType:00000005", "CTRL_LOGOFF_EVENT"}));
}

// An event-log entry is cut to 255 characters.
TEST_F(ServiceControlTest, EventLogEntriesHoldAtMost255Characters) {
    module_.LogEvent(u"%s", std::u16string(300, u'x'));
    // 300 characters passed through a %s format come out as the first 255.
    EXPECT_EQ(log_.lines(), std::vector<std::string>{std::string(255, 'x')});
}

TEST_F(ServiceControlTest, TheHandlersAreInstalledInOrderAndTheFirstFailureIsLogged) {
    // The expected record of a device registration made for the status handle.
    const std::string devices = "devices 1 5 {6BDD1FC6-810F-11D0-BEC7-08002BE2092F} 1";
    struct Case {
        bool control, console, notification;
        plat::BOOL result;
        std::vector<std::string> registrations;
        std::vector<std::string> entries;
    };
    const std::string control = "control " + plat::toUtf8(module_.ServiceName());
    // Registration goes control, console, devices and stops at the first failure, so later ones
    // are never tried. Only that failure is logged.
    const Case cases[] = {
        {true, true, true, plat::TRUE, {control, "console 1", devices}, {}},
        {false, true, true, plat::FALSE, {control}, {"HandlerEx is not installed"}},
        {true, false, true, plat::FALSE, {control, "console 1"}, {"ConsoleCtrlHandler is not installed"}},
        {true,
         true,
         false,
         plat::FALSE,
         {control, "console 1", devices},
         {"DeviceNotificationHandler is not installed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries.empty() ? "all" : c.entries.front());
        Clear();
        module_.registrations.clear();
        module_.controlHandler = c.control;
        module_.consoleHandler = c.console;
        module_.deviceNotification = c.notification;
        EXPECT_EQ(module_.RegisterHandlers(), c.result);
        EXPECT_EQ(module_.registrations, c.registrations);
        EXPECT_EQ(log_.lines(), c.entries);
        // The accepted controls are 0xE7 whatever the registrations answer.
        EXPECT_EQ(module_.m_status.dwControlsAccepted, 0xE7u);
    }
}

// A client's call that reaches the service thread after its loop has ended runs in a pumping wait of the
// end steps; its wait for a lock another holder keeps must give up at once, whichever way the loop ended.
TEST_F(ServiceControlTest, ACallArrivingAfterTheLoopEndedGivesUpWaitingForAnotherHolder) {
    module_.SetServiceScanner(nullptr);
    const struct {
        DWORD control;
        const char* name;
    } cases[] = {{plat::SERVICE_CONTROL_STOP, "stop"}, {plat::SERVICE_CONTROL_SHUTDOWN, "shutdown"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ResetEvent(module_.ExitEvent());
        // Stop or shutdown ends the loop, so RunMessageLoop returns before the client's call
        // arrives.
        module_.HandlerEx(c.control, 0, nullptr, nullptr);
        module_.RunMessageLoop();

        plat::UniqueHandle held(plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr));
        plat::UniqueHandle ran(plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr));
        // Should the wait not give up, the holder lets go after a while, so the test fails instead of
        // hanging.
        std::thread holder([&] {
            // Releases the lock only after 20 seconds without the call having run.
            if (plat::WaitForSingleObject(ran.get(), 20000) == plat::WAIT_TIMEOUT) plat::SetEvent(held.get());
        });
        DWORD lockWait = 0;
        // Stands in for a client's call posted to this thread: it waits, pumping, for the held
        // lock, then signals that it ran.
        plat::postThreadCall(plat::GetCurrentThreadId(), [&] {
            lockWait = WaitWithMessagePumpUntilQuit(held.get(), plat::INFINITE);
            plat::SetEvent(ran.get());
        });
        // As the end steps wait for the button thread to end.
        EXPECT_EQ(WaitWithMessagePump(ran.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
        holder.join();
        // The wait gave up at once instead of lasting until the holder's late release.
        EXPECT_EQ(lockWait, plat::WAIT_TIMEOUT);
        RunPosted();
    }
}

// Once a status handle exists, a start that cannot install its handlers reports STOPPED with the
// failure's code; without one nothing is reported.
TEST_F(ServiceControlTest, AServiceMainWhoseHandlersFailStopsAtOnce) {
    module_.SetServiceScanner(nullptr);
    // Only the console handler fails, so a status handle exists when the failure is reported.
    module_.consoleHandler = false;
    module_.ServiceMain(0, nullptr);
    EXPECT_EQ(module_.reported, std::vector<DWORD>{plat::SERVICE_STOPPED});
    // 87 is the last error that the console registration left.
    EXPECT_EQ(module_.m_status.dwWin32ExitCode, 87u);

    module_.reported.clear();
    module_.controlHandler = false;
    // Clears the handle the first run left, so the second run has none when its control handler
    // fails.
    module_.m_hServiceStatus = nullptr;
    module_.ServiceMain(0, nullptr);
    EXPECT_TRUE(module_.reported.empty());
}

}  // namespace
