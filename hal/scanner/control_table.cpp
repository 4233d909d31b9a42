/*
 * Describes in one constant table every client control code that maps straight onto one driver
 * command word, and looks a code up in it. Each row gives the code, its log name, the driver word,
 * which texts and VARIANT data pass each way, what the success line shows and the flags that
 * change the call, and TableControl reads nothing else about the code. Codes 18, 37 and 38 share
 * the log name ZRNHAL_CC_CONTROL, so their log lines look alike. Each row carries at most one
 * flag: NoHandle only on code 0, NeedsConnection only on 3, ResultOnFailure only on 5, BusyOnInUse
 * only on 8, UpdatesCounters only on 19 and NeedsPageName only on 29.
 */
#include "hal/scanner/control_table.h"

#include <array>
#include "lld/contract/command_words.h"

namespace {

using In = ControlTextIn;
using Out = ControlTextOut;
using DIn = ControlDataIn;
using DOut = ControlDataOut;
using Log = ControlSuccessLog;
using Flag = ControlFlag;

// clang-format off
constexpr std::array kRows = {
    //              cc  name                                 log name                             word                                 text in    text out   data in              data out             success line   flags
    ControlCodeRow{  0, u"ZRNHAL_CC_GET_SCANNERS",           u"ZRNHAL_CC_GET_SCANNERS",           ZRNLLD_CMD_GET_DEVICE_LIST,          In::None,  Out::Out,  DIn::None,           DOut::None,          Log::TextOut,  Flag::NoHandle},
    ControlCodeRow{  3, u"ZRNHAL_CC_STATUS",                 u"ZRNHAL_CC_STATUS",                 ZRNLLD_CMD_GET_STATUS,               In::None,  Out::None, DIn::None,           DOut::Dword,         Log::DwordOut, Flag::NeedsConnection},
    ControlCodeRow{  4, u"ZRNHAL_CC_INFO",                   u"ZRNHAL_CC_INFO",                   ZRNLLD_CMD_GET_INFO,                 In::None,  Out::Out,  DIn::None,           DOut::None,          Log::TextOut,  Flag::None},
    ControlCodeRow{  5, u"ZRNHAL_CC_POLL_SENSOR",            u"ZRNHAL_CC_POLL_SENSOR",            ZRNLLD_CMD_POLL_SENSOR,              In::XmlIn, Out::None, DIn::None,           DOut::DwordI4OrUi4,  Log::DwordOut, Flag::ResultOnFailure},
    ControlCodeRow{  6, u"ZRNHAL_CC_GET_SUPPORTED",          u"ZRNHAL_CC_GET_SUPPORTED",          ZRNLLD_CMD_GET_SUPPORTED,            In::None,  Out::Out,  DIn::None,           DOut::None,          Log::TextOut,  Flag::None},
    ControlCodeRow{  7, u"ZRNHAL_CC_GET_CURRENT",            u"ZRNHAL_CC_GET_CURRENT",            ZRNLLD_CMD_GET_CURRENT,              In::None,  Out::Out,  DIn::None,           DOut::None,          Log::TextOut,  Flag::None},
    ControlCodeRow{  8, u"ZRNHAL_CC_SET_CURRENT",            u"ZRNHAL_CC_SET_CURRENT",            ZRNLLD_CMD_SET_CURRENT,              In::XmlIn, Out::Out,  DIn::None,           DOut::None,          Log::TextOut,  Flag::BusyOnInUse},
    ControlCodeRow{  9, u"ZRNHAL_CC_RESET_SETTINGS",         u"ZRNHAL_CC_RESET_SETTINGS",         ZRNLLD_CMD_RESET_CURRENT_SETTINGS,   In::None,  Out::Out,  DIn::None,           DOut::None,          Log::TextOut,  Flag::None},
    ControlCodeRow{ 10, u"ZRNHAL_CC_RESET_HARDWARE",         u"ZRNHAL_CC_RESET_HARDWARE",         ZRNLLD_CMD_RESET_HARDWARE,           In::None,  Out::None, DIn::None,           DOut::None,          Log::Bare,     Flag::None},
    ControlCodeRow{ 11, u"ZRNHAL_CC_CANCEL_OPERATION",       u"ZRNHAL_CC_CANCEL_OPERATION",       ZRNLLD_CMD_CANCEL_OPERATION,         In::None,  Out::None, DIn::None,           DOut::None,          Log::Bare,     Flag::None},
    ControlCodeRow{ 12, u"ZRNHAL_CC_GET_FIRMWARE_VERSION",   u"ZRNHAL_CC_GET_FIRMWARE_VERSION",   ZRNLLD_CMD_GET_FIRMWARE_VERSION,     In::None,  Out::Out,  DIn::None,           DOut::None,          Log::TextOut,  Flag::None},
    ControlCodeRow{ 13, u"ZRNHAL_CC_WRITE_FIRMWARE",         u"ZRNHAL_CC_WRITE_FIRMWARE",         ZRNLLD_CMD_WRITE_FIRMWARE,           In::XmlIn, Out::Out,  DIn::FirmwareImage,  DOut::None,          Log::TextOut,  Flag::None},
    ControlCodeRow{ 18, u"ZRNHAL_CC_EXEC_CONTROL",           u"ZRNHAL_CC_CONTROL",                ZRNLLD_CMD_EXEC_CONTROL,             In::XmlIn, Out::Out,  DIn::Dword,          DOut::None,          Log::TextIn,   Flag::None},
    ControlCodeRow{ 19, u"ZRNHAL_CC_RESET_SCANNER_COUNTER",  u"ZRNHAL_CC_RESET_SCANNER_COUNTER",  ZRNLLD_CMD_RESET_SCANNER_COUNTER,    In::XmlIn, Out::Out,  DIn::Dword,          DOut::None,          Log::TextOut,  Flag::UpdatesCounters},
    ControlCodeRow{ 22, u"ZRNHAL_CC_WRITE_DEFAULT_FIRMWARE", u"ZRNHAL_CC_WRITE_DEFAULT_FIRMWARE", ZRNLLD_CMD_WRITE_DEFAULT_FIRMWARE,   In::None,  Out::None, DIn::None,           DOut::None,          Log::Bare,     Flag::None},
    ControlCodeRow{ 23, u"ZRNHAL_CC_START_CALIBRATION",      u"ZRNHAL_CC_START_CALIBRATION",      ZRNLLD_CMD_START_CALIBRATION,        In::None,  Out::Out,  DIn::None,           DOut::None,          Log::TextOut,  Flag::None},
    ControlCodeRow{ 24, u"ZRNHAL_CC_GET_CALIBRATION_STATUS", u"ZRNHAL_CC_GET_CALIBRATION_STATUS", ZRNLLD_CMD_GET_CALIBRATION_STATUS,   In::None,  Out::Out,  DIn::Dword,          DOut::Dword,         Log::TextOut,  Flag::None},
    ControlCodeRow{ 25, u"ZRNHAL_CC_START_CLEANING",         u"ZRNHAL_CC_START_CLEANING",         ZRNLLD_CMD_START_CLEANING,           In::None,  Out::Out,  DIn::None,           DOut::None,          Log::TextOut,  Flag::None},
    ControlCodeRow{ 26, u"ZRNHAL_CC_GET_CLEANING_STATUS",    u"ZRNHAL_CC_GET_CLEANING_STATUS",    ZRNLLD_CMD_GET_CLEANING_STATUS,      In::None,  Out::Out,  DIn::Dword,          DOut::Dword,         Log::TextOut,  Flag::None},
    ControlCodeRow{ 27, u"ZRNHAL_CC_LCD_SPLASH",             u"ZRNHAL_CC_LCD_SPLASH",             ZRNLLD_CMD_LCD_SPLASH,               In::None,  Out::None, DIn::None,           DOut::None,          Log::Bare,     Flag::None},
    ControlCodeRow{ 28, u"ZRNHAL_CC_SET_LCD_COLORS",         u"ZRNHAL_CC_SET_LCD_COLORS",         ZRNLLD_CMD_SET_LCD_COLORS,           In::None,  Out::None, DIn::Int64,          DOut::None,          Log::Bare,     Flag::None},
    ControlCodeRow{ 29, u"ZRNHAL_CC_WRITE_TO_LCD",           u"ZRNHAL_CC_WRITE_TO_LCD",           ZRNLLD_CMD_WRITE_LCD,                In::XmlIn, Out::None, DIn::ByteArray,      DOut::None,          Log::Bare,     Flag::NeedsPageName},
    ControlCodeRow{ 31, u"ZRNHAL_CC_POLL_BUTTON",            u"ZRNHAL_CC_POLL_BUTTON",            ZRNLLD_CMD_POLL_BUTTON,              In::XmlIn, Out::None, DIn::None,           DOut::DwordI4OrUi4,  Log::DwordOut, Flag::None},
    ControlCodeRow{ 32, u"ZRNHAL_CC_POLL_BUTTONS",           u"ZRNHAL_CC_POLL_BUTTONS",           ZRNLLD_CMD_POLL_BUTTONS,             In::None,  Out::Out,  DIn::DwordWhenUi4,   DOut::None,          Log::TextOut,  Flag::None},
    ControlCodeRow{ 37, u"ZRNHAL_CC_SET_PAGE_NUMBER",        u"ZRNHAL_CC_CONTROL",                ZRNLLD_CMD_SET_PAGE_NUMBER,          In::None,  Out::None, DIn::Dword,          DOut::None,          Log::TextIn,   Flag::None},
    ControlCodeRow{ 38, u"ZRNHAL_CC_SET_LCD_LANGUAGE",       u"ZRNHAL_CC_CONTROL",                ZRNLLD_CMD_SET_LCD_LANGUAGE,         In::XmlIn, Out::None, DIn::None,           DOut::None,          Log::TextIn,   Flag::None},
};
// clang-format on

}  // namespace

// The rows are in static constexpr storage, so the pointer returned stays valid for the whole
// program and must not be freed.
const ControlCodeRow* FindControlCode(plat::BYTE cc) {
    // A linear scan over the 26 rows; each cc appears once, so the first match is the only one and
    // the row order does not affect the result.
    for (const ControlCodeRow& row : kRows)
        if (row.cc == cc) return &row;
    // Codes such as 1, 2, 14 or 30 have no row and get null, leaving the caller to handle them
    // itself.
    return nullptr;
}
