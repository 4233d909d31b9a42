#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "qz4hal/twain/twain_defs.h"

// The stand-in's knobs, each set by one script line "knob=value":
//   fail=DG/DAT/MSG,twrc,twcc        answer that triplet with the result (DAT and MSG by name or 0x number)
//   failcap=cap,MSG,twrc,twcc        the same for one capability (MSG GET, GETCURRENT, SET or ANY)
//   throw=DG/DAT/MSG                 throw a C++ exception out of DS_Entry for that triplet
//   nods2=1                          leave DF_DS2 out of the identity
//   identityfails=1                  fail the identity query
//   lie=indicators | lie=xfermech    read CAP_INDICATORS back TRUE, ICAP_XFERMECH back 2
//   units=refuseinches | units=pixelsonly
//   kind=cap,GET|GETCURRENT,ONEVALUE|ENUMERATION|ARRAY|RANGE    the container a capability answers with
//   notify=sync|thread|never         how a ready image is announced after ENABLEDS (default thread)
//   notifyform=null|callback         DAT_NULL or DAT_CALLBACK / MSG_INVOKE_CALLBACK
//   notifymsg=xferready|closedsreq|deviceevent   the message announced
//   deviceeventfirst=1               announce MSG_DEVICEEVENT before it
//   claim=xferready|closedsreq|null  PROCESSEVENT claims one event with that message
//   sheets=N  duplex=0|1             the job (default 1 sheet, simplex)
//   image=bw|gray|gray16|rgb|rgb48|jpeg  width=N  height=N  resolution=N (N.5: a half dpi more)
//   overreport=N                     IMAGEMEMXFER reports N bytes more than it wrote
//   unknownlength=1                  IMAGEINFO gives ImageLength -1; XFERDONE tells the end
//   xferfail=chunk,twrc,twcc[,sheet] fail the chunk-th IMAGEMEMXFER of a page (from 1), of every sheet
//                                    or of that sheet's pages only (from 1)
//   pending=0xFFFF                   ENDXFER counts that instead of the pages left (while any are left)
//   eoj=N                            the EOJ value of ENDXFER
//   barcode=type,text                one barcode (repeatable); barcodebom=1 puts a UTF-8 byte-order mark
//                                    before the texts of types 12 and 20
//   barcodecount=N                   TWEI_BARCODECOUNT answers N instead of the number of barcodes
//   barcodetypes=N                   only the first N TWEI_BARCODETYPE items are available
//   printertext=text | printerlength=N (N characters 'P')
//   unterminated=1                   text handles carry no terminating zero
//   current=cap,N                    the current value of a capability (a text capability: the index)
//   itemtype=cap,TYPE                the item type a capability answers with (BOOL, UINT16, ...)
//   camera=mode,0|1                  CAP_CAMERAENABLED of the mode with that index
struct StandInTriplet {
    TW_UINT32 dg = 0;
    TW_UINT16 dat = 0;
    TW_UINT16 msg = 0;
    bool operator<(const StandInTriplet& o) const {
        return dg != o.dg ? dg < o.dg : dat != o.dat ? dat < o.dat : msg < o.msg;
    }
};

struct StandInResult {
    TW_UINT16 twrc = TWRC_SUCCESS;
    TW_UINT16 twcc = TWCC_SUCCESS;
};

enum class Notify { Sync, Thread, Never };
enum class ImageKind { BW, Gray, Gray16, RGB, RGB48, JPEG };

struct StandInBarcode {
    TW_UINT32 type = 0;
    std::string text;
};

struct StandInKnobs {
    std::map<StandInTriplet, StandInResult> failTriplets;
    std::map<std::pair<TW_UINT16, TW_UINT16>, StandInResult> failCaps;  // (cap, msg); msg 0 = any
    std::optional<StandInTriplet> throwAt;
    bool noDS2 = false;
    bool identityFails = false;
    bool lieIndicators = false;
    bool lieXferMech = false;
    bool refuseInches = false;
    bool pixelsOnly = false;
    std::map<std::pair<TW_UINT16, TW_UINT16>, TW_UINT16> kinds;  // (cap, msg) -> container kind
    Notify notify = Notify::Thread;
    bool notifyByCallback = false;
    TW_UINT16 notifyMessage = MSG_XFERREADY;
    bool deviceEventFirst = false;
    TW_UINT16 claim = MSG_NULL;
    bool claimNull = false;
    std::uint32_t overReport = 0;
    std::optional<std::uint32_t> barcodeCount;
    std::optional<std::uint32_t> barcodeTypes;
    std::uint32_t sheets = 1;
    bool duplex = false;
    ImageKind image = ImageKind::Gray;
    std::uint32_t width = 64;
    std::uint32_t height = 16;
    std::uint32_t resolution = 100;
    bool halfDpi = false;  // IMAGEINFO reports the resolution plus one half
    bool unknownLength = false;
    std::uint32_t xferFailChunk = 0;
    StandInResult xferFail;
    std::uint32_t xferFailSheet = 0;  // 0: every sheet
    std::optional<TW_UINT16> pendingOverride;
    TW_UINT32 eoj = 0;
    std::vector<StandInBarcode> barcodes;
    bool barcodeBom = false;
    std::optional<std::string> printerText;
    bool unterminated = false;
    std::map<TW_UINT16, std::int64_t> currents;
    std::map<TW_UINT16, TW_UINT16> itemTypes;
    std::map<std::size_t, bool> cameras;  // mode index -> CAP_CAMERAENABLED
};

// Applies one script line; false when it is not understood.
bool applyKnob(StandInKnobs& knobs, std::string_view line);

// "CONTROL", "IDENTITY", "OPENDS", ... for the log, or "0x%04X" for a number without a name.
std::string groupName(TW_UINT32 dg);
std::string dataName(TW_UINT16 dat);
std::string messageName(TW_UINT16 msg);
std::string itemTypeName(TW_UINT16 type);
std::string containerName(TW_UINT16 kind);
