#include "tests/qz4hal/standin/standin_capabilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Converts to the 16.16 form of FIX32 items, truncating toward zero, so fix(1.5) is 98304.
constexpr std::int64_t fix(double value) {
    return static_cast<std::int64_t>(value * 65536.0);
}

// Current and default both start at `current`; the value need not be listed, and answer() then
// reports index 0 for it.
StandInCapability enumCap(TW_UINT16 cap, TW_UINT16 type, std::vector<std::int64_t> values,
                          std::int64_t current) {
    StandInCapability entry;
    entry.cap = cap;
    entry.type = type;
    entry.getKind = TWON_ENUMERATION;
    entry.values = std::move(values);
    entry.current = entry.defaultValue = current;
    return entry;
}

// Accepts 0 and 1 like a list but answers MSG_GET with a ONEVALUE container.
StandInCapability boolCap(TW_UINT16 cap, bool current) {
    StandInCapability entry = enumCap(cap, TWTY_BOOL, {0, 1}, current ? 1 : 0);
    entry.getKind = TWON_ONEVALUE;
    return entry;
}

// set() accepts values in [min, max] that are whole steps from min, so resolution 75..600 step 75
// takes 300 but not 310 (all in FIX32 units).
StandInCapability rangeCap(TW_UINT16 cap, TW_UINT16 type, std::int64_t min, std::int64_t max,
                           std::int64_t step, std::int64_t current) {
    StandInCapability entry;
    entry.cap = cap;
    entry.type = type;
    entry.getKind = TWON_RANGE;
    entry.range = true;
    entry.min = min;
    entry.max = max;
    entry.step = step;
    entry.current = entry.defaultValue = current;
    return entry;
}

// A read-only length kept as FIX32 inches; currentOf converts it to the current units when
// answered.
StandInCapability fixedLength(TW_UINT16 cap, double inches) {
    StandInCapability entry;
    entry.cap = cap;
    entry.type = TWTY_FIX32;
    entry.readOnly = true;
    entry.length = true;
    entry.current = entry.defaultValue = fix(inches);
    return entry;
}

// No list or range: set() takes any value of the matching type and MSG_GET answers the single
// current value.
StandInCapability anyCap(TW_UINT16 cap, TW_UINT16 type, std::int64_t current) {
    StandInCapability entry;
    entry.cap = cap;
    entry.type = type;
    entry.anyValue = true;
    entry.current = entry.defaultValue = current;
    return entry;
}

// The current value indexes `texts` and starts at 0, since `current` is left at its default here.
StandInCapability textCap(TW_UINT16 cap, TW_UINT16 type, std::vector<std::string> texts) {
    StandInCapability entry;
    entry.cap = cap;
    entry.type = type;
    entry.getKind = TWON_ENUMERATION;
    entry.texts = std::move(texts);
    return entry;
}

// Treats the item types numbered from STR32 through STR255 as text.
bool isTextType(TW_UINT16 type) {
    return type >= TWTY_STR32 && type <= TWTY_STR255;
}

// Log form of a value: FIX32 as its decimal number, so 19660800 prints as 300, any other type as
// the plain integer.
std::string describe(TW_UINT16 type, std::int64_t value) {
    char text[48];
    if (type == TWTY_FIX32)
        std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value) / 65536.0);
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
}

}  // namespace

// Decodes one item in host byte order: signed types are sign-extended, FIX32 becomes
// Whole*65536+Frac (Whole -1, Frac 32768 gives -32768, i.e. -0.5), and every other type is read as
// four unsigned bytes.
std::int64_t readItem(const std::uint8_t* at, TW_UINT16 type) {
    switch (type) {
        case TWTY_INT8:
            return static_cast<std::int8_t>(at[0]);
        case TWTY_UINT8:
            return at[0];
        case TWTY_INT16: {
            std::int16_t v;
            std::memcpy(&v, at, 2);
            return v;
        }
        case TWTY_UINT16:
        case TWTY_BOOL: {
            std::uint16_t v;
            std::memcpy(&v, at, 2);
            return v;
        }
        case TWTY_INT32: {
            std::int32_t v;
            std::memcpy(&v, at, 4);
            return v;
        }
        case TWTY_FIX32: {
            TW_FIX32 v;
            std::memcpy(&v, at, 4);
            return static_cast<std::int64_t>(v.Whole) * 65536 + v.Frac;
        }
        default: {
            std::uint32_t v;
            std::memcpy(&v, at, 4);
            return v;
        }
    }
}

// Inverse of readItem: FIX32 splits into Whole (high half, arithmetic shift) and Frac (low 16
// bits), so -32768 gives -1 and 32768; other types copy at most four bytes of the value, its low
// bytes on a little-endian host.
void writeItem(std::uint8_t* at, TW_UINT16 type, std::int64_t value) {
    if (type == TWTY_FIX32) {
        const TW_FIX32 fix{static_cast<TW_INT16>(value >> 16), static_cast<TW_UINT16>(value & 0xFFFF)};
        std::memcpy(at, &fix, 4);
        return;
    }
    const auto bits = static_cast<std::uint64_t>(value);
    std::memcpy(at, &bits, std::min<std::size_t>(twainItemSize(type), 4));
}

StandInCapabilities::StandInCapabilities(const StandInKnobs& knobs) : knobs_(knobs) {
    // The second field is cameraEnabled, kept per mode, so only the flatbed mode starts with the
    // camera off.
    modes_ = {{"Flatbed Color", false, TWCP_NONE},
              {"ADF Front Color", true, TWCP_NONE},
              {"ADF Duplex Mono", true, TWCP_NONE},
              {"ADF Duplex Gray", true, TWCP_NONE}};
    // FIX32 entries go through fix(), so a plain 0 in them is FIX32 zero.
    std::vector<StandInCapability> all = {
        anyCap(CAP_XFERCOUNT, TWTY_INT16, -1),
        enumCap(ICAP_COMPRESSION, TWTY_UINT16, {TWCP_NONE, TWCP_JPEG}, TWCP_NONE),
        enumCap(ICAP_PIXELTYPE, TWTY_UINT16, {TWPT_BW, TWPT_GRAY, TWPT_RGB}, TWPT_RGB),
        enumCap(ICAP_UNITS, TWTY_UINT16, {TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS}, TWUN_INCHES),
        enumCap(ICAP_XFERMECH, TWTY_UINT16, {TWSX_NATIVE, TWSX_MEMORY}, TWSX_NATIVE),
        enumCap(CAP_FEEDERENABLED, TWTY_BOOL, {0, 1}, 1),
        boolCap(CAP_FEEDERLOADED, true),
        boolCap(CAP_AUTOFEED, true),
        boolCap(CAP_INDICATORS, true),
        boolCap(CAP_DUPLEXENABLED, false),
        boolCap(CAP_CAMERAENABLED, true),
        boolCap(CAP_AUTOMATICSENSEMEDIUM, false),
        enumCap(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, {TWDF_ULTRASONIC, TWDF_BYLENGTH, TWDF_INFRARED}, 0),
        enumCap(CAP_DOUBLEFEEDDETECTIONRESPONSE, TWTY_UINT16, {TWDP_STOP, TWDP_STOPANDWAIT, TWDP_SOUND}, 0),
        rangeCap(ICAP_BRIGHTNESS, TWTY_FIX32, fix(-1000), fix(1000), fix(1), 0),
        rangeCap(ICAP_CONTRAST, TWTY_FIX32, fix(-1000), fix(1000), fix(1), 0),
        enumCap(ICAP_FILTER, TWTY_UINT16, {TWFT_RED, TWFT_GREEN, TWFT_BLUE, TWFT_NONE}, TWFT_NONE),
        textCap(ICAP_HALFTONES, TWTY_STR32, {"Bayer", "Halftone"}),
        enumCap(ICAP_ORIENTATION, TWTY_UINT16, {0, 1, 2, 3}, 0),
        fixedLength(ICAP_PHYSICALWIDTH, 8.5),
        fixedLength(ICAP_PHYSICALHEIGHT, 14.0),
        enumCap(ICAP_XNATIVERESOLUTION, TWTY_FIX32, {fix(600)}, fix(600)),
        enumCap(ICAP_YNATIVERESOLUTION, TWTY_FIX32, {fix(600)}, fix(600)),
        rangeCap(ICAP_XRESOLUTION, TWTY_FIX32, fix(75), fix(600), fix(75), fix(300)),
        rangeCap(ICAP_YRESOLUTION, TWTY_FIX32, fix(75), fix(600), fix(75), fix(300)),
        enumCap(ICAP_ROTATION, TWTY_FIX32, {0, fix(90), fix(180), fix(270)}, 0),
        enumCap(ICAP_SUPPORTEDSIZES, TWTY_UINT16, {0, 1, 2, 3}, 1),
        rangeCap(ICAP_THRESHOLD, TWTY_FIX32, 0, fix(255), fix(1), fix(128)),
        enumCap(ICAP_BITDEPTHREDUCTION, TWTY_UINT16,
                {TWBR_THRESHOLD, TWBR_HALFTONE, TWBR_DIFFUSION, TWBR_DYNAMICTHRESHOLD}, TWBR_THRESHOLD),
        fixedLength(ICAP_MINIMUMHEIGHT, 1.0),
        fixedLength(ICAP_MINIMUMWIDTH, 2.0),
        enumCap(ICAP_AUTODISCARDBLANKPAGES, TWTY_INT32, {TWBP_DISABLE, TWBP_AUTO}, TWBP_DISABLE),
        enumCap(ICAP_NOISEFILTER, TWTY_UINT16, {0, 1}, 0),
        enumCap(ICAP_OVERSCAN, TWTY_UINT16, {0, 1}, 0),
        boolCap(ICAP_AUTOMATICBORDERDETECTION, false),
        boolCap(ICAP_AUTOMATICDESKEW, false),
        boolCap(ICAP_AUTOMATICROTATE, false),
        rangeCap(ICAP_JPEGQUALITY, TWTY_INT16, 0, 100, 1, 80),
        boolCap(ICAP_AUTOMATICLENGTHDETECTION, false),
        boolCap(ICAP_AUTOMATICCOLORENABLED, false),
        textCap(CAP_KDX_MODENAME, TWTY_STR255, {}),
        boolCap(CAP_KDX_MIRROR, false),
        enumCap(CAP_KDX_EDGECLEANUP, TWTY_INT32, {0, 1}, 0),
        boolCap(CAP_KDX_LONGDOCUMENT, false),
        enumCap(CAP_KDX_SOURCEFLAG, TWTY_UINT16, {0, 1, 2, 3}, 0),
        anyCap(CAP_KDX_ENDOFJOB, TWTY_UINT16, 0),
        anyCap(CAP_KDX_PERIMAGE, TWTY_INT32, 7),
        enumCap(CAP_KDX_XIRGAMMA, TWTY_UINT16, {0, 1, 2}, 0),
        boolCap(CAP_KDX_JPEGDATA, false),
        boolCap(CAP_KDX_FLIPBACKSIDE, false),
        boolCap(CAP_KDX_LONGDOCUMENTMODE, false),
        boolCap(CAP_KDX_XIRMODE, false),
        boolCap(CAP_KDX_OPENFLAG, false),
    };
    // Locates CAP_KDX_PERIMAGE, which is in the list above, and makes it read-only so set()
    // refuses it.
    all[std::size_t(std::find_if(all.begin(), all.end(), [](auto& e) { return e.cap == CAP_KDX_PERIMAGE; }) -
                    all.begin())]
        .readOnly = true;
    for (StandInCapability& entry : all) {
        // Mode names are copied from modes_, which must therefore be filled before this loop.
        if (entry.cap == CAP_KDX_MODENAME)
            for (const StandInMode& mode : modes_)
                entry.texts.push_back(mode.name);
        if (entry.cap == CAP_FEEDERLOADED) entry.readOnly = true;
        // Answered as an ARRAY, which is also what lets set() accept an empty array for it.
        if (entry.cap == CAP_DOUBLEFEEDDETECTION) entry.getKind = TWON_ARRAY;
        // Either units knob drops inches and makes pixels current, so lengths are then answered
        // times knobs_.resolution; pixelsOnly runs second and wins when both are set.
        if (entry.cap == ICAP_UNITS && knobs.refuseInches) entry.values = {TWUN_PIXELS, TWUN_CENTIMETERS};
        if (entry.cap == ICAP_UNITS && knobs.pixelsOnly) entry.values = {TWUN_PIXELS};
        if (entry.cap == ICAP_UNITS && (knobs.refuseInches || knobs.pixelsOnly)) entry.current = TWUN_PIXELS;
        // A knob can replace an entry's item type; set() then only takes containers of that type.
        if (const auto it = knobs.itemTypes.find(entry.cap); it != knobs.itemTypes.end())
            entry.type = it->second;
        // emplace keeps the first entry if a capability were listed twice.
        table_.emplace(entry.cap, std::move(entry));
    }
    // Starts in mode 1; set after the loop and before knob currents, so a script can still choose
    // another mode.
    findMutable(CAP_KDX_MODENAME)->current = 1;
    // Script currents are stored raw, without set()'s list or range check, and unknown
    // capabilities are skipped.
    for (const auto& [cap, value] : knobs.currents)
        if (StandInCapability* entry = findMutable(cap)) entry->current = value;
    // Mode numbers beyond modes_ are ignored.
    for (const auto& [mode, enabled] : knobs.cameras)
        if (mode < modes_.size()) modes_[mode].cameraEnabled = enabled;
}

// Null for an unknown capability; units(), currentOf and answer() dereference the result directly,
// so they rely on ICAP_UNITS, CAP_KDX_MODENAME and the asked cap being in the table.
const StandInCapability* StandInCapabilities::find(TW_UINT16 cap) const {
    const auto it = table_.find(cap);
    return it == table_.end() ? nullptr : &it->second;
}

StandInCapability* StandInCapabilities::findMutable(TW_UINT16 cap) {
    const auto it = table_.find(cap);
    return it == table_.end() ? nullptr : &it->second;
}

// Centimetres multiply by 2.54 and round, so 8.5 in (557056) becomes 1414922, about 21.59; pixels
// multiply by the knob resolution, so 8.5 in at 300 gives FIX32 2550.
std::int64_t StandInCapabilities::inchesToUnits(std::int64_t value) const {
    switch (units()) {
        case TWUN_CENTIMETERS:
            return std::llround(static_cast<double>(value) * 2.54);
        case TWUN_PIXELS:
            return value * knobs_.resolution;
        default:
            return value;
    }
}

// The pixel case divides with truncation, dropping any fraction below 1/65536 inch.
std::int64_t StandInCapabilities::unitsToInches(std::int64_t value) const {
    switch (units()) {
        case TWUN_CENTIMETERS:
            return std::llround(static_cast<double>(value) / 2.54);
        case TWUN_PIXELS:
            return value / knobs_.resolution;
        default:
            return value;
    }
}

// Camera and compression come from the active mode rather than the entry, two knobs force fixed
// answers for indicators and transfer mechanism, and lengths are turned into current units;
// CAP_KDX_MODENAME's current must index modes_.
std::int64_t StandInCapabilities::currentOf(const StandInCapability& entry) const {
    const StandInMode& mode = modes_[static_cast<std::size_t>(find(CAP_KDX_MODENAME)->current)];
    if (entry.cap == CAP_CAMERAENABLED) return mode.cameraEnabled ? 1 : 0;
    if (entry.cap == ICAP_COMPRESSION) return mode.compression;
    if (entry.cap == CAP_INDICATORS && knobs_.lieIndicators) return 1;
    if (entry.cap == ICAP_XFERMECH && knobs_.lieXferMech) return TWSX_MEMORY;
    return entry.length ? inchesToUnits(entry.current) : entry.current;
}

// Collects the items to report, then lays them out in the requested container kind; the buffer is
// zero-filled first, so a text item stays zero-terminated and padded.
std::vector<std::uint8_t> StandInCapabilities::answer(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16 kind) const {
    const StandInCapability& entry = *find(cap);
    const std::size_t itemSize = twainItemSize(entry.type);
    const bool text = isTextType(entry.type);
    std::vector<std::int64_t> items;  // or indexes into texts
    std::size_t currentIndex = 0;
    // For text, items are indexes into texts and the current index is the entry's own current.
    if (text) {
        for (std::size_t i = 0; i < entry.texts.size(); ++i)
            items.push_back(static_cast<std::int64_t>(i));
        currentIndex = static_cast<std::size_t>(entry.current);
    } else if (!entry.values.empty()) {
        items = entry.values;
        // The position of the reported current value, or 0 when it is not in the list.
        const auto it = std::find(items.begin(), items.end(), currentOf(entry));
        currentIndex = it == items.end() ? 0 : static_cast<std::size_t>(it - items.begin());
    } else if (entry.range) {
        // A range is expanded into every value: 75..600 step 75 gives eight items with 300 at
        // index 3; this uses entry.current without currentOf.
        for (std::int64_t v = entry.min; v <= entry.max; v += entry.step)
            items.push_back(v);
        currentIndex = static_cast<std::size_t>((entry.current - entry.min) / entry.step);
    } else {
        // anyValue and length entries have neither list nor range, so they report only their
        // current value.
        items = {currentOf(entry)};
    }
    // GETCURRENT or a ONEVALUE container reduces the items to the single current value.
    if (msg == MSG_GETCURRENT || kind == TWON_ONEVALUE) {
        items = {text ? entry.current : currentOf(entry)};
        currentIndex = 0;
    }
    // After a SET with an empty array, the double-feed capability answers ARRAY with no items.
    if (entry.cap == CAP_DOUBLEFEEDDETECTION && entry.emptyArray && kind == TWON_ARRAY) items.clear();
    auto put = [&](std::uint8_t* at, std::int64_t item) {
        if (text) {
            const std::string& name = entry.texts[static_cast<std::size_t>(item)];
            // Copies at most itemSize - 1 bytes, so the zero byte left by header() ends the name.
            std::memcpy(at, name.data(), std::min(name.size(), itemSize - 1));
        } else {
            writeItem(at, entry.type, item);
        }
    };
    std::vector<std::uint8_t> bytes;
    auto header = [&](std::size_t size) {
        bytes.assign(size, 0);
        std::memcpy(bytes.data(), &entry.type, 2);
    };
    auto put32 = [&](std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
    switch (kind) {
        // Reserves at least four item bytes, the width of TW_ONEVALUE's Item field.
        case TWON_ONEVALUE:
            header(2 + std::max<std::size_t>(itemSize, 4));
            put(bytes.data() + 2, items.at(0));
            break;
        case TWON_ARRAY:
            // ARRAY: 32-bit count at 2, items from 6.
            header(6 + items.size() * itemSize);
            put32(2, static_cast<std::uint32_t>(items.size()));
            for (std::size_t i = 0; i < items.size(); ++i)
                put(bytes.data() + 6 + i * itemSize, items[i]);
            break;
        case TWON_ENUMERATION:
            // ENUMERATION: count at 2, current index at 6, default index at 10 (0 here), items
            // from 14.
            header(14 + items.size() * itemSize);
            put32(2, static_cast<std::uint32_t>(items.size()));
            put32(6, static_cast<std::uint32_t>(currentIndex));
            put32(10, 0);
            for (std::size_t i = 0; i < items.size(); ++i)
                put(bytes.data() + 14 + i * itemSize, items[i]);
            break;
        // Min, max, step, default and current go in four-byte fields from offset 2; for a list the
        // step is the gap between its first two items, so rotation 0, 90, 180, 270 gives 0..270
        // step 90, and items.front() needs a non-empty list.
        default: {  // RANGE over the listed values
            header(sizeof(TW_RANGE));
            const std::int64_t lo = entry.range ? entry.min : items.front();
            const std::int64_t hi = entry.range ? entry.max : items.back();
            const std::int64_t step = entry.range ? entry.step : items.size() > 1 ? items[1] - items[0] : 1;
            writeItem(bytes.data() + 2, entry.type, lo);
            writeItem(bytes.data() + 6, entry.type, hi);
            writeItem(bytes.data() + 10, entry.type, step);
            writeItem(bytes.data() + 14, entry.type, entry.defaultValue);
            writeItem(bytes.data() + 18, entry.type, currentOf(entry));
            break;
        }
    }
    return bytes;
}

// logText is filled before any check, so a refused SET is logged too; the container must carry
// exactly one item, then the type, read-only flag and accepted values are checked before anything
// is stored.
StandInResult StandInCapabilities::set(TW_UINT16 cap, TW_UINT16 kind, const std::uint8_t* container,
                                       std::string& logText) {
    StandInCapability* entry = findMutable(cap);
    TW_UINT16 type = 0;
    std::memcpy(&type, container, 2);
    logText = itemTypeName(type) + " " + containerName(kind);
    if (!entry) return {TWRC_FAILURE, TWCC_CAPUNSUPPORTED};
    const std::uint8_t* item = container + 2;
    if (kind == TWON_ARRAY || kind == TWON_ENUMERATION) {
        std::uint32_t numItems = 0, index = 0;
        std::memcpy(&numItems, container + 2, 4);
        if (kind == TWON_ENUMERATION) std::memcpy(&index, container + 6, 4);
        // An empty ARRAY is taken only where the entry answers as ARRAY; it sets emptyArray and
        // leaves current alone.
        if (numItems == 0 && kind == TWON_ARRAY && entry->getKind == TWON_ARRAY) {
            logText += " empty";
            entry->emptyArray = true;
            return {};
        }
        // A container of three items, or an ENUMERATION whose current index is 1, fails as a bad
        // value.
        if (numItems != 1 || index != 0) return {TWRC_FAILURE, TWCC_BADVALUE};
        // Skips the count (ARRAY) or the count and two indexes (ENUMERATION) to reach the one
        // item.
        item = container + (kind == TWON_ARRAY ? 6 : 14);
    } else if (kind != TWON_ONEVALUE) {
        return {TWRC_FAILURE, TWCC_BADVALUE};
    }
    logText += " ";
    // The sent type must match the entry's, except that ICAP_NOISEFILTER also takes INT32.
    const bool typeFits = type == entry->type || (cap == ICAP_NOISEFILTER && type == TWTY_INT32);
    if (isTextType(type)) {
        const std::size_t size = twainItemSize(type);
        // Reads up to the item size without needing a terminator; the name must equal one of the
        // entry's texts, whose index becomes current.
        const std::string name(reinterpret_cast<const char*>(item),
                               strnlen(reinterpret_cast<const char*>(item), size));
        logText += "\"" + name + "\"";
        if (!typeFits) return {TWRC_FAILURE, TWCC_BADVALUE};
        const auto it = std::find(entry->texts.begin(), entry->texts.end(), name);
        if (it == entry->texts.end()) return {TWRC_FAILURE, TWCC_BADVALUE};
        entry->current = it - entry->texts.begin();
        return {};
    }
    // Read with the sender's type, so under the NOISEFILTER exception an INT32 is compared as a
    // number against the UINT16 list.
    const std::int64_t value = readItem(item, type);
    logText += describe(type, value);
    // The value is logged before a read-only entry is refused.
    if (!typeFits || entry->readOnly) return {TWRC_FAILURE, TWCC_BADVALUE};
    // A range takes only whole steps from min: brightness FIX32 2.5 is refused, since 1002.5 above
    // -1000 is not a whole step.
    const bool accepted =
        entry->anyValue ||
        (entry->range ? value >= entry->min && value <= entry->max && (value - entry->min) % entry->step == 0
                      : std::find(entry->values.begin(), entry->values.end(), value) != entry->values.end());
    if (!accepted) return {TWRC_FAILURE, TWCC_BADVALUE};
    // Camera and compression go into the active mode, so choosing another mode switches them;
    // other values go into the entry, lengths back in inches.
    StandInMode& mode = modes_[static_cast<std::size_t>(findMutable(CAP_KDX_MODENAME)->current)];
    if (cap == CAP_CAMERAENABLED)
        mode.cameraEnabled = value != 0;
    else if (cap == ICAP_COMPRESSION)
        mode.compression = value;
    else
        entry->current = entry->length ? unitsToInches(value) : value;
    // Any accepted non-empty SET clears an earlier empty-array state.
    entry->emptyArray = false;
    return {};
}
