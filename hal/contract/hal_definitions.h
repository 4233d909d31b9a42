#pragma once
#include <array>
#include <string>
#include <string_view>
#include "platform/base/types.h"

// What the HAL service and its clients (the in-process module, the panel, the tools) share: the ten
// service classes with their application ids, the two positive results of IZRNHAL, the closing event and
// the control codes. Header-only, so every deliverable takes the same values.

// One service instance's identity; both texts are registry-form with braces.
struct ZRNHALInstance {
    const char16_t* HAL_CLSID;  // the class id of ZRNHALKDX_n
    const char16_t* APPID;      // its application id
};

// Indexed by the instance digit n of the service's file name.
inline constexpr std::array<ZRNHALInstance, 10> ZRNHALInstanceTable{{
    {u"{5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}", u"{B48C7553-D5AC-4963-9E6F-D5662FD6F605}"},
    {u"{F2293095-377E-456F-B75B-1F3A9E79B212}", u"{1F111D20-1B7A-4670-A015-C6FA30F9C2C2}"},
    {u"{A7C0B369-2008-4B61-B35C-745E2A190C93}", u"{719675E7-4917-4D31-A9BD-01BB7362E057}"},
    {u"{E47563CD-8A28-41AB-B1B7-51CE0BA14F3C}", u"{1F0605E7-677B-4394-BCAA-ABB233D9039A}"},
    {u"{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}", u"{A2405D1F-37E7-4D3A-9A2D-7F2C27087254}"},
    {u"{3A258428-29C1-42AC-B9DF-ABE28F57C68E}", u"{7CE6F6A9-1031-47F7-91D7-1885B71F8D84}"},
    {u"{8DCFD4B4-DF0A-4AB7-A590-6CF7D56F25EA}", u"{14E9AF9C-77D0-483D-8359-37D4A53282C7}"},
    {u"{94758656-1F3E-4595-A09A-44BCA19BE870}", u"{E424E5E3-5D35-4866-AF47-217EB8439CC1}"},
    {u"{F8F88C6D-3E97-4A99-9B91-31472DB4B786}", u"{F1A1EB42-827E-4507-B471-AC637226FDFC}"},
    {u"{2B028FB2-B34E-4715-9664-0F47681B3118}", u"{947AEB4B-352A-4929-ADED-C6E706D8B750}"},
}};

// IZRNHAL's two positive results: a client that only tests for failure takes them as success, so callers
// compare them explicitly.
inline constexpr plat::HRESULT ZRNHAL_RESULT_LLD_FAILED = 12;  // a driver command answered false
inline constexpr plat::HRESULT ZRNHAL_RESULT_BUSY = 170;       // the device is in use

// IZRNHAL::Read's own failures: the caller holds no lock, or asked for a boundary outside 1 to 6.
inline constexpr plat::HRESULT ZRNHAL_E_SCANNER_NOT_LOCKED = static_cast<plat::HRESULT>(0xE0010001);
inline constexpr plat::HRESULT ZRNHAL_E_UNKNOWN_SESSION_LEVEL = static_cast<plat::HRESULT>(0xE0010007);

// The session event a scanner sends its driver connection before closing it.
inline constexpr plat::DWORD ZRNHAL_EVENT_CLOSING = 0x8024;
// The session event the service's own scanner sends its connection after a resume.
inline constexpr plat::DWORD ZRNHAL_EVENT_RESUMED = 0x4112;

// Control codes: bits 0-7 of the control word of IZRNHAL::Control.
inline constexpr plat::LONG ZRNHAL_CC_GET_SCANNERS = 0;
inline constexpr plat::LONG ZRNHAL_CC_STATUS = 3;
inline constexpr plat::LONG ZRNHAL_CC_INFO = 4;
inline constexpr plat::LONG ZRNHAL_CC_POLL_SENSOR = 5;
inline constexpr plat::LONG ZRNHAL_CC_GET_SUPPORTED = 6;
inline constexpr plat::LONG ZRNHAL_CC_GET_CURRENT = 7;
inline constexpr plat::LONG ZRNHAL_CC_SET_CURRENT = 8;
inline constexpr plat::LONG ZRNHAL_CC_RESET_SETTINGS = 9;
inline constexpr plat::LONG ZRNHAL_CC_RESET_HARDWARE = 10;
inline constexpr plat::LONG ZRNHAL_CC_CANCEL_OPERATION = 11;
inline constexpr plat::LONG ZRNHAL_CC_GET_FIRMWARE_VERSION = 12;
inline constexpr plat::LONG ZRNHAL_CC_WRITE_FIRMWARE = 13;
inline constexpr plat::LONG ZRNHAL_CC_OPEN_SCANNER = 14;
inline constexpr plat::LONG ZRNHAL_CC_CLOSE_SCANNER = 15;
// The input of ZRNHAL_CC_OPEN_SCANNER from a client that names the service class: its HAL_CLSID document.
inline std::u16string OpenScannerDocument(std::u16string_view halClsid) {
    std::u16string document = u"<HAL_CLSID>\r\n\t";
    document += halClsid;
    document += u"\r\n</HAL_CLSID>";
    return document;
}
inline constexpr plat::LONG ZRNHAL_CC_ALLOCATE_RBLOCKS = 16;
inline constexpr plat::LONG ZRNHAL_CC_RELEASE_RBLOCKS = 17;
inline constexpr plat::LONG ZRNHAL_CC_EXEC_CONTROL = 18;
inline constexpr plat::LONG ZRNHAL_CC_RESET_SCANNER_COUNTER = 19;
inline constexpr plat::LONG ZRNHAL_CC_ALLOCATEVBUFF = 20;
inline constexpr plat::LONG ZRNHAL_CC_RELEASEVBUFF = 21;
inline constexpr plat::LONG ZRNHAL_CC_WRITE_DEFAULT_FIRMWARE = 22;
inline constexpr plat::LONG ZRNHAL_CC_START_CALIBRATION = 23;
inline constexpr plat::LONG ZRNHAL_CC_GET_CALIBRATION_STATUS = 24;
inline constexpr plat::LONG ZRNHAL_CC_START_CLEANING = 25;
inline constexpr plat::LONG ZRNHAL_CC_GET_CLEANING_STATUS = 26;
inline constexpr plat::LONG ZRNHAL_CC_LCD_SPLASH = 27;
inline constexpr plat::LONG ZRNHAL_CC_SET_LCD_COLORS = 28;
inline constexpr plat::LONG ZRNHAL_CC_WRITE_TO_LCD = 29;
inline constexpr plat::LONG ZRNHAL_CC_PASS_THROUGH = 30;
inline constexpr plat::LONG ZRNHAL_CC_POLL_BUTTON = 31;
inline constexpr plat::LONG ZRNHAL_CC_POLL_BUTTONS = 32;
inline constexpr plat::LONG ZRNHAL_CC_DISABLE_BUTTON_THREAD = 33;
inline constexpr plat::LONG ZRNHAL_CC_ENABLE_BUTTON_THREAD = 34;
inline constexpr plat::LONG ZRNHAL_CC_SET_PROCESS_ID = 35;
inline constexpr plat::LONG ZRNHAL_CC_EXTRACT_HELP = 36;
inline constexpr plat::LONG ZRNHAL_CC_SET_PAGE_NUMBER = 37;
inline constexpr plat::LONG ZRNHAL_CC_SET_LCD_LANGUAGE = 38;
