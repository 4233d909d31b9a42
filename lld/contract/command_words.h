/*
 * Defines the command words a caller passes to Control. A word's top six bits are flags that
 * decide how Control treats it: the device flag sends it through the handle's busy mark to the
 * driver object, four flags name the arguments CheckArguments requires, and the force flag lets
 * the call enter a device another call holds.
 */
#pragma once
#include "platform/base/types.h"

// The driver's command words: the first argument of `Control` after the device handle. The high bits of a
// word are its flags, the low bits the operation.

// Command-word flags.
inline constexpr plat::DWORD ZRNLLD_CMD_FLAG_DEVICE = 0x80000000;
// With XML_IN a null strIn fails with 0x8005; with XML_OUT a null pstrOut; with BUFFER_IN a null
// pIn or zero size; with VALUE_OUT a null pOut, null size pointer or zero size.
inline constexpr plat::DWORD ZRNLLD_CMD_FLAG_XML_IN = 0x40000000;
inline constexpr plat::DWORD ZRNLLD_CMD_FLAG_XML_OUT = 0x20000000;
inline constexpr plat::DWORD ZRNLLD_CMD_FLAG_BUFFER_IN = 0x10000000;
inline constexpr plat::DWORD ZRNLLD_CMD_FLAG_VALUE_OUT = 0x08000000;
// SESSION_STATE_CHANGED is the one word here that carries it: 0x94000018 is device, buffer in and
// force.
inline constexpr plat::DWORD ZRNLLD_CMD_FLAG_FORCE = 0x04000000;

// Command words.
inline constexpr plat::DWORD ZRNLLD_CMD_LOCK_SCANNER = 0x90000001;
inline constexpr plat::DWORD ZRNLLD_CMD_UNLOCK_SCANNER = 0x80000002;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_DEVICE_LIST = 0x20000003;
// Has no device flag because no handle exists yet; the new handle comes back through pOut, as
// VALUE_OUT requires.
inline constexpr plat::DWORD ZRNLLD_CMD_OPEN_SCANNER = 0x48000004;
// Handled by the export layer itself, which unlinks and deletes the device instead of passing the
// word on.
inline constexpr plat::DWORD ZRNLLD_CMD_CLOSE_SCANNER = 0x80000005;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_NAMESPACE_LIST = 0x20000006;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_SCHEMA = 0x60000007;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_STATUS = 0x88000008;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_INFO = 0xA0000009;
inline constexpr plat::DWORD ZRNLLD_CMD_POLL_SENSOR = 0xC800000A;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_SUPPORTED = 0xA000000B;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_CURRENT = 0xA000000C;
inline constexpr plat::DWORD ZRNLLD_CMD_SET_CURRENT = 0xC000000D;
inline constexpr plat::DWORD ZRNLLD_CMD_RESET_CURRENT_SETTINGS = 0xA000000E;
// Control refuses this word before any lock, so it never reaches a device.
inline constexpr plat::DWORD ZRNLLD_CMD_RESET_HARDWARE = 0x8000000F;
inline constexpr plat::DWORD ZRNLLD_CMD_CANCEL_OPERATION = 0x80000010;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_FIRMWARE_VERSION = 0xA0000011;
inline constexpr plat::DWORD ZRNLLD_CMD_WRITE_FIRMWARE = 0xD0000012;
inline constexpr plat::DWORD ZRNLLD_CMD_POLL_BUTTON = 0xC8000013;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_INDICATOR = 0xC8000014;
inline constexpr plat::DWORD ZRNLLD_CMD_SET_INDICATOR = 0xD0000015;
inline constexpr plat::DWORD ZRNLLD_CMD_EXEC_CONTROL = 0xD0000016;
inline constexpr plat::DWORD ZRNLLD_CMD_RESET_SCANNER_COUNTER = 0xD0000017;
inline constexpr plat::DWORD ZRNLLD_CMD_SESSION_STATE_CHANGED = 0x94000018;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_CALIBRATION_STATUS = 0xB8000019;
inline constexpr plat::DWORD ZRNLLD_CMD_START_CALIBRATION = 0xA000001A;
inline constexpr plat::DWORD ZRNLLD_CMD_POLL_BUTTONS = 0xA000001B;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_BACKGROUND_DATA = 0xA000001D;
inline constexpr plat::DWORD ZRNLLD_CMD_WRITE_DEFAULT_FIRMWARE = 0x8000001E;
inline constexpr plat::DWORD ZRNLLD_CMD_GET_CLEANING_STATUS = 0xB800001F;
inline constexpr plat::DWORD ZRNLLD_CMD_START_CLEANING = 0xA0000020;
inline constexpr plat::DWORD ZRNLLD_CMD_LCD_SPLASH = 0x80000021;
inline constexpr plat::DWORD ZRNLLD_CMD_SET_LCD_COLORS = 0x90000022;
inline constexpr plat::DWORD ZRNLLD_CMD_WRITE_LCD = 0x90000023;
inline constexpr plat::DWORD ZRNLLD_CMD_PASS_THROUGH = 0xE0000024;
inline constexpr plat::DWORD ZRNLLD_CMD_RESERVED_25 = 0xD0000025;
inline constexpr plat::DWORD ZRNLLD_CMD_SET_PAGE_NUMBER = 0x90000026;
inline constexpr plat::DWORD ZRNLLD_CMD_SET_LCD_LANGUAGE = 0x80000027;
