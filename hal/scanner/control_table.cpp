#include "hal/scanner/control_table.h"

#include <array>
#include "lld/contract/command_words.h"

namespace {

using In = ControlTextIn;
using Out = ControlTextOut;
using DIn = ControlDataIn;
using DOut = ControlDataOut;
using Log = ControlSuccessLog;

// clang-format off
constexpr std::array kRows = {
    //              cc  name                                 log name                             word                                 handle text in    text out  data in              data out            success line  busy   result conn   page   counters
    ControlCodeRow{  0, u"ZRNHAL_CC_GET_SCANNERS",           u"ZRNHAL_CC_GET_SCANNERS",           ZRNLLD_CMD_GET_DEVICE_LIST,          false, In::None,  Out::Out,  DIn::None,          DOut::None,         Log::TextOut, false, false, false, false, false},
    ControlCodeRow{  3, u"ZRNHAL_CC_STATUS",                 u"ZRNHAL_CC_STATUS",                 ZRNLLD_CMD_GET_STATUS,               true,  In::None,  Out::None, DIn::None,          DOut::Dword,        Log::DwordOut, false, false, true, false, false},
    ControlCodeRow{  4, u"ZRNHAL_CC_INFO",                   u"ZRNHAL_CC_INFO",                   ZRNLLD_CMD_GET_INFO,                 true,  In::None,  Out::Out,  DIn::None,          DOut::None,         Log::TextOut, false, false, false, false, false},
    ControlCodeRow{  5, u"ZRNHAL_CC_POLL_SENSOR",            u"ZRNHAL_CC_POLL_SENSOR",            ZRNLLD_CMD_POLL_SENSOR,              true,  In::XmlIn, Out::None, DIn::None,          DOut::DwordI4OrUi4, Log::DwordOut, false, true, false, false, false},
    ControlCodeRow{  6, u"ZRNHAL_CC_GET_SUPPORTED",          u"ZRNHAL_CC_GET_SUPPORTED",          ZRNLLD_CMD_GET_SUPPORTED,            true,  In::None,  Out::Out,  DIn::None,          DOut::None,         Log::TextOut, false, false, false, false, false},
    ControlCodeRow{  7, u"ZRNHAL_CC_GET_CURRENT",            u"ZRNHAL_CC_GET_CURRENT",            ZRNLLD_CMD_GET_CURRENT,              true,  In::None,  Out::Out,  DIn::None,          DOut::None,         Log::TextOut, false, false, false, false, false},
    ControlCodeRow{  8, u"ZRNHAL_CC_SET_CURRENT",            u"ZRNHAL_CC_SET_CURRENT",            ZRNLLD_CMD_SET_CURRENT,              true,  In::XmlIn, Out::Out,  DIn::None,          DOut::None,         Log::TextOut, true,  false, false, false, false},
    ControlCodeRow{  9, u"ZRNHAL_CC_RESET_SETTINGS",         u"ZRNHAL_CC_RESET_SETTINGS",         ZRNLLD_CMD_RESET_CURRENT_SETTINGS,   true,  In::None,  Out::Out,  DIn::None,          DOut::None,         Log::TextOut, false, false, false, false, false},
    ControlCodeRow{ 10, u"ZRNHAL_CC_RESET_HARDWARE",         u"ZRNHAL_CC_RESET_HARDWARE",         ZRNLLD_CMD_RESET_HARDWARE,           true,  In::None,  Out::None, DIn::None,          DOut::None,         Log::Bare,    false, false, false, false, false},
    ControlCodeRow{ 11, u"ZRNHAL_CC_CANCEL_OPERATION",       u"ZRNHAL_CC_CANCEL_OPERATION",       ZRNLLD_CMD_CANCEL_OPERATION,         true,  In::None,  Out::None, DIn::None,          DOut::None,         Log::Bare,    false, false, false, false, false},
    ControlCodeRow{ 12, u"ZRNHAL_CC_GET_FIRMWARE_VERSION",   u"ZRNHAL_CC_GET_FIRMWARE_VERSION",   ZRNLLD_CMD_GET_FIRMWARE_VERSION,     true,  In::None,  Out::Out,  DIn::None,          DOut::None,         Log::TextOut, false, false, false, false, false},
    ControlCodeRow{ 13, u"ZRNHAL_CC_WRITE_FIRMWARE",         u"ZRNHAL_CC_WRITE_FIRMWARE",         ZRNLLD_CMD_WRITE_FIRMWARE,           true,  In::XmlIn, Out::Out,  DIn::FirmwareImage, DOut::None,         Log::TextOut, false, false, false, false, false},
    ControlCodeRow{ 18, u"ZRNHAL_CC_EXEC_CONTROL",           u"ZRNHAL_CC_CONTROL",                ZRNLLD_CMD_EXEC_CONTROL,             true,  In::XmlIn, Out::Out,  DIn::Dword,         DOut::None,         Log::TextIn,  false, false, false, false, false},
    ControlCodeRow{ 19, u"ZRNHAL_CC_RESET_SCANNER_COUNTER",  u"ZRNHAL_CC_RESET_SCANNER_COUNTER",  ZRNLLD_CMD_RESET_SCANNER_COUNTER,    true,  In::XmlIn, Out::Out,  DIn::Dword,         DOut::None,         Log::TextOut, false, false, false, false, true},
    ControlCodeRow{ 22, u"ZRNHAL_CC_WRITE_DEFAULT_FIRMWARE", u"ZRNHAL_CC_WRITE_DEFAULT_FIRMWARE", ZRNLLD_CMD_WRITE_DEFAULT_FIRMWARE,   true,  In::None,  Out::None, DIn::None,          DOut::None,         Log::Bare,    false, false, false, false, false},
    ControlCodeRow{ 23, u"ZRNHAL_CC_START_CALIBRATION",      u"ZRNHAL_CC_START_CALIBRATION",      ZRNLLD_CMD_START_CALIBRATION,        true,  In::None,  Out::Out,  DIn::None,          DOut::None,         Log::TextOut, false, false, false, false, false},
    ControlCodeRow{ 24, u"ZRNHAL_CC_GET_CALIBRATION_STATUS", u"ZRNHAL_CC_GET_CALIBRATION_STATUS", ZRNLLD_CMD_GET_CALIBRATION_STATUS,   true,  In::None,  Out::Out,  DIn::Dword,         DOut::Dword,        Log::TextOut, false, false, false, false, false},
    ControlCodeRow{ 25, u"ZRNHAL_CC_START_CLEANING",         u"ZRNHAL_CC_START_CLEANING",         ZRNLLD_CMD_START_CLEANING,           true,  In::None,  Out::Out,  DIn::None,          DOut::None,         Log::TextOut, false, false, false, false, false},
    ControlCodeRow{ 26, u"ZRNHAL_CC_GET_CLEANING_STATUS",    u"ZRNHAL_CC_GET_CLEANING_STATUS",    ZRNLLD_CMD_GET_CLEANING_STATUS,      true,  In::None,  Out::Out,  DIn::Dword,         DOut::Dword,        Log::TextOut, false, false, false, false, false},
    ControlCodeRow{ 27, u"ZRNHAL_CC_LCD_SPLASH",             u"ZRNHAL_CC_LCD_SPLASH",             ZRNLLD_CMD_LCD_SPLASH,               true,  In::None,  Out::None, DIn::None,          DOut::None,         Log::Bare,    false, false, false, false, false},
    ControlCodeRow{ 28, u"ZRNHAL_CC_SET_LCD_COLORS",         u"ZRNHAL_CC_SET_LCD_COLORS",         ZRNLLD_CMD_SET_LCD_COLORS,           true,  In::None,  Out::None, DIn::Int64,         DOut::None,         Log::Bare,    false, false, false, false, false},
    ControlCodeRow{ 29, u"ZRNHAL_CC_WRITE_TO_LCD",           u"ZRNHAL_CC_WRITE_TO_LCD",           ZRNLLD_CMD_WRITE_LCD,                true,  In::XmlIn, Out::None, DIn::ByteArray,     DOut::None,         Log::Bare,    false, false, false, true,  false},
    ControlCodeRow{ 31, u"ZRNHAL_CC_POLL_BUTTON",            u"ZRNHAL_CC_POLL_BUTTON",            ZRNLLD_CMD_POLL_BUTTON,              true,  In::XmlIn, Out::None, DIn::None,          DOut::DwordI4OrUi4, Log::DwordOut, false, false, false, false, false},
    ControlCodeRow{ 32, u"ZRNHAL_CC_POLL_BUTTONS",           u"ZRNHAL_CC_POLL_BUTTONS",           ZRNLLD_CMD_POLL_BUTTONS,             true,  In::None,  Out::Out,  DIn::DwordWhenUi4,  DOut::None,         Log::TextOut, false, false, false, false, false},
    ControlCodeRow{ 37, u"ZRNHAL_CC_SET_PAGE_NUMBER",        u"ZRNHAL_CC_CONTROL",                ZRNLLD_CMD_SET_PAGE_NUMBER,          true,  In::None,  Out::None, DIn::Dword,         DOut::None,         Log::TextIn,  false, false, false, false, false},
    ControlCodeRow{ 38, u"ZRNHAL_CC_SET_LCD_LANGUAGE",       u"ZRNHAL_CC_CONTROL",                ZRNLLD_CMD_SET_LCD_LANGUAGE,         true,  In::XmlIn, Out::None, DIn::None,          DOut::None,         Log::TextIn,  false, false, false, false, false},
};
// clang-format on

}  // namespace

const ControlCodeRow* FindControlCode(plat::BYTE cc) {
    for (const ControlCodeRow& row : kRows)
        if (row.cc == cc) return &row;
    return nullptr;
}
