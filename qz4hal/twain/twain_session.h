#pragma once
#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"
#include "platform/files/module.h"
#include "qz4hal/twain/twain_containers.h"
#include "qz4hal/twain/twain_defs.h"
#include "qz4hal/twain/twain_number.h"

// One application-to-source connection: the module loads the data source itself, calls its DS_Entry
// directly and plays the source manager's part towards it. The session keeps TWAIN's state (2 to 7) and
// refuses a triplet sent in a state that does not allow it with 0xB0001, sending nothing. Results are
// (condition code << 16) | return code; see QueryStatus.
//
// Sessions are used on the application's thread. The source may notify from a thread of its own: the
// callback writes m_nState and m_usLastMessage under the registry's lock and signals m_hEvent, so those two
// are atomic. The wrapper fills the identities and the state directly, as the record's user.
class CTWAINSession final {
  public:
    CTWAINSession();
    CTWAINSession(const CTWAINSession&) = delete;
    CTWAINSession& operator=(const CTWAINSession&) = delete;
    // Closes the event; does not talk to the source (the wrapper closes it first).
    ~CTWAINSession();

    // TWRC_FAILURE and TWRC_CHECKSTATUS are looked up with DAT_STATUS (from state 4 on; before that
    // 0xB0001): condition code 0 gives 0, else (code << 16) | twrc; a failing lookup gives its own TWRC.
    // Any other TWRC is returned unchanged.
    TW_UINT32 QueryStatus(TW_UINT16 twrc);

    // With a path: state 3, the path is stored first. Without one (null): uses the stored path; below
    // state 3 fails, above it is already open and answers 0.
    TW_UINT32 OpenSource(const char16_t* path);
    // Finds DS_Entry, asks the source's identity and hands it the entry points; the module is freed on
    // every failure (a missing DS_Entry answers 0 and leaves the source Id 0).
    TW_UINT32 ResolveEntry();
    TW_UINT32 CloseSource();
    TW_UINT32 CloseSourceManager();
    TW_UINT32 EnableSource(plat::HANDLE* event);
    TW_UINT32 DisableSource();
    TW_UINT32 ProcessEvent(void* msg, TW_UINT16* message, bool* claimed);
    TW_UINT32 EndTransfer(bool* pending, TW_UINT32* eoj);
    TW_UINT32 ResetTransfers();
    TW_UINT32 GetSetupMemXfer(TW_SETUPMEMXFER* setup);
    TW_UINT32 SetCustomData(TW_UINT32 length, TW_HANDLE handle);
    TW_UINT32 SendUIMessage(TW_UINT16 message, TW_UINT32 data);

    TW_UINT32 GetCapCurrent(TW_UINT16 cap, CTWAINNumber* number, TW_UINT16* itemType);
    // For CAP_XFERCOUNT the values are found by probing (GetXferCountValues).
    TW_UINT32 GetCapValues(TW_UINT16 cap, std::vector<CTWAINNumber>* list, TW_UINT16* itemType);
    TW_UINT32 SetCap(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT16 container, bool emptyArray,
                     const CTWAINNumber& number);
    TW_UINT32 GetCapString(TW_UINT16 cap, std::string* text, TW_UINT16* itemType);
    TW_UINT32 GetCapStrings(TW_UINT16 cap, std::vector<std::string>* list, TW_UINT32* currentIndex);
    TW_UINT32 SetCapString(TW_UINT16 cap, TW_UINT16 itemType, std::string_view text);
    TW_UINT32 GetXferCountValues(std::vector<CTWAINNumber>* list);
    TW_UINT32 GetFeederEnabledValues(std::vector<CTWAINNumber>* list);

    TW_UINT32 GetImageInfo(TW_IMAGEINFO* info);
    TW_UINT32 GetExtImageInfo(TW_EXTIMAGEINFO* block);
    TW_UINT32 GetImageLayout(TW_IMAGELAYOUT* layout);
    TW_UINT32 SetImageLayout(const TW_FRAME& frame, TW_UINT32 document, TW_UINT32 page,
                             TW_UINT32 frameNumber);
    TW_UINT32 TransferMemory(TW_IMAGEMEMXFER* xfer);
    TW_UINT32 SetGrayResponse(std::span<const TW_ELEMENT8, kTwainResponseEntries> elements);
    TW_UINT32 SetRGBResponse(std::span<const TW_ELEMENT8, kTwainResponseEntries> elements);

    TW_INT32 m_nId = 0;
    TW_UINT16 m_usUnits = TWUN_INCHES;
    plat::HMODULE m_hModule = nullptr;
    DSENTRYPROC m_pDSEntry = nullptr;
    TW_IDENTITY m_AppIdentity{};
    TW_IDENTITY m_SrcIdentity{};
    std::atomic<TW_INT32> m_nState{2};
    plat::HANDLE m_hEvent = nullptr;
    std::atomic<TW_UINT16> m_usLastMessage{0};
    std::u16string m_strDSPath;

  private:
    // One call into the source; an exception from it comes back as `threw`.
    TW_UINT16 CallSource(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data,
                         bool& threw);
    // A triplet from the application identity, its TWRC through QueryStatus (0x10001 when the source threw).
    TW_UINT32 Send(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT32 LookUpStatus(TW_UINT16 twrc);
    TW_UINT32 CloseAndFail(TW_UINT32 result);
    void FreeModule();
    bool InState(TW_INT32 lowest, TW_INT32 highest = 7) const;
    // Asks a capability with MSG_GET or MSG_GETCURRENT and hands the locked container to `decode`; the
    // container is freed afterwards.
    template <typename Decode>
    TW_UINT32 ReadCapability(TW_UINT16 cap, TW_UINT16 msg, Decode&& decode);
    TW_UINT32 SendCapability(TW_UINT16 cap, TW_UINT16 conType, std::span<const std::uint8_t> container);
};
