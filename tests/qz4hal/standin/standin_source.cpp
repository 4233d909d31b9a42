#include "tests/qz4hal/standin/standin_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include "tests/qz4hal/standin/standin_control.h"

namespace {

// Equality derived from operator<, so it compares dg, dat and msg exactly as the knob maps do.
bool same(const StandInTriplet& a, const StandInTriplet& b) {
    return !(a < b) && !(b < a);
}

// TW_FIX32 as a 16.16 fixed-point integer: {8, 0x8000} gives 8*65536+32768 = 557056, i.e. 8.5.
std::int64_t fixValue(const TW_FIX32& f) {
    return static_cast<std::int64_t>(f.Whole) * 65536 + f.Frac;
}
// Inverse of fixValue: the shift keeps the sign in Whole and the low 16 bits become Frac, so
// -98304 (-1.5) gives {-2, 0x8000}, which fixValue turns back into -98304.
TW_FIX32 toFix(std::int64_t value) {
    return {static_cast<TW_INT16>(value >> 16), static_cast<TW_UINT16>(value & 0xFFFF)};
}

// Two upper-case hex digits per byte with no separators.
std::string hexBytes(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    char two[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        text += two;
    }
    return text;
}

// Prints a 16.16 value in decimal with up to six significant digits for the log, e.g. 557056 as
// 8.5.
std::string fixText(std::int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value) / 65536.0);
    return text;
}

constexpr StandInResult kSeqError{TWRC_FAILURE, TWCC_SEQERROR};
constexpr StandInResult kBadValue{TWRC_FAILURE, TWCC_BADVALUE};

// Announces a ready image (or a close request) to the module, on whichever thread calls it.
void deliver(TW_ENTRYPOINT dsm, TW_IDENTITY self, TW_IDENTITY app, bool byCallback, bool deviceEventFirst,
             TW_UINT16 message) {
    // Without an entry point from DAT_ENTRYPOINT there is no way to reach the module, so nothing
    // is announced.
    if (!dsm.DSM_Entry) return;
    // The source is the origin and the application the destination; with byCallback the message
    // travels inside a TW_CALLBACK, otherwise as the MSG of a DAT_NULL triplet.
    auto send = [&](TW_UINT16 msg) {
        if (byCallback) {
            TW_CALLBACK callback{nullptr, 0, static_cast<TW_INT16>(msg)};
            dsm.DSM_Entry(&self, &app, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &callback);
        } else {
            dsm.DSM_Entry(&self, &app, DG_CONTROL, DAT_NULL, msg, nullptr);
        }
    };
    // deviceeventfirst sends MSG_DEVICEEVENT as a separate call before the scripted message.
    if (deviceEventFirst) send(MSG_DEVICEEVENT);
    send(message);
}

}  // namespace

// Function-local static: constructed once on first use with thread-safe initialisation and then
// shared by every caller in the process.
StandInSource& StandInSource::instance() {
    static StandInSource source;
    return source;
}

// Starts from defaults, then, when the environment variable names a file, applies that file's
// script. Unlike script(), an unknown line is only reported on stderr and the remaining lines
// still apply, and an unreadable file applies no lines. Setting logFile_ makes record() also
// append every log line to the file name plus ".log", readable from the test's own process.
StandInSource::StandInSource() {
    restart();
    // A source loaded by another process takes its script from the file the test named.
    if (const char* file = std::getenv(kStandInScriptVariable); file && *file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        const plat::MutexLock lock(mutex_);
        int line = 0;
        for (std::string row; std::getline(text, row);) {
            ++line;
            if (!row.empty() && row[0] != '#' && !applyKnob(knobs_, row))
                std::fprintf(stderr, "KDXStandInDS: script line %d not understood\n", line);
        }
        // Rebuilt after the knobs change because the capability table is constructed from them.
        caps_ = std::make_unique<StandInCapabilities>(knobs_);
        logFile_ = std::string(file) + ".log";
    }
}

// Returns every field to its starting value without locking or joining; its callers are the
// constructor and reset(), which has already done both. frame_ is kept in inches, as the
// IMAGELAYOUT conversions show, so the default is 8.5 by 11 from the origin.
void StandInSource::restart() {
    knobs_ = StandInKnobs{};
    caps_ = std::make_unique<StandInCapabilities>(knobs_);
    state_ = 3;
    self_ = {};
    app_ = {};
    dsm_ = {};
    lastCondition_ = TWCC_SUCCESS;
    log_.clear();
    claimed_ = false;
    pagesDone_ = 0;
    chunk_ = 0;
    offset_ = 0;
    page_ = {};
    frame_ = {{0, 0}, {0, 0}, {8, 0x8000}, {11, 0}};
}

// Joins any notifier thread before restart() so no announcement from the previous run is still in
// flight afterwards.
void StandInSource::reset() {
    const plat::MutexLock lock(mutex_);
    joinNotifier();
    restart();
}

// Applies the lines of text in order, skipping empty and '#' lines, with null treated as empty.
// Returns 0 on success or the 1-based number of the first line not understood; the lines before it
// stay applied, and the capability table is rebuilt only when every line succeeded.
int StandInSource::script(const char* text) {
    const plat::MutexLock lock(mutex_);
    std::istringstream in(text ? text : "");
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        if (!applyKnob(knobs_, line)) return number;
    }
    caps_ = std::make_unique<StandInCapabilities>(knobs_);
    return 0;
}

// One newline-terminated line per recorded call; an empty string when nothing was recorded.
std::string StandInSource::log() {
    const plat::MutexLock lock(mutex_);
    std::string text;
    for (const std::string& line : log_)
        text += line + "\n";
    return text;
}

// Called with mutex_ held; the log file is reopened in append mode for each line, so it is
// complete on disk after every call.
void StandInSource::record(const std::string& line) {
    log_.push_back(line);
    if (logFile_) std::ofstream(*logFile_, std::ios::app) << line << "\n";
}

void StandInSource::joinNotifier() {
    if (notifier_.joinable()) notifier_.join();
}

// The log line starts as GROUP/DAT/MSG and dispatch() may append details to it. A throw= match
// logs the line and then throws out of the call, the lock guard releasing mutex_. A fail= match
// answers without calling dispatch(), so that triplet changes neither state_ nor the caller's
// data.
TW_UINT16 StandInSource::entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                               TW_MEMREF data) {
    const plat::MutexLock lock(mutex_);
    const StandInTriplet triplet{dg, dat, msg};
    std::string line = groupName(dg) + "/" + dataName(dat) + "/" + messageName(msg);
    if (knobs_.throwAt && same(*knobs_.throwAt, triplet)) {
        record(line);
        throw std::runtime_error("stand-in source fault");
    }
    StandInResult result;
    if (const auto it = knobs_.failTriplets.find(triplet); it != knobs_.failTriplets.end())
        result = it->second;
    else
        result = dispatch(origin, triplet, data, line);
    record(line);
    // DAT_STATUS leaves lastCondition_ alone, so its MSG_GET reports the condition of the call
    // before it; any answer other than TWRC_FAILURE counts as success.
    if (dat != DAT_STATUS) lastCondition_ = result.twrc == TWRC_FAILURE ? result.twcc : TWCC_SUCCESS;
    return result.twrc;
}

StandInResult StandInSource::dispatch(TW_IDENTITY* origin, const StandInTriplet& t, TW_MEMREF data,
                                      std::string& line) {
    const bool control = t.dg == DG_CONTROL;
    // The identity query works in any state and without an origin: it fills a fresh identity,
    // copies it to data and keeps it as self_, whose Id OPENDS later replaces.
    if (control && t.dat == DAT_IDENTITY && t.msg == MSG_KDX_GETIDENTITY) {
        if (knobs_.identityFails || !data) return {TWRC_FAILURE, TWCC_BUMMER};
        TW_IDENTITY identity{};
        identity.Id = 0;
        identity.Version = {1, 0, TWLG_USA, TWCY_USA, "1.0 stand-in"};
        identity.ProtocolMajor = 2;
        identity.ProtocolMinor = 2;
        // noDS2 drops DF_DS2 from SupportedGroups.
        identity.SupportedGroups = DG_CONTROL | DG_IMAGE | (knobs_.noDS2 ? 0 : DF_DS2);
        std::strcpy(identity.Manufacturer, "Brantomel");
        std::strcpy(identity.ProductFamily, "KDX");
        std::strcpy(identity.ProductName, "KDX stand-in source");
        std::memcpy(data, &identity, sizeof identity);
        self_ = identity;
        return {};
    }
    // DAT_STATUS also needs no origin or open session, so a caller can ask why an earlier call
    // failed.
    if (control && t.dat == DAT_STATUS && t.msg == MSG_GET) {
        if (!data) return kBadValue;
        const TW_STATUS status{lastCondition_, 0};
        std::memcpy(data, &status, sizeof status);
        return {};
    }
    // Every triplet below needs an origin.
    if (!origin) return {TWRC_FAILURE, TWCC_BUMMER};
    // The module's entry-point table is copied whole; one whose Size is smaller than this
    // structure is discarded, leaving dsm_ empty so deliver() sends nothing and no handles can be
    // allocated or locked.
    if (control && t.dat == DAT_ENTRYPOINT && t.msg == MSG_SET) {
        if (!data) return kBadValue;
        std::memcpy(&dsm_, data, sizeof dsm_);
        if (dsm_.Size < sizeof dsm_) {
            dsm_ = {};
            return kBadValue;
        }
        return {};
    }
    // Only from state 3; the origin becomes app_, the destination of later announcements, and the
    // Id in data, when given, becomes self_.Id.
    if (control && t.dat == DAT_IDENTITY && t.msg == MSG_OPENDS) {
        if (state_ != 3) return kSeqError;
        app_ = *origin;
        if (data) self_.Id = static_cast<TW_IDENTITY*>(data)->Id;
        state_ = 4;
        return {};
    }
    // Allowed from any open state; joining first guarantees no notifier thread outlives the
    // session.
    if (control && t.dat == DAT_IDENTITY && t.msg == MSG_CLOSEDS) {
        if (state_ < 4) return kSeqError;
        // The module unloads the library right after this answer: nothing of ours may run later.
        joinNotifier();
        state_ = 3;
        return {};
    }
    // From here on the source must be open.
    if (state_ < 4) return kSeqError;
    // Only the KDX user-interface messages from MSG_KDX_SCANDIRECTION upward may pass null data,
    // because they carry their argument in the pointer value itself.
    if (!data && !(control && t.dat == DAT_USERINTERFACE && t.msg >= MSG_KDX_SCANDIRECTION)) return kBadValue;

    if (control && t.dat == DAT_CAPABILITY) return capability(t.msg, static_cast<TW_CAPABILITY*>(data), line);
    if (control && t.dat == DAT_USERINTERFACE) {
        if (t.msg == MSG_ENABLEDS) {
            if (state_ != 4) return kSeqError;
            enable();
            return {};
        }
        if (t.msg == MSG_DISABLEDS) {
            if (state_ < 5) return kSeqError;
            joinNotifier();
            state_ = 4;
            return {};
        }
        // The pointer value is logged as a number truncated to 32 bits, so data 3 appends " 3".
        if (t.msg >= MSG_KDX_SCANDIRECTION && t.msg <= MSG_KDX_DEMOIRE) {
            line += " " + std::to_string(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data)));
            return {};
        }
        return kBadValue;
    }
    // TWMessage is cleared first so a declined event reads MSG_NULL. At most one event is claimed
    // per ENABLEDS, since enable() resets claimed_, and claim=null lets that claim carry MSG_NULL.
    // Claiming MSG_XFERREADY also moves to state 6 so transfers may follow.
    if (control && t.dat == DAT_EVENT && t.msg == MSG_PROCESSEVENT) {
        if (state_ < 5) return kSeqError;
        auto* event = static_cast<TW_EVENT*>(data);
        event->TWMessage = MSG_NULL;
        if ((knobs_.claim == MSG_NULL && !knobs_.claimNull) || claimed_) return {TWRC_NOTDSEVENT, 0};
        claimed_ = true;
        event->TWMessage = knobs_.claim;
        if (knobs_.claim == MSG_XFERREADY) state_ = 6;
        return {TWRC_DSEVENT, 0};
    }
    // Fixed buffer sizes: minimum 16, maximum 1 << 20 (1048576) and preferred 65536 bytes,
    // answered in any open state up to 6.
    if (control && t.dat == DAT_SETUPMEMXFER && t.msg == MSG_GET) {
        if (state_ > 6) return kSeqError;
        const TW_SETUPMEMXFER setup{16, 1u << 20, 65536};
        std::memcpy(data, &setup, sizeof setup);
        return {};
    }
    if (control && t.dat == DAT_PENDINGXFERS && t.msg == MSG_ENDXFER) {
        if (state_ < 6) return kSeqError;
        return endTransfer(static_cast<TW_PENDINGXFERS*>(data));
    }
    // Discards the rest of the job: pagesDone_ jumps to the total so endTransfer finds no pages
    // left, and the source returns to state 5.
    if (control && t.dat == DAT_PENDINGXFERS && t.msg == MSG_RESET) {
        if (state_ < 5) return kSeqError;
        auto* pending = static_cast<TW_PENDINGXFERS*>(data);
        pending->Count = 0;
        pagesDone_ = knobs_.sheets * (knobs_.duplex ? 2 : 1);
        state_ = 5;
        return {};
    }
    // Only in state 4; logs InfoLength and that many bytes of the handle in hex, or "-" when the
    // handle cannot be locked.
    if (control && t.dat == DAT_CUSTOMDSDATA && t.msg == MSG_SET) {
        if (state_ != 4) return kSeqError;
        TW_CUSTOMDSDATA custom;
        std::memcpy(&custom, data, sizeof custom);
        line += " " + std::to_string(custom.InfoLength) + " " + lockedHex(custom.hData, custom.InfoLength);
        return {};
    }
    // Only in state 4; both response kinds are logged as sizeof(TW_GRAYRESPONSE) bytes read from
    // data.
    if (t.dg == DG_IMAGE && (t.dat == DAT_GRAYRESPONSE || t.dat == DAT_RGBRESPONSE) && t.msg == MSG_SET) {
        if (state_ != 4) return kSeqError;
        line += " " + hexBytes(static_cast<const std::uint8_t*>(data), sizeof(TW_GRAYRESPONSE));
        return {};
    }
    // The layout is read from data before the message is checked. GET, up to state 6, converts the
    // kept frame from inches to the current units and reports numbers 1; SET, only in state 4,
    // logs each edge in the caller's units, stores it in inches, and logs the three numbers
    // without keeping them.
    if (t.dg == DG_IMAGE && t.dat == DAT_IMAGELAYOUT) {
        TW_IMAGELAYOUT layout;
        std::memcpy(&layout, data, sizeof layout);
        TW_FIX32* edges[] = {&layout.Frame.Left, &layout.Frame.Top, &layout.Frame.Right,
                             &layout.Frame.Bottom};
        TW_FIX32* kept[] = {&frame_.Left, &frame_.Top, &frame_.Right, &frame_.Bottom};
        if (t.msg == MSG_GET) {
            if (state_ > 6) return kSeqError;
            for (int i = 0; i < 4; ++i)
                *edges[i] = toFix(caps_->inchesToUnits(fixValue(*kept[i])));
            layout.DocumentNumber = layout.PageNumber = layout.FrameNumber = 1;
            std::memcpy(data, &layout, sizeof layout);
            return {};
        }
        if (t.msg != MSG_SET) return kBadValue;
        if (state_ != 4) return kSeqError;
        for (int i = 0; i < 4; ++i) {
            line += " " + fixText(fixValue(*edges[i]));
            *kept[i] = toFix(caps_->unitsToInches(fixValue(*edges[i])));
        }
        line += " " + std::to_string(layout.DocumentNumber) + " " + std::to_string(layout.PageNumber) + " " +
                std::to_string(layout.FrameNumber);
        return {};
    }
    if (t.dg == DG_IMAGE && t.dat == DAT_IMAGEINFO && t.msg == MSG_GET) {
        if (state_ < 6) return kSeqError;
        TW_IMAGEINFO info{};
        // Resolution in 16.16: 150 with halfDpi becomes (150 << 16) + 0x8000, i.e. 150.5.
        info.XResolution = info.YResolution =
            toFix((static_cast<std::int64_t>(knobs_.resolution) << 16) + (knobs_.halfDpi ? 0x8000 : 0));
        info.ImageWidth = static_cast<TW_INT32>(knobs_.width);
        info.ImageLength = knobs_.unknownLength ? -1 : static_cast<TW_INT32>(knobs_.height);
        // JPEG counts as colour, so it is reported as three-sample RGB with TWCP_JPEG; each sample
        // gets bitsPerPixel divided by the sample count.
        const bool colour = knobs_.image == ImageKind::RGB || knobs_.image == ImageKind::RGB48 ||
                            knobs_.image == ImageKind::JPEG;
        info.SamplesPerPixel = colour ? 3 : 1;
        for (int i = 0; i < info.SamplesPerPixel; ++i)
            info.BitsPerSample[i] = static_cast<TW_INT16>(bitsPerPixel(knobs_.image) / info.SamplesPerPixel);
        info.BitsPerPixel = bitsPerPixel(knobs_.image);
        info.PixelType = static_cast<TW_INT16>(knobs_.image == ImageKind::BW ? TWPT_BW
                                               : colour                      ? TWPT_RGB
                                                                             : TWPT_GRAY);
        info.Compression = knobs_.image == ImageKind::JPEG ? TWCP_JPEG : TWCP_NONE;
        std::memcpy(data, &info, sizeof info);
        return {};
    }
    if (t.dg == DG_IMAGE && t.dat == DAT_IMAGEMEMXFER && t.msg == MSG_GET) {
        if (state_ < 6) return kSeqError;
        return transfer(static_cast<TW_IMAGEMEMXFER*>(data));
    }
    if (t.dg == DG_IMAGE && t.dat == DAT_KDX_EXTIMAGEINFO && t.msg == MSG_GET) {
        if (state_ < 6) return kSeqError;
        return extendedInfo(static_cast<TW_EXTIMAGEINFO*>(data), line);
    }
    return kBadValue;
}

// Copies the structure out, logs its id and accepts only GET, GETCURRENT and SET. SET is refused
// outside state 4, an unknown capability gets TWCC_CAPUNSUPPORTED, and a SET locks the container,
// lets caps_ apply it and logs caps_'s description of the value.
StandInResult StandInSource::capability(TW_UINT16 msg, TW_CAPABILITY* capability, std::string& line) {
    TW_CAPABILITY cap;
    std::memcpy(&cap, capability, sizeof cap);
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", cap.Cap);
    line += std::string(" ") + id;
    if (msg != MSG_GET && msg != MSG_GETCURRENT && msg != MSG_SET) return kBadValue;
    std::string setText;
    StandInResult result;
    if (msg == MSG_SET && state_ != 4) {
        result = kSeqError;
    } else if (!caps_->find(cap.Cap)) {
        result = {TWRC_FAILURE, TWCC_CAPUNSUPPORTED};
    } else if (msg == MSG_SET) {
        auto* bytes =
            static_cast<const std::uint8_t*>(dsm_.DSM_MemLock ? dsm_.DSM_MemLock(cap.hContainer) : nullptr);
        // A lock failure answers TWCC_LOWMEMORY before any failcap= knob is consulted.
        if (!bytes) return {TWRC_FAILURE, TWCC_LOWMEMORY};
        result = caps_->set(cap.Cap, cap.ConType, bytes, setText);
        dsm_.DSM_MemUnlock(cap.hContainer);
        line += " " + setText;
    }
    // failcap= overrides the result even after a SET has been applied; the exact message is tried
    // first, then key 0 (ANY).
    for (const TW_UINT16 key : {msg, TW_UINT16{0}})
        if (const auto it = knobs_.failCaps.find({cap.Cap, key}); it != knobs_.failCaps.end())
            return it->second;
    // SET and any failure return without building an answer container.
    if (result.twrc != TWRC_SUCCESS || msg == MSG_SET) return result;

    const StandInCapability& entry = *caps_->find(cap.Cap);
    // GET answers with the capability's own container and GETCURRENT always with ONEVALUE, unless
    // kind= names another for (cap, msg); an empty answer or failed allocation gives
    // TWCC_LOWMEMORY, otherwise the new handle replaces hContainer.
    TW_UINT16 kind = msg == MSG_GET ? entry.getKind : TWON_ONEVALUE;
    if (const auto it = knobs_.kinds.find({cap.Cap, msg}); it != knobs_.kinds.end()) kind = it->second;
    TW_HANDLE handle = copyToHandle(caps_->answer(cap.Cap, msg, kind));
    if (!handle) return {TWRC_FAILURE, TWCC_LOWMEMORY};
    cap.ConType = kind;
    cap.hContainer = handle;
    std::memcpy(capability, &cap, sizeof cap);
    return {};
}

// Needs the module's allocator and at least one byte; returns null otherwise or when the new
// handle cannot be locked. The handle is unlocked again before it is returned.
TW_HANDLE StandInSource::copyToHandle(const std::vector<std::uint8_t>& bytes) {
    if (!dsm_.DSM_MemAllocate || bytes.empty()) return nullptr;
    TW_HANDLE handle = dsm_.DSM_MemAllocate(static_cast<TW_UINT32>(bytes.size()));
    void* at = handle ? dsm_.DSM_MemLock(handle) : nullptr;
    if (!at) return nullptr;
    std::memcpy(at, bytes.data(), bytes.size());
    dsm_.DSM_MemUnlock(handle);
    return handle;
}

// Appends a terminating zero unless unterminated=1, so "AB" becomes three bytes, or two.
TW_HANDLE StandInSource::textHandle(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (!knobs_.unterminated) bytes.push_back(0);
    return copyToHandle(bytes);
}

// "-" marks a handle that cannot be locked or a module without DSM_MemLock.
std::string StandInSource::lockedHex(TW_HANDLE handle, std::uint32_t length) {
    const auto* bytes =
        static_cast<const std::uint8_t*>(dsm_.DSM_MemLock ? dsm_.DSM_MemLock(handle) : nullptr);
    if (!bytes) return "-";
    std::string text = hexBytes(bytes, length);
    dsm_.DSM_MemUnlock(handle);
    return text;
}

// Resets the job to page 1 and prepares that page before any announcement, so a transfer triggered
// by the announcement finds data. With an xferready message the state moves to 6 before
// delivering; other messages leave it at 5, and Never leaves the application to learn of the image
// through PROCESSEVENT.
void StandInSource::enable() {
    state_ = 5;
    claimed_ = false;
    pagesDone_ = 0;
    startPage();
    // Joins any earlier notifier before notifier_ is reassigned, since assigning to a joinable
    // std::thread terminates the program.
    joinNotifier();
    const bool ready = knobs_.notifyMessage == MSG_XFERREADY;
    switch (knobs_.notify) {
        case Notify::Never:
            return;
        // Sync delivers on the calling thread, inside the current entry() call.
        case Notify::Sync:
            if (ready) state_ = 6;
            deliver(dsm_, self_, app_, knobs_.notifyByCallback, knobs_.deviceEventFirst,
                    knobs_.notifyMessage);
            return;
        // std::thread copies the entry point and identities into the new thread, so deliver reads
        // no source fields there.
        case Notify::Thread:
            if (ready) state_ = 6;
            notifier_ = std::thread(deliver, dsm_, self_, app_, knobs_.notifyByCallback,
                                    knobs_.deviceEventFirst, knobs_.notifyMessage);
            return;
    }
}

// Pages are numbered from 1, so the next page is pagesDone_ + 1; chunk counting and the read
// offset restart with it.
void StandInSource::startPage() {
    chunk_ = 0;
    offset_ = 0;
    page_ = makePage(knobs_, pagesDone_ + 1);
}

// Duplex puts two pages on a sheet: with 3 pages done the current sheet is 2 in duplex and 4 in
// simplex.
std::uint32_t StandInSource::sheet() const {
    return knobs_.duplex ? pagesDone_ / 2 + 1 : pagesDone_ + 1;
}

// Only buffers flagged TWMF_POINTER with memory are served. The chunk counter rises on every
// accepted call, including a scripted failure, which returns before anything is copied or state
// changes, so the retry counts as the next chunk.
StandInResult StandInSource::transfer(TW_IMAGEMEMXFER* xfer) {
    TW_IMAGEMEMXFER x;
    std::memcpy(&x, xfer, sizeof x);
    if (!(x.Memory.Flags & TWMF_POINTER) || !x.Memory.TheMem) return kBadValue;
    ++chunk_;
    if (chunk_ == knobs_.xferFailChunk && (knobs_.xferFailSheet == 0 || knobs_.xferFailSheet == sheet()))
        return knobs_.xferFail;
    std::size_t bytes = 0;
    // JPEG pages (bytesPerRow 0) are cut anywhere up to the buffer length and report no rows.
    if (page_.bytesPerRow == 0) {
        bytes = std::min<std::size_t>(x.Memory.Length, page_.data.size() - offset_);
        x.Rows = 0;
    } else {
        // Uncompressed pages go out in whole rows only: a 1000-byte buffer with 68-byte rows takes
        // 14 rows, 952 bytes. A buffer smaller than one row is refused while data remains; once
        // the page is exhausted, a call copies nothing and reports XFERDONE again.
        const std::size_t rows = std::min<std::size_t>(x.Memory.Length / page_.bytesPerRow,
                                                       (page_.data.size() - offset_) / page_.bytesPerRow);
        if (rows == 0 && offset_ < page_.data.size()) return kBadValue;
        bytes = rows * page_.bytesPerRow;
        x.Rows = static_cast<TW_UINT32>(rows);
        // YOffset is the number of rows already sent.
        x.YOffset = static_cast<TW_UINT32>(offset_ / page_.bytesPerRow);
    }
    std::memcpy(x.Memory.TheMem, page_.data.data() + offset_, bytes);
    offset_ += bytes;
    x.Compression = knobs_.image == ImageKind::JPEG ? TWCP_JPEG : TWCP_NONE;
    x.BytesPerRow = page_.bytesPerRow;
    x.Columns = knobs_.width;
    x.XOffset = 0;
    // overreport= inflates BytesWritten beyond the bytes actually copied.
    x.BytesWritten = static_cast<TW_UINT32>(bytes) + knobs_.overReport;
    std::memcpy(xfer, &x, sizeof x);
    // State 7 after any served chunk; XFERDONE once the whole page has gone.
    state_ = 7;
    return {offset_ == page_.data.size() ? TWRC_XFERDONE : TWRC_SUCCESS, 0};
}

// Counts the finished page, capped at the job total of sheets times two for duplex. Count is 0
// when none are left, otherwise pending= if set or the pages left: 2 duplex sheets make 4 pages,
// and the first ENDXFER reports 3 and prepares page 2. The source goes back to 6 with a fresh
// page, or to 5 when the job is done.
StandInResult StandInSource::endTransfer(TW_PENDINGXFERS* pending) {
    const std::uint32_t total = knobs_.sheets * (knobs_.duplex ? 2 : 1);
    if (pagesDone_ < total) ++pagesDone_;
    const std::uint32_t left = total - pagesDone_;
    TW_PENDINGXFERS out{static_cast<TW_UINT16>(left == 0 ? 0 : knobs_.pendingOverride.value_or(left)),
                        knobs_.eoj};
    std::memcpy(pending, &out, sizeof out);
    state_ = left ? 6 : 5;
    if (left) startPage();
    return {};
}

// Walks NumInfos TW_INFO records laid out after the header, reading and writing each through
// memcpy at its offset. Every record starts as one UINT32 item of 0 with TWRC_SUCCESS and is then
// filled from the current page; any record left without success ends with NumItems 0.
StandInResult StandInSource::extendedInfo(TW_EXTIMAGEINFO* block, std::string& line) {
    TW_UINT32 count = 0;
    std::memcpy(&count, &block->NumInfos, sizeof count);
    const std::uint32_t page = pagesDone_ + 1;
    // types and texts advance per request within this block only, so the n-th BARCODETYPE or
    // BARCODETEXT record gets the n-th barcode, and a new call starts again at the first.
    std::size_t types = 0, texts = 0;
    for (TW_UINT32 i = 0; i < count; ++i) {
        auto* at =
            reinterpret_cast<std::uint8_t*>(block) + offsetof(TW_EXTIMAGEINFO, Info) + i * sizeof(TW_INFO);
        TW_INFO info;
        std::memcpy(&info, at, sizeof info);
        char id[8];
        std::snprintf(id, sizeof id, "0x%04X", info.InfoID);
        line += std::string(" ") + id;
        info.NumItems = 1;
        info.ReturnCode = TWRC_SUCCESS;
        info.ItemType = TWTY_UINT32;
        info.Item = 0;
        auto text = [&info](TW_HANDLE handle) {
            info.ItemType = TWTY_HANDLE;
            info.Item = reinterpret_cast<TW_UINTPTR>(handle);
        };
        switch (info.InfoID) {
            case TWEI_DOCUMENTNUMBER:
            case TWEI_PAPERCOUNT:
                info.Item = sheet();
                break;
            case TWEI_PAGENUMBER:
                info.Item = page;
                break;
            case TWEI_PAGESIDE:
                info.ItemType = TWTY_UINT16;
                // The back side is an even page of a duplex job: page 2 reports 2, page 3 reports
                // 1.
                info.Item = knobs_.duplex && page % 2 == 0 ? 2 : 1;
                break;
            case TWEI_FRAMENUMBER:
            case TWEI_CHAPTERNUMBER:
                info.Item = 1;
                break;
            case TWEI_PIXELFLAVOR:
                info.ItemType = TWTY_UINT16;
                info.Item = TWPF_CHOCOLATE;
                break;
            case TWEI_KDX_PAGE:
                // Page times ten, so page 3 reports 30.
                info.Item = page * 10;
                break;
            case TWEI_BARCODECOUNT:
                info.Item = knobs_.barcodeCount.value_or(static_cast<std::uint32_t>(knobs_.barcodes.size()));
                break;
            case TWEI_PRINTERTEXT:
                if (knobs_.printerText)
                    text(textHandle(*knobs_.printerText));
                else
                    info.ReturnCode = TWRC_DATANOTAVAILABLE;
                break;
            case TWEI_BARCODETYPE:
                // barcodetypes= limits only the types; texts are limited by the barcode list
                // alone.
                if (types < knobs_.barcodes.size() && types < knobs_.barcodeTypes.value_or(UINT32_MAX))
                    info.Item = knobs_.barcodes[types++].type;
                else
                    info.ReturnCode = TWRC_DATANOTAVAILABLE;
                break;
            case TWEI_BARCODETEXT:
                if (texts < knobs_.barcodes.size()) {
                    const StandInBarcode& code = knobs_.barcodes[texts++];
                    // With barcodebom=1 the mark is put only before PDF417 and QR code texts;
                    // textHandle then adds the terminating zero as usual.
                    const bool bom =
                        knobs_.barcodeBom && (code.type == TWBT_PDF417 || code.type == TWBT_QRCODE);
                    text(textHandle((bom ? "\xEF\xBB\xBF" : "") + code.text));
                } else {
                    info.ReturnCode = TWRC_DATANOTAVAILABLE;
                }
                break;
            case TWEI_PATCHCODE:
                info.ReturnCode = TWRC_DATANOTAVAILABLE;
                break;
            default:
                // Unknown ids are marked unsupported rather than unavailable.
                info.ReturnCode = TWRC_INFONOTSUPPORTED;
                break;
        }
        if (info.ReturnCode != TWRC_SUCCESS) info.NumItems = 0;
        std::memcpy(at, &info, sizeof info);
    }
    return {};
}
