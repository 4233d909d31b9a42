/*
 * Drives one TWAIN data source loaded straight from its module, keeping the protocol state in
 * m_nState: 3 when no source is open, 4 once open, 5 when enabled, 6 when a transfer is ready, 7
 * after a memory transfer reports done. Every call goes through CallSource, which catches
 * exceptions. Send turns the source's return code into a session result, asking DAT_STATUS for the
 * condition code when needed. Capability reads pass the returned container's locked bytes to a
 * decoder, and writes copy an encoded container into callback-allocated memory. FIX32 values and
 * frames are converted between inches and the units OpenSource settles in m_usUnits, so OpenSource
 * must come first.
 */
#include "qz4hal/twain/twain_session.h"

#include <cstring>
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/memory/global_memory.h"
#include "qz4hal/twain/twain_callbacks.h"
#include "qz4hal/twain/twain_units.h"

namespace {

// Only these two codes carry detail that DAT_STATUS can explain.
bool needsLookup(TW_UINT16 twrc) {
    return twrc == TWRC_FAILURE || twrc == TWRC_CHECKSTATUS;
}

// A path the loader takes as it is: a virtual path with a drive, or a native path. A bare name would be
// searched for through "Path", and an empty one names the program itself.
bool isLoadablePath(std::u16string_view path) {
    // A path starting with '/' is taken as it is. Otherwise it needs a drive letter, a colon and a
    // backslash: "C:\x" is accepted, while "C:x" and "x.dll" are refused.
    if (path.starts_with(u'/')) return true;
    const bool letter =
        path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    return letter && path[1] == u':' && path[2] == u'\\';
}

// The global memory behind a handle, locked for the life of this object.
class LockedMemory final {
  public:
    // The size is read only after a successful lock, so a failed lock yields an empty span.
    // Copying is deleted so the unlock happens exactly once.
    explicit LockedMemory(TW_HANDLE handle)
        : memory_(static_cast<plat::HGLOBAL>(handle)),
          bytes_(static_cast<const std::uint8_t*>(plat::GlobalLock(memory_))),
          size_(bytes_ ? plat::GlobalSize(memory_) : 0) {}
    LockedMemory(const LockedMemory&) = delete;
    LockedMemory& operator=(const LockedMemory&) = delete;
    ~LockedMemory() {
        if (bytes_) plat::GlobalUnlock(memory_);
    }
    bool locked() const { return bytes_ != nullptr; }
    std::span<const std::uint8_t> bytes() const { return {bytes_, size_}; }

  private:
    plat::HGLOBAL memory_;
    const std::uint8_t* bytes_;
    std::size_t size_;
};

// Container handles come from the same allocator the source was given in ResolveEntry, so they go
// back through its free callback.
void freeContainer(TW_HANDLE handle) {
    DSMMemoryCallbacks::Free(handle);
}

}  // namespace

// An auto-reset event, initially unsignalled; EnableSource resets it and hands it to the caller.
CTWAINSession::CTWAINSession() : m_hEvent(plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr)) {}

CTWAINSession::~CTWAINSession() {
    if (m_hEvent) plat::CloseHandle(m_hEvent);
}

bool CTWAINSession::InState(TW_INT32 lowest, TW_INT32 highest) const {
    const TW_INT32 state = m_nState;
    return state >= lowest && state <= highest;
}

// `threw` is set both when no entry point is loaded and when the source throws. Callers use it to
// tell these cases from a real TWRC_FAILURE returned by the source.
TW_UINT16 CTWAINSession::CallSource(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                    TW_MEMREF data, bool& threw) {
    threw = false;
    if (!m_pDSEntry) {
        threw = true;
        return TWRC_FAILURE;
    }
    // Every C++ exception out of the source is caught here. A hardware fault inside the source (an access
    // violation, say) is no exception on this platform: it cannot be caught and ends the process.
    try {
        return m_pDSEntry(origin, dg, dat, msg, data);
    } catch (...) {
        threw = true;
        return TWRC_FAILURE;
    }
}

TW_UINT32 CTWAINSession::Send(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    bool threw = false;
    const TW_UINT16 twrc = CallSource(&m_AppIdentity, dg, dat, msg, data, threw);
    // A call that threw or had no entry point becomes 0x10001; any other code goes through
    // QueryStatus.
    return threw ? kTwainResultBummer : QueryStatus(twrc);
}

// The result is the condition code in the high 16 bits and the return code in the low 16 bits. For
// example, FAILURE (1) with TWCC_BADVALUE (10) gives 0xA0001, which is kTwainResultBadValue. A
// status of TWCC_SUCCESS gives 0, and a failed lookup gives that lookup's raw return code.
TW_UINT32 CTWAINSession::LookUpStatus(TW_UINT16 twrc) {
    TW_STATUS status{};
    bool threw = false;
    const TW_UINT16 lookup = CallSource(&m_AppIdentity, DG_CONTROL, DAT_STATUS, MSG_GET, &status, threw);
    if (threw) return kTwainResultBummer;
    if (lookup != TWRC_SUCCESS) return lookup;
    return status.ConditionCode == TWCC_SUCCESS ? 0 : (TW_UINT32{status.ConditionCode} << 16) | twrc;
}

// Codes other than FAILURE and CHECKSTATUS (SUCCESS, CANCEL, XFERDONE and so on) are returned
// unchanged. Below state 4 the status is not asked for, and 0xB0001 is returned.
TW_UINT32 CTWAINSession::QueryStatus(TW_UINT16 twrc) {
    if (!needsLookup(twrc)) return twrc;
    if (m_nState < 4) return kTwainResultSeqError;
    return LookUpStatus(twrc);
}

// Clearing the entry point makes later CallSource calls report failure instead of calling into an
// unloaded module.
void CTWAINSession::FreeModule() {
    if (m_hModule) plat::FreeLibrary(m_hModule);
    m_hModule = nullptr;
    m_pDSEntry = nullptr;
}

// When the module does not export DS_Entry, this returns 0 with the module already freed;
// OpenSource catches that through its !m_pDSEntry check.
TW_UINT32 CTWAINSession::ResolveEntry() {
    m_pDSEntry = reinterpret_cast<DSENTRYPROC>(plat::GetProcAddress(m_hModule, "DS_Entry"));
    if (!m_pDSEntry) {
        FreeModule();
        return 0;
    }
    bool threw = false;
    // Asks for the identity with a null origin, using the source's own message, before any entry
    // point has been set.
    TW_UINT16 twrc =
        CallSource(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_KDX_GETIDENTITY, &m_SrcIdentity, threw);
    if (threw || twrc != TWRC_SUCCESS) {
        FreeModule();
        return threw ? kTwainResultBummer : twrc;
    }
    // A source that does not advertise DF_DS2 is refused.
    if (!(m_SrcIdentity.SupportedGroups & DF_DS2)) {
        FreeModule();
        return kTwainResultSeqError;
    }
    // The source receives this module's memory callbacks, so the container handles it returns can
    // be locked and freed here with the same allocator.
    TW_ENTRYPOINT entry{sizeof(TW_ENTRYPOINT),    DSMEntryCallback,         DSMMemoryCallbacks::Allocate,
                        DSMMemoryCallbacks::Free, DSMMemoryCallbacks::Lock, DSMMemoryCallbacks::Unlock};
    twrc = CallSource(&m_AppIdentity, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry, threw);
    if (threw || twrc != TWRC_SUCCESS) {
        FreeModule();
        return threw ? kTwainResultBummer : twrc;
    }
    // The source identity takes the application's Id; OpenSource refuses an Id of 0.
    m_SrcIdentity.Id = m_AppIdentity.Id;
    return 0;
}

// A zero result means a read-back check failed rather than a call, and it still reports failure,
// as 0x10001.
TW_UINT32 CTWAINSession::CloseAndFail(TW_UINT32 result) {
    CloseSource();
    return result ? result : kTwainResultBummer;
}

// A given path is stored even when the state is wrong, for a later call without a path. Without a
// path, the stored one is reused, and an already open source (state above 3) returns 0 at once.
TW_UINT32 CTWAINSession::OpenSource(const char16_t* path) {
    if (path) {
        m_strDSPath = path;
        if (m_nState != 3) return kTwainResultSeqError;
    } else {
        if (m_nState < 3) return kTwainResultSeqError;
        if (m_nState > 3) return 0;
    }
    if (!isLoadablePath(m_strDSPath)) return kTwainResultSeqError;
    m_hModule = plat::LoadLibraryW(m_strDSPath.c_str());
    if (!m_hModule) return kTwainResultSeqError;
    if (ResolveEntry() != 0 || m_SrcIdentity.Id == 0 || !m_pDSEntry) {
        FreeModule();
        return kTwainResultSeqError;
    }

    bool threw = false;
    const TW_UINT16 opened =
        CallSource(&m_AppIdentity, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_SrcIdentity, threw);
    if (threw || opened != TWRC_SUCCESS) {
        // A source manager relays the source's status for a failed open, although the state is still 3.
        TW_UINT32 result = threw ? kTwainResultBummer : needsLookup(opened) ? LookUpStatus(opened) : opened;
        // The close is sent even though the open failed, and then the module is unloaded.
        CallSource(&m_AppIdentity, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr, threw);
        FreeModule();
        return result ? result : kTwainResultBummer;
    }
    m_nState = 4;

    CTWAINNumber value;
    TW_UINT16 type = 0;
    // Indicators are switched off. A source that does not support the capability is accepted, but
    // one that does must read back BOOL 0.
    TW_UINT32 r = SetCap(CAP_INDICATORS, TWTY_BOOL, TWON_ONEVALUE, false, CTWAINNumber(0));
    if (r != 0 && r != kTwainResultCapUnsupported) return CloseAndFail(r);
    if (r == 0) {
        r = GetCapCurrent(CAP_INDICATORS, &value, &type);
        if (r != 0 || type != TWTY_BOOL || value.Value() != 0) return CloseAndFail(r);
    }

    // Native transfer is mandatory: the set must succeed and the value must read back as UINT16
    // TWSX_NATIVE.
    r = SetCap(ICAP_XFERMECH, TWTY_UINT16, TWON_ONEVALUE, false, CTWAINNumber(TWSX_NATIVE));
    if (r != 0) return CloseAndFail(r);
    r = GetCapCurrent(ICAP_XFERMECH, &value, &type);
    if (r != 0 || type != TWTY_UINT16 || value.Value() != TWSX_NATIVE) return CloseAndFail(r);

    // Inches are tried first, and 0x10001 aborts the open. On any other failure, the first
    // accepted unit that is not pixels is set. If no such unit exists, nothing is set and the
    // check below refuses the result.
    r = SetCap(ICAP_UNITS, TWTY_UINT16, TWON_ONEVALUE, false, CTWAINNumber(TWUN_INCHES));
    if (r == kTwainResultBummer) return CloseAndFail(r);
    if (r != 0) {
        std::vector<CTWAINNumber> accepted;
        r = GetCapValues(ICAP_UNITS, &accepted, &type);
        if (r != 0) return CloseAndFail(r);
        for (const CTWAINNumber& unit : accepted) {
            if (unit.Value() == TWUN_PIXELS) continue;
            r = SetCap(ICAP_UNITS, TWTY_UINT16, TWON_ONEVALUE, false, unit);
            if (r != 0) return CloseAndFail(r);
            break;
        }
    }
    r = GetCapCurrent(ICAP_UNITS, &value, &type);
    if (r != 0 || type != TWTY_UINT16 || value.Value() == TWUN_PIXELS) return CloseAndFail(r);
    // Every later FIX32 capability and frame conversion uses this unit.
    m_usUnits = static_cast<TW_UINT16>(value.Value());
    return 0;
}

TW_UINT32 CTWAINSession::CloseSource() {
    if (!InState(4)) return kTwainResultSeqError;
    // The state drops to 3 before the close is sent. The close's result is ignored, so an open
    // source always closes with 0.
    m_nState = 3;
    Send(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_SrcIdentity);
    FreeModule();
    return 0;
}

TW_UINT32 CTWAINSession::CloseSourceManager() {
    if (!InState(3)) return kTwainResultSeqError;
    // Clears the application Id.
    m_AppIdentity.Id = 0;
    m_nState = 2;
    return 0;
}

TW_UINT32 CTWAINSession::EnableSource(plat::HANDLE* event) {
    if (!InState(4, 4)) return kTwainResultSeqError;
    m_usLastMessage = 0;
    plat::ResetEvent(m_hEvent);
    if (event) *event = m_hEvent;
    // State 5 before the call: a source that notifies inside ENABLEDS raises it to 6, and that is kept.
    m_nState = 5;
    // No user interface is shown and there is no parent window.
    TW_USERINTERFACE ui{0, 0, nullptr};
    bool threw = false;
    const TW_UINT16 twrc =
        CallSource(&m_AppIdentity, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui, threw);
    if (threw) {
        m_nState = 4;
        return kTwainResultBummer;
    }
    // Checked while the state is still 5, so a FAILURE or CHECKSTATUS is looked up before the
    // state returns to 4. Any other code keeps state 5, or 6.
    const TW_UINT32 result = QueryStatus(twrc);
    if (needsLookup(twrc)) m_nState = 4;
    return result;
}

TW_UINT32 CTWAINSession::DisableSource() {
    if (!InState(5)) return kTwainResultSeqError;
    // The state returns to 4 even if the disable call then fails.
    m_nState = 4;
    TW_USERINTERFACE ui{0, 0, nullptr};
    return Send(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

TW_UINT32 CTWAINSession::ProcessEvent(void* msg, TW_UINT16* message, bool* claimed) {
    if (claimed) *claimed = false;
    if (!InState(5)) return kTwainResultSeqError;
    TW_EVENT event{msg, MSG_NULL};
    bool threw = false;
    const TW_UINT16 twrc = CallSource(&m_AppIdentity, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event, threw);
    if (threw) return kTwainResultBummer;
    // An event the source does not claim returns 0 with `claimed` left false.
    if (twrc == TWRC_NOTDSEVENT) return 0;
    if (needsLookup(twrc)) return QueryStatus(twrc);
    if (claimed) *claimed = true;
    if (message) *message = event.TWMessage;
    // MSG_XFERREADY raises the state to 6, which GetImageInfo, GetExtImageInfo and TransferMemory
    // require.
    if (event.TWMessage == MSG_XFERREADY) m_nState = 6;
    return 0;
}

TW_UINT32 CTWAINSession::EndTransfer(bool* pending, TW_UINT32* eoj) {
    if (!InState(5)) return kTwainResultSeqError;
    // If the call fails, the state stays at 6. A Count above zero keeps it at 6 for the next
    // image, and a Count of zero drops it to 5.
    m_nState = 6;
    TW_PENDINGXFERS xfers{};
    const TW_UINT32 result = Send(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &xfers);
    if (result != 0) return result;
    if (eoj) *eoj = xfers.EOJ;
    if (pending) *pending = xfers.Count != 0;
    m_nState = xfers.Count != 0 ? 6 : 5;
    return 0;
}

TW_UINT32 CTWAINSession::ResetTransfers() {
    if (!InState(5)) return kTwainResultSeqError;
    // Discards pending transfers, and the state is set back to 5 whatever the outcome.
    m_nState = 5;
    TW_PENDINGXFERS xfers{};
    return Send(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &xfers);
}

TW_UINT32 CTWAINSession::GetSetupMemXfer(TW_SETUPMEMXFER* setup) {
    if (!InState(4, 6)) return kTwainResultSeqError;
    return Send(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, setup);
}

TW_UINT32 CTWAINSession::SetCustomData(TW_UINT32 length, TW_HANDLE handle) {
    if (!InState(4, 4)) return kTwainResultSeqError;
    TW_CUSTOMDSDATA custom{length, handle};
    return Send(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &custom);
}

TW_UINT32 CTWAINSession::SendUIMessage(TW_UINT16 message, TW_UINT32 data) {
    if (!InState(4)) return kTwainResultSeqError;
    // The 32-bit value itself travels in the data pointer, as the source's own DAT_USERINTERFACE
    // messages expect.
    return Send(DG_CONTROL, DAT_USERINTERFACE, message,
                reinterpret_cast<TW_MEMREF>(static_cast<TW_UINTPTR>(data)));
}

template <typename Decode>
TW_UINT32 CTWAINSession::ReadCapability(TW_UINT16 cap, TW_UINT16 msg, Decode&& decode) {
    // The source chooses the container kind (TWON_DONTCARE16). After Send, the container is freed
    // on every path, including a failed call. A missing handle gives 0x10001, and a failed lock
    // gives 0x20001.
    if (!InState(4)) return kTwainResultSeqError;
    TW_CAPABILITY capability{cap, TWON_DONTCARE16, nullptr};
    const TW_UINT32 result = Send(DG_CONTROL, DAT_CAPABILITY, msg, &capability);
    const TW_HANDLE handle = capability.hContainer;
    if (result != 0) {
        freeContainer(handle);
        return result;
    }
    if (!handle) return kTwainResultBummer;
    TW_UINT32 decoded = kTwainResultLowMemory;
    {
        // The lock is released before the handle is freed.
        const LockedMemory memory(handle);
        if (memory.locked()) decoded = decode(capability.ConType, memory.bytes());
    }
    freeContainer(handle);
    return decoded;
}

TW_UINT32 CTWAINSession::GetCapCurrent(TW_UINT16 cap, CTWAINNumber* number, TW_UINT16* itemType) {
    return ReadCapability(cap, MSG_GETCURRENT, [&](TW_UINT16 conType, std::span<const std::uint8_t> bytes) {
        CTWAINNumber value;
        TW_UINT16 type = 0;
        const TW_UINT32 r = DecodeTwainCurrent(conType, bytes, value, type);
        if (r != 0) return r;
        // FIX32 values are converted to inches from the units currently in m_usUnits. Outputs are
        // written only on success.
        if (type == TWTY_FIX32) value = CapabilityToInches(cap, value, m_usUnits);
        if (number) *number = value;
        if (itemType) *itemType = type;
        return TW_UINT32{0};
    });
}

TW_UINT32 CTWAINSession::GetCapValues(TW_UINT16 cap, std::vector<CTWAINNumber>* list, TW_UINT16* itemType) {
    if (list) list->clear();
    // CAP_XFERCOUNT is not read as a list; GetXferCountValues finds its accepted values by setting
    // each candidate and reading it back.
    if (cap == CAP_XFERCOUNT) {
        if (itemType) *itemType = TWTY_INT16;
        return GetXferCountValues(list);
    }
    return ReadCapability(cap, MSG_GET, [&](TW_UINT16 conType, std::span<const std::uint8_t> bytes) {
        TwainCapValues values;
        const TW_UINT32 r = DecodeTwainValues(conType, bytes, values);
        if (r != 0) return r;
        if (values.itemType == TWTY_FIX32)
            for (CTWAINNumber& value : values.values)
                value = CapabilityToInches(cap, value, m_usUnits);
        if (list) *list = std::move(values.values);
        if (itemType) *itemType = values.itemType;
        return TW_UINT32{0};
    });
}

TW_UINT32 CTWAINSession::SendCapability(TW_UINT16 cap, TW_UINT16 conType,
                                        std::span<const std::uint8_t> container) {
    // The container is copied into callback-allocated memory, unlocked before the call, and freed
    // afterwards whatever the result.
    const TW_HANDLE handle = DSMMemoryCallbacks::Allocate(static_cast<TW_UINT32>(container.size()));
    if (!handle) return kTwainResultLowMemory;
    void* at = DSMMemoryCallbacks::Lock(handle);
    if (!at) {
        freeContainer(handle);
        return kTwainResultLowMemory;
    }
    std::memcpy(at, container.data(), container.size());
    DSMMemoryCallbacks::Unlock(handle);
    TW_CAPABILITY capability{cap, conType, handle};
    const TW_UINT32 result = Send(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    freeContainer(handle);
    return result;
}

TW_UINT32 CTWAINSession::SetCap(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT16 container, bool emptyArray,
                                const CTWAINNumber& number) {
    if (!InState(4, 4)) return kTwainResultSeqError;
    // FIX32 values are given in inches and converted to the source's units before encoding.
    const CTWAINNumber value = itemType == TWTY_FIX32 ? CapabilityFromInches(cap, number, m_usUnits) : number;
    std::uint8_t bytes[kTwainSetContainerSize];
    if (const TW_UINT32 r = EncodeTwainContainer(itemType, container, emptyArray, value, bytes)) return r;
    return SendCapability(cap, container, bytes);
}

TW_UINT32 CTWAINSession::GetCapString(TW_UINT16 cap, std::string* text, TW_UINT16* itemType) {
    return ReadCapability(cap, MSG_GETCURRENT, [&](TW_UINT16 conType, std::span<const std::uint8_t> bytes) {
        std::vector<std::string> texts;
        TW_UINT16 type = 0;
        TW_UINT32 index = 0;
        // Only a ONEVALUE container is accepted, and the first decoded text is reported.
        const TW_UINT32 r = DecodeTwainTexts(conType, bytes, true, texts, type, index);
        if (r != 0) return r;
        if (text) *text = texts.front();
        if (itemType) *itemType = type;
        return TW_UINT32{0};
    });
}

TW_UINT32 CTWAINSession::GetCapStrings(TW_UINT16 cap, std::vector<std::string>* list,
                                       TW_UINT32* currentIndex) {
    if (list) list->clear();
    return ReadCapability(cap, MSG_GET, [&](TW_UINT16 conType, std::span<const std::uint8_t> bytes) {
        std::vector<std::string> texts;
        TW_UINT16 type = 0;
        TW_UINT32 index = 0;
        const TW_UINT32 r = DecodeTwainTexts(conType, bytes, false, texts, type, index);
        if (r != 0) return r;
        if (list) *list = std::move(texts);
        if (currentIndex) *currentIndex = index;
        return TW_UINT32{0};
    });
}

TW_UINT32 CTWAINSession::SetCapString(TW_UINT16 cap, TW_UINT16 itemType, std::string_view text) {
    if (!InState(4, 4)) return kTwainResultSeqError;
    const std::size_t limit = TwainTextLimit(itemType);
    // A type without a text limit gives 0xA0001, and text longer than the limit gives 0xB0001.
    if (limit == 0) return kTwainResultBadValue;
    if (text.size() > limit) return kTwainResultSeqError;
    // The container is the 2-byte item type followed by the zero-filled string field. For
    // TWTY_STR32 that is 2 + 34 = 36 bytes, and text of at most 32 characters leaves at least two
    // zero bytes at the end.
    std::vector<std::uint8_t> bytes(2 + twainItemSize(itemType), 0);
    std::memcpy(bytes.data(), &itemType, 2);
    std::memcpy(bytes.data() + 2, text.data(), text.size());
    return SendCapability(cap, TWON_ONEVALUE, bytes);
}

TW_UINT32 CTWAINSession::GetXferCountValues(std::vector<CTWAINNumber>* list) {
    if (list) list->clear();
    CTWAINNumber first;
    TW_UINT16 type = 0;
    const TW_UINT32 current = GetCapCurrent(CAP_XFERCOUNT, &first, &type);
    // A current value that reads back as a type other than INT16 gives 0x10001.
    if (current == 0 && type != TWTY_INT16) return kTwainResultBummer;
    // Each probe counts only if it reads back as INT16 with the same value. A set that fails in
    // any other way just leaves that probe unlisted, and only 0x10001 aborts.
    for (const std::int64_t probe : {-1, 1, 2}) {
        const TW_UINT32 set = SetCap(CAP_XFERCOUNT, TWTY_INT16, TWON_ONEVALUE, false, CTWAINNumber(probe));
        if (set == kTwainResultBummer) return kTwainResultBummer;
        CTWAINNumber back;
        if (GetCapCurrent(CAP_XFERCOUNT, &back, &type) == 0 && type == TWTY_INT16 && back.Value() == probe &&
            list)
            list->emplace_back(probe);
    }
    // If the original value could not be read, nothing is restored and the result is 0. Otherwise
    // the original is set again and that set's result is returned.
    if (current != 0) return 0;
    const TW_UINT32 restored = SetCap(CAP_XFERCOUNT, TWTY_INT16, TWON_ONEVALUE, false, first);
    return restored;
}

TW_UINT32 CTWAINSession::GetFeederEnabledValues(std::vector<CTWAINNumber>* list) {
    if (list) list->clear();
    TW_UINT16 kind = 0;
    TwainCapValues values;
    const TW_UINT32 r = ReadCapability(CAP_FEEDERENABLED, MSG_GET,
                                       [&](TW_UINT16 conType, std::span<const std::uint8_t> bytes) {
                                           kind = conType;
                                           return DecodeTwainValues(conType, bytes, values);
                                       });
    if (r != 0) return r;
    if (values.itemType != TWTY_BOOL || (kind != TWON_ENUMERATION && kind != TWON_ONEVALUE))
        return kTwainResultBadValue;
    // An ENUMERATION lists its own items.
    if (kind == TWON_ENUMERATION) {
        if (list) *list = values.values;
        return 0;
    }
    // A ONEVALUE gives only the current value, so the opposite value is tried and kept if it reads
    // back differently. The original is then set again, and that set's result is returned.
    const CTWAINNumber first = values.values.front();
    if (list) list->push_back(first);
    const CTWAINNumber opposite(first.Value() ? 0 : 1);
    if (SetCap(CAP_FEEDERENABLED, TWTY_BOOL, TWON_ONEVALUE, false, opposite) == kTwainResultBummer)
        return kTwainResultBummer;
    CTWAINNumber back;
    TW_UINT16 type = 0;
    if (GetCapCurrent(CAP_FEEDERENABLED, &back, &type) == 0 && back.Value() != first.Value() && list)
        list->push_back(back);
    return SetCap(CAP_FEEDERENABLED, TWTY_BOOL, TWON_ONEVALUE, false, first);
}

TW_UINT32 CTWAINSession::GetImageInfo(TW_IMAGEINFO* info) {
    if (!InState(6)) return kTwainResultSeqError;
    *info = {};
    return Send(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, info);
}

TW_UINT32 CTWAINSession::GetExtImageInfo(TW_EXTIMAGEINFO* block) {
    if (!InState(6)) return kTwainResultSeqError;
    // Uses the source's own data type in DG_IMAGE, and the caller supplies the block with its
    // NumInfos entries.
    return Send(DG_IMAGE, DAT_KDX_EXTIMAGEINFO, MSG_GET, block);
}

namespace {

using EdgeConversion = CTWAINNumber (*)(const CTWAINNumber&, TW_UINT16);

// Each edge goes from FIX32 to a fixed number, through the conversion for the units, and back to
// FIX32.
void convertFrame(TW_FRAME& frame, TW_UINT16 units, EdgeConversion convert) {
    for (TW_FIX32* edge : {&frame.Left, &frame.Top, &frame.Right, &frame.Bottom})
        *edge = convert(CTWAINNumber::FromFix32(*edge), units).ToFix32();
}

}  // namespace

TW_UINT32 CTWAINSession::GetImageLayout(TW_IMAGELAYOUT* layout) {
    if (!InState(4, 6)) return kTwainResultSeqError;
    TW_IMAGELAYOUT answer{};
    const TW_UINT32 result = Send(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &answer);
    // The frame is converted and copied out even when the call failed, and the call's result is
    // returned.
    convertFrame(answer.Frame, m_usUnits, LengthToInches);
    *layout = answer;
    return result;
}

TW_UINT32 CTWAINSession::SetImageLayout(const TW_FRAME& frame, TW_UINT32 document, TW_UINT32 page,
                                        TW_UINT32 frameNumber) {
    if (!InState(4, 4)) return kTwainResultSeqError;
    TW_IMAGELAYOUT layout{frame, document, page, frameNumber};
    // The frame arrives in inches and is sent in the source's units.
    convertFrame(layout.Frame, m_usUnits, LengthFromInches);
    return Send(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
}

TW_UINT32 CTWAINSession::TransferMemory(TW_IMAGEMEMXFER* xfer) {
    if (!InState(6, 7)) return kTwainResultSeqError;
    const TW_UINT32 result = Send(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, xfer);
    // XFERDONE passes through QueryStatus unchanged, so the raw code 6 comes back here and raises
    // the state to 7.
    if (result == TWRC_XFERDONE) m_nState = 7;
    return result;
}

TW_UINT32 CTWAINSession::SetGrayResponse(std::span<const TW_ELEMENT8, kTwainResponseEntries> elements) {
    if (!InState(4, 4)) return kTwainResultSeqError;
    TW_GRAYRESPONSE response;
    // Copies all 256 entries, which is 1024 bytes.
    std::memcpy(response.Response, elements.data(), sizeof response.Response);
    return Send(DG_IMAGE, DAT_GRAYRESPONSE, MSG_SET, &response);
}

TW_UINT32 CTWAINSession::SetRGBResponse(std::span<const TW_ELEMENT8, kTwainResponseEntries> elements) {
    if (!InState(4, 4)) return kTwainResultSeqError;
    TW_RGBRESPONSE response;
    std::memcpy(response.Response, elements.data(), sizeof response.Response);
    return Send(DG_IMAGE, DAT_RGBRESPONSE, MSG_SET, &response);
}
