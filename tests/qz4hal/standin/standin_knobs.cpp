#include "tests/qz4hal/standin/standin_knobs.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace {

// Pairs a code with its script and log spelling; the tables are searched linearly and the first
// match wins.
template <typename T>
struct Named {
    T value;
    const char* name;
};

// DAT names accepted in triplets and printed in the log; a code missing here is logged as hex and
// can still be written as a number in a script.
constexpr Named<TW_UINT16> kDatNames[] = {
    {DAT_NULL, "NULL"},
    {DAT_CAPABILITY, "CAPABILITY"},
    {DAT_EVENT, "EVENT"},
    {DAT_IDENTITY, "IDENTITY"},
    {DAT_PENDINGXFERS, "PENDINGXFERS"},
    {DAT_SETUPMEMXFER, "SETUPMEMXFER"},
    {DAT_STATUS, "STATUS"},
    {DAT_USERINTERFACE, "USERINTERFACE"},
    {DAT_CUSTOMDSDATA, "CUSTOMDSDATA"},
    {DAT_CALLBACK, "CALLBACK"},
    {DAT_IMAGEINFO, "IMAGEINFO"},
    {DAT_IMAGELAYOUT, "IMAGELAYOUT"},
    {DAT_IMAGEMEMXFER, "IMAGEMEMXFER"},
    {DAT_GRAYRESPONSE, "GRAYRESPONSE"},
    {DAT_RGBRESPONSE, "RGBRESPONSE"},
    {DAT_ENTRYPOINT, "ENTRYPOINT"},
};

// MSG names for triplets, failcap= and kind=, also used to name messages in the log.
constexpr Named<TW_UINT16> kMsgNames[] = {
    {MSG_NULL, "NULL"},
    {MSG_GET, "GET"},
    {MSG_GETCURRENT, "GETCURRENT"},
    {MSG_SET, "SET"},
    {MSG_RESET, "RESET"},
    {MSG_XFERREADY, "XFERREADY"},
    {MSG_CLOSEDSREQ, "CLOSEDSREQ"},
    {MSG_CLOSEDSOK, "CLOSEDSOK"},
    {MSG_DEVICEEVENT, "DEVICEEVENT"},
    {MSG_OPENDS, "OPENDS"},
    {MSG_CLOSEDS, "CLOSEDS"},
    {MSG_DISABLEDS, "DISABLEDS"},
    {MSG_ENABLEDS, "ENABLEDS"},
    {MSG_PROCESSEVENT, "PROCESSEVENT"},
    {MSG_ENDXFER, "ENDXFER"},
    {MSG_INVOKE_CALLBACK, "INVOKE_CALLBACK"},
};

// Item type names accepted by itemtype= and printed by itemTypeName.
constexpr Named<TW_UINT16> kTypeNames[] = {
    {TWTY_INT8, "INT8"},     {TWTY_INT16, "INT16"},   {TWTY_INT32, "INT32"}, {TWTY_UINT8, "UINT8"},
    {TWTY_UINT16, "UINT16"}, {TWTY_UINT32, "UINT32"}, {TWTY_BOOL, "BOOL"},   {TWTY_FIX32, "FIX32"},
    {TWTY_FRAME, "FRAME"},   {TWTY_STR32, "STR32"},   {TWTY_STR64, "STR64"}, {TWTY_STR128, "STR128"},
    {TWTY_STR255, "STR255"}, {TWTY_HANDLE, "HANDLE"},
};

// Container names accepted by kind= and printed by containerName.
constexpr Named<TW_UINT16> kKindNames[] = {{TWON_ARRAY, "ARRAY"},
                                           {TWON_ENUMERATION, "ENUMERATION"},
                                           {TWON_ONEVALUE, "ONEVALUE"},
                                           {TWON_RANGE, "RANGE"}};

// At least four upper-case hex digits: 10 becomes 0x000A, while 0x12345 keeps all five digits.
std::string hex4(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Returns the first table name whose code equals value, else the hex spelling, so an unnamed code
// still logs readably.
template <typename T, std::size_t N>
std::string nameOf(const Named<T> (&table)[N], T value) {
    for (const auto& entry : table)
        if (entry.value == value) return entry.name;
    return hex4(value);
}

// Accepts an optional leading '-', then decimal or 0x/0X hex digits and nothing else: "-0x10"
// gives -16, while "12a", "+5", " 5" and "" fail because from_chars must consume the whole
// remaining text. value is written only on success.
bool parseNumber(std::string_view text, std::int64_t& value) {
    int base = 10;
    bool negative = false;
    if (text.starts_with('-')) {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// Tries an exact, case-sensitive name first and then a number, so a name and its numeric code are
// equivalent; a number is cast to T without a range check, e.g. 0x10001 as TW_UINT16 becomes 1.
template <typename T, std::size_t N>
bool parseNamed(const Named<T> (&table)[N], std::string_view text, T& value) {
    for (const auto& entry : table)
        if (text == entry.name) {
            value = entry.value;
            return true;
        }
    std::int64_t number = 0;
    if (!parseNumber(text, number)) return false;
    value = static_cast<T>(number);
    return true;
}

// Always returns at least one part and keeps empty ones: "a,,b" gives a, empty and b; "" gives one
// empty part; a trailing separator adds an empty last part. The views point into text, so they
// live only as long as the line.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t cut = text.find(at);
        parts.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) return parts;
        text.remove_prefix(cut + 1);
    }
}

// Expects exactly three parts DG/DAT/MSG; the group must be spelled CONTROL or IMAGE, while DAT
// and MSG may be names or numbers, e.g. "IMAGE/IMAGEINFO/GET".
bool parseTriplet(std::string_view text, StandInTriplet& triplet) {
    const auto parts = split(text, '/');
    if (parts.size() != 3) return false;
    if (parts[0] == "CONTROL")
        triplet.dg = DG_CONTROL;
    else if (parts[0] == "IMAGE")
        triplet.dg = DG_IMAGE;
    else
        return false;
    return parseNamed(kDatNames, parts[1], triplet.dat) && parseNamed(kMsgNames, parts[2], triplet.msg);
}

// Both codes are plain numbers, never names, cast to 16 bits; result is left untouched when either
// fails to parse.
bool parseResult(std::string_view twrc, std::string_view twcc, StandInResult& result) {
    std::int64_t rc = 0, cc = 0;
    if (!parseNumber(twrc, rc) || !parseNumber(twcc, cc)) return false;
    result = {static_cast<TW_UINT16>(rc), static_cast<TW_UINT16>(cc)};
    return true;
}

// Only the exact strings "0" and "1" count; "true" or "01" fail.
bool parseFlag(std::string_view text, bool& flag) {
    if (text != "0" && text != "1") return false;
    flag = text == "1";
    return true;
}

// Counts must lie in 0..0xFFFFFF (16777215); negatives and larger numbers fail, which also bounds
// the string printerlength= builds.
bool parseCount(std::string_view text, std::uint32_t& count) {
    std::int64_t number = 0;
    if (!parseNumber(text, number) || number < 0 || number > 0xFFFFFF) return false;
    count = static_cast<std::uint32_t>(number);
    return true;
}

// Maps the lower-case script words to messages; MSG_NULL doubles as the failure signal, so callers
// compare against it.
TW_UINT16 messageOf(std::string_view text) {
    if (text == "xferready") return MSG_XFERREADY;
    if (text == "closedsreq") return MSG_CLOSEDSREQ;
    if (text == "deviceevent") return MSG_DEVICEEVENT;
    return MSG_NULL;
}

}  // namespace

// Only the first '=' separates key from value, so a value may itself contain '='. parts is
// computed for every key but read only by the comma-list knobs; knobs taking free text use value
// whole. Returns false for an unknown key or any malformed value; barcode= lines accumulate, and
// map-valued knobs keep one entry per key.
bool applyKnob(StandInKnobs& knobs, std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    const auto parts = split(value, ',');
    std::int64_t number = 0;

    // fail takes DG/DAT/MSG,twrc,twcc and failcap takes cap,MSG,twrc,twcc; in both the result
    // comes from the last two parts, e.g. "failcap=0x1001,SET,1,4" keys (0x1001, SET) to twrc 1
    // and twcc 4.
    if (key == "fail" || key == "failcap") {
        const bool cap = key == "failcap";
        if (parts.size() != (cap ? 4u : 3u)) return false;
        StandInResult result;
        if (!parseResult(parts[parts.size() - 2], parts.back(), result)) return false;
        if (!cap) {
            StandInTriplet triplet;
            if (!parseTriplet(parts[0], triplet)) return false;
            knobs.failTriplets[triplet] = result;
            return true;
        }
        // ANY leaves msg at 0, the key StandInSource::capability falls back to after the exact
        // message; the capability id is read as a number only and cast to 16 bits.
        TW_UINT16 msg = 0;
        if (!parseNumber(parts[0], number) || (parts[1] != "ANY" && !parseNamed(kMsgNames, parts[1], msg)))
            return false;
        knobs.failCaps[{static_cast<TW_UINT16>(number), msg}] = result;
        return true;
    }
    // Only one throw triplet is kept; a later throw= line replaces it.
    if (key == "throw") {
        StandInTriplet triplet;
        if (!parseTriplet(value, triplet)) return false;
        knobs.throwAt = triplet;
        return true;
    }
    if (key == "nods2") return parseFlag(value, knobs.noDS2);
    if (key == "identityfails") return parseFlag(value, knobs.identityFails);
    // Each lie value switches on one flag, and no script value switches it off again.
    if (key == "lie") {
        if (value == "indicators")
            knobs.lieIndicators = true;
        else if (value == "xfermech")
            knobs.lieXferMech = true;
        else
            return false;
        return true;
    }
    if (key == "units") {
        if (value == "refuseinches")
            knobs.refuseInches = true;
        else if (value == "pixelsonly")
            knobs.pixelsOnly = true;
        else
            return false;
        return true;
    }
    // kind=cap,MSG,KIND with MSG and KIND as names or numbers; the (cap, MSG) pair overrides the
    // container the capability would otherwise answer with.
    if (key == "kind") {
        TW_UINT16 msg = 0, kind = 0;
        if (parts.size() != 3 || !parseNumber(parts[0], number) || !parseNamed(kMsgNames, parts[1], msg) ||
            !parseNamed(kKindNames, parts[2], kind))
            return false;
        knobs.kinds[{static_cast<TW_UINT16>(number), msg}] = kind;
        return true;
    }
    if (key == "notify") {
        if (value == "sync")
            knobs.notify = Notify::Sync;
        else if (value == "thread")
            knobs.notify = Notify::Thread;
        else if (value == "never")
            knobs.notify = Notify::Never;
        else
            return false;
        return true;
    }
    // callback makes announcements travel as DAT_CALLBACK/MSG_INVOKE_CALLBACK; null sends them as
    // the MSG of a DAT_NULL triplet.
    if (key == "notifyform") {
        if (value != "null" && value != "callback") return false;
        knobs.notifyByCallback = value == "callback";
        return true;
    }
    if (key == "notifymsg") return (knobs.notifyMessage = messageOf(value)) != MSG_NULL;
    if (key == "deviceeventfirst") return parseFlag(value, knobs.deviceEventFirst);
    // claim=null must be tested before the general claim branch, because messageOf("null") returns
    // MSG_NULL and would reject it; the assignment itself yields the true result.
    if (key == "claim" && value == "null") return knobs.claimNull = true;
    if (key == "claim") return (knobs.claim = messageOf(value)) != MSG_NULL;
    if (key == "overreport") return parseCount(value, knobs.overReport);
    if (key == "barcodecount" || key == "barcodetypes") {
        std::uint32_t count = 0;
        if (!parseCount(value, count)) return false;
        (key == "barcodecount" ? knobs.barcodeCount : knobs.barcodeTypes) = count;
        return true;
    }
    if (key == "sheets") return parseCount(value, knobs.sheets);
    if (key == "duplex") return parseFlag(value, knobs.duplex);
    if (key == "image") {
        if (value == "bw")
            knobs.image = ImageKind::BW;
        else if (value == "gray")
            knobs.image = ImageKind::Gray;
        else if (value == "gray16")
            knobs.image = ImageKind::Gray16;
        else if (value == "rgb48")
            knobs.image = ImageKind::RGB48;
        else if (value == "rgb")
            knobs.image = ImageKind::RGB;
        else if (value == "jpeg")
            knobs.image = ImageKind::JPEG;
        else
            return false;
        return true;
    }
    if (key == "width") return parseCount(value, knobs.width) && knobs.width > 0;
    if (key == "height") return parseCount(value, knobs.height) && knobs.height > 0;
    // A trailing ".5" is stripped and remembered as halfDpi: "150.5" parses 150 and IMAGEINFO then
    // reports 150.5; other fractions such as "150.25" fail the count parse, and 0 is rejected.
    if (key == "resolution") {
        knobs.halfDpi = value.ends_with(".5");
        return parseCount(knobs.halfDpi ? value.substr(0, value.size() - 2) : value, knobs.resolution) &&
               knobs.resolution > 0;
    }
    if (key == "unknownlength") return parseFlag(value, knobs.unknownLength);
    // xferFailSheet is cleared first so a three-part line means every sheet even after an earlier
    // four-part one. With four parts the sheet must be at least 1: "xferfail=2,1,4,3" fails the
    // second chunk of each page of sheet 3 only. A chunk of 0 is accepted but never reached, since
    // transfer counts chunks from 1.
    if (key == "xferfail") {
        knobs.xferFailSheet = 0;
        if (parts.size() == 4 && (!parseCount(parts[3], knobs.xferFailSheet) || knobs.xferFailSheet == 0))
            return false;
        return (parts.size() == 3 || parts.size() == 4) && parseCount(parts[0], knobs.xferFailChunk) &&
               parseResult(parts[1], parts[2], knobs.xferFail);
    }
    // Any number is accepted and cast to 16 bits; endTransfer reports it only while pages remain.
    if (key == "pending") {
        if (!parseNumber(value, number)) return false;
        knobs.pendingOverride = static_cast<TW_UINT16>(number);
        return true;
    }
    // Cast to 32 bits and returned unchanged as the EOJ field of every ENDXFER answer.
    if (key == "eoj") {
        if (!parseNumber(value, number)) return false;
        knobs.eoj = static_cast<TW_UINT32>(number);
        return true;
    }
    // Only the first comma separates type from text, so the text may contain commas; the type must
    // be a number.
    if (key == "barcode") {
        const std::size_t comma = value.find(',');
        if (comma == std::string_view::npos || !parseNumber(value.substr(0, comma), number)) return false;
        knobs.barcodes.push_back({static_cast<TW_UINT32>(number), std::string(value.substr(comma + 1))});
        return true;
    }
    if (key == "barcodebom") return parseFlag(value, knobs.barcodeBom);
    if (key == "printertext") {
        knobs.printerText = std::string(value);
        return true;
    }
    // Replaces any printertext= value with N copies of 'P'.
    if (key == "printerlength") {
        std::uint32_t length = 0;
        if (!parseCount(value, length)) return false;
        knobs.printerText = std::string(length, 'P');
        return true;
    }
    if (key == "unterminated") return parseFlag(value, knobs.unterminated);
    // All three take number,second. itemtype reads second as a type name or number; current stores
    // it as a signed 64-bit value, and camera as true for any non-zero value, keyed by mode index.
    if (key == "current" || key == "itemtype" || key == "camera") {
        std::int64_t second = 0;
        TW_UINT16 type = 0;
        if (parts.size() != 2 || !parseNumber(parts[0], number)) return false;
        if (key == "itemtype") {
            if (!parseNamed(kTypeNames, parts[1], type)) return false;
            knobs.itemTypes[static_cast<TW_UINT16>(number)] = type;
            return true;
        }
        if (!parseNumber(parts[1], second)) return false;
        if (key == "current")
            knobs.currents[static_cast<TW_UINT16>(number)] = second;
        else
            knobs.cameras[static_cast<std::size_t>(number)] = second != 0;
        return true;
    }
    // Any other key is not understood.
    return false;
}

// Only the two groups the parser knows get names; any other value, including several group bits
// together, prints as hex.
std::string groupName(TW_UINT32 dg) {
    if (dg == DG_CONTROL) return "CONTROL";
    if (dg == DG_IMAGE) return "IMAGE";
    return hex4(dg);
}
std::string dataName(TW_UINT16 dat) {
    return nameOf(kDatNames, dat);
}
std::string messageName(TW_UINT16 msg) {
    return nameOf(kMsgNames, msg);
}
std::string itemTypeName(TW_UINT16 type) {
    return nameOf(kTypeNames, type);
}
std::string containerName(TW_UINT16 kind) {
    return nameOf(kKindNames, kind);
}
