// The extended image information of CTWAINwrap: page number and side for every application, and for those
// with the custom data-source path the application record and the barcode result block.
//
// Everything the source returns is checked where it lands: text handles are read within their memory's
// size, the printer text within its field, the barcode count is capped before items are asked, and every
// handle item the source returned is freed whether its text is used or not.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "platform/com/task_memory.h"
#include "platform/memory/global_memory.h"
#include "platform/memory/low_memory.h"
#include "qz4hal/twain/twain_session.h"
#include "qz4hal/twain_wrap.h"

namespace {

// Offsets 0 to 24 hold seven 32-bit fields, so a record shorter than 28 bytes gets none of them.
constexpr std::size_t kRecordMinimum = 28;
// The printer text starts at 45 and takes up to 258 bytes plus its zero, ending at byte 303, so 45
// + 258 + 1 = 304 bytes are needed for the extended fields.
constexpr std::size_t kRecordExtended = 304;
// The barcode request word at 304 and the block address at 308 bring the record to 312 bytes.
constexpr std::size_t kRecordBarcodes = 312;
constexpr std::size_t kRequestOffset = 304;
constexpr std::size_t kBlockOffset = 308;
constexpr std::size_t kPrinterTextOffset = 45;
constexpr std::size_t kPrinterTextLimit = 258;
// Caps the barcode count before the second query, which asks two entries per barcode, so it asks
// at most 2048 entries.
constexpr TW_UINT32 kBarcodeLimit = 1024;

// A block of extended-information entries for a list of ids, as the source fills it.
class InfoBlock final {
  public:
    // Writes the entry count at the start, then one zeroed TW_INFO per id in the order given, and
    // callers index results by that order.
    explicit InfoBlock(const std::vector<TW_UINT16>& ids)
        : bytes_(offsetof(TW_EXTIMAGEINFO, Info) + ids.size() * sizeof(TW_INFO), 0) {
        const auto count = static_cast<TW_UINT32>(ids.size());
        std::memcpy(bytes_.data(), &count, sizeof count);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            TW_INFO info{};
            info.InfoID = ids[i];
            std::memcpy(at(i), &info, sizeof info);
        }
    }
    // Copies are deleted because the destructor frees the returned handles, and two owners would
    // free them twice.
    InfoBlock(const InfoBlock&) = delete;
    InfoBlock& operator=(const InfoBlock&) = delete;
    // Frees the handles the source returned.
    ~InfoBlock() {
        // Only successful handle-typed entries with a non-null item are freed, including ones
        // text() already read, since text() only locks and unlocks them.
        for (std::size_t i = 0; i < size(); ++i) {
            const TW_INFO entry = info(i);
            if (entry.ReturnCode == TWRC_SUCCESS && entry.ItemType == TWTY_HANDLE && entry.Item)
                plat::GlobalFree(reinterpret_cast<plat::HGLOBAL>(entry.Item));
        }
    }

    TW_EXTIMAGEINFO* data() { return reinterpret_cast<TW_EXTIMAGEINFO*>(bytes_.data()); }
    std::size_t size() const { return (bytes_.size() - offsetof(TW_EXTIMAGEINFO, Info)) / sizeof(TW_INFO); }
    TW_INFO info(std::size_t i) const {
        TW_INFO entry;
        std::memcpy(&entry, bytes_.data() + offsetof(TW_EXTIMAGEINFO, Info) + i * sizeof(TW_INFO),
                    sizeof entry);
        return entry;
    }
    bool has(std::size_t i) const { return info(i).ReturnCode == TWRC_SUCCESS; }
    // A missing or failed entry reads as 0, and the item is cut to 32 bits.
    TW_UINT32 number(std::size_t i) const { return has(i) ? static_cast<TW_UINT32>(info(i).Item) : 0; }
    // The text of a handle item, cut at its zero or at the end of its memory.
    bool text(std::size_t i, std::string& out) const {
        const TW_INFO entry = info(i);
        if (entry.ReturnCode != TWRC_SUCCESS || entry.ItemType != TWTY_HANDLE || !entry.Item) return false;
        const auto memory = reinterpret_cast<plat::HGLOBAL>(entry.Item);
        const auto* bytes = static_cast<const char*>(plat::GlobalLock(memory));
        if (!bytes) return false;
        // strnlen stops at the memory's size, so text without a zero ends there; a size of 0 gives
        // an empty string but still returns true.
        const std::size_t limit = plat::GlobalSize(memory);
        out.assign(bytes, strnlen(bytes, limit));
        plat::GlobalUnlock(memory);
        return true;
    }

  private:
    std::uint8_t* at(std::size_t i) {
        return bytes_.data() + offsetof(TW_EXTIMAGEINFO, Info) + i * sizeof(TW_INFO);
    }
    std::vector<std::uint8_t> bytes_;
};

// Writes through memcpy in native byte order, so the offset need not be aligned.
void put32(std::uint8_t* record, std::size_t offset, std::uint32_t value) {
    std::memcpy(record + offset, &value, sizeof value);
}

bool isUtf8Barcode(TW_UINT32 type) {
    return type == TWBT_PDF417 || type == TWBT_QRCODE || type == TWBT_KDX_UTF8A || type == TWBT_KDX_UTF8B;
}

// The order the source is asked in; the indexes below follow it.
enum DsDataInfo : std::size_t {
    kDocument,
    kPaperCount,
    kPage,
    kSide,
    kFrame,
    kFlavor,
    kPatch,
    kChapter,
    kOwnPage,
    kPrinterText,
    kBarcodeCount,
};

}  // namespace

void CTWAINwrap::ReadExtendedInfo(_QZSCANINFO* pinfo, bool lastTransfer) {
    CTWAINSession& session = *m_pSession;
    // Without data-source data support only the page number and side are asked for, and no record
    // is written.
    if (!(pinfo->SupportedDataTypes & QZSCANMODE_SUPPORT_DSDATA)) {
        InfoBlock block({TWEI_PAGENUMBER, TWEI_PAGESIDE});
        if (MapTwainResult(session.GetExtImageInfo(block.data())) != QZHARDWARE_STATUS_OK) return;
        if (block.has(0)) pinfo->PagesScanned = static_cast<std::int32_t>(block.number(0));
        // Side 2 maps to 1 and anything else, side 1 included, maps to 0; a failed entry leaves
        // ActiveSide as it was.
        if (block.has(1)) pinfo->ActiveSide = block.number(1) == 2 ? 1 : 0;
        return;
    }
    // Every index read below is a position in this list, so the ids must stay in DsDataInfo order.
    InfoBlock block({TWEI_DOCUMENTNUMBER, TWEI_PAPERCOUNT, TWEI_PAGENUMBER, TWEI_PAGESIDE, TWEI_FRAMENUMBER,
                     TWEI_PIXELFLAVOR, TWEI_PATCHCODE, TWEI_CHAPTERNUMBER, TWEI_KDX_PAGE, TWEI_PRINTERTEXT,
                     TWEI_BARCODECOUNT});
    if (MapTwainResult(session.GetExtImageInfo(block.data())) != QZHARDWARE_STATUS_OK) return;
    if (block.has(kPage)) pinfo->PagesScanned = static_cast<std::int32_t>(block.number(kPage));
    if (block.has(kSide)) pinfo->ActiveSide = block.number(kSide) == 2 ? 1 : 0;

    auto* record = static_cast<std::uint8_t*>(QZ4RecordAddress(pinfo->Value));
    // TPA is compared as the record's length, and each later stage returns once the record is too
    // short for its fields.
    if (!record || pinfo->TPA < static_cast<std::int32_t>(kRecordMinimum)) return;
    // Fields the source did not return are written as 0 through number().
    put32(record, 0, block.number(kDocument));
    put32(record, 4, block.number(kPaperCount));
    put32(record, 8, block.number(kPage));
    put32(record, 12, block.number(kSide) == 2 ? 1 : 0);
    put32(record, 16, block.number(kFrame));
    // Writes 1 only for a vanilla pixel flavor, and 0 for any other flavor or when the flavor is
    // missing.
    put32(record, 20, block.number(kFlavor) == TWPF_VANILLA ? 1 : 0);
    put32(record, 24, block.number(kPatch));
    if (pinfo->TPA < static_cast<std::int32_t>(kRecordExtended)) return;
    put32(record, 28, block.number(kChapter));
    // Falls back to the TWAIN page number when the source returned no TWEI_KDX_PAGE entry.
    put32(record, 32, block.has(kOwnPage) ? block.number(kOwnPage) : block.number(kPage));
    put32(record, 36, static_cast<std::uint32_t>(m_nPerImage));
    put32(record, 40, static_cast<std::uint32_t>(m_nSupportedSizes));
    record[44] = m_bOrientation ? 1 : 0;
    if (std::string text; block.text(kPrinterText, text)) {
        // Longer text is cut: 300 bytes copy 258, and the zero lands at 303, the last extended
        // byte. Without text the field keeps its old contents.
        const std::size_t length = std::min(text.size(), kPrinterTextLimit);
        std::memcpy(record + kPrinterTextOffset, text.data(), length);
        record[kPrinterTextOffset + length] = 0;
    }

    // One block per image: after its last transfer only.
    if (!lastTransfer || pinfo->TPA < static_cast<std::int32_t>(kRecordBarcodes)) return;
    std::int32_t request = 0;
    // The request word at 304 is read as the caller left it in the record, and below 1 no barcodes
    // are collected.
    std::memcpy(&request, record + kRequestOffset, sizeof request);
    const TW_UINT32 count = block.number(kBarcodeCount);
    if (!block.has(kBarcodeCount) || count == 0 || request < 1) return;
    // A count of 5000, for example, is asked as 1024.
    CollectBarcodes(pinfo, record, std::min(count, kBarcodeLimit));
}

void CTWAINwrap::CollectBarcodes(const _QZSCANINFO* /*pinfo*/, std::uint8_t* record, TW_UINT32 count) {
    // Types come first and texts after, so for a count of 2 the ids are TYPE, TYPE, TEXT, TEXT.
    std::vector<TW_UINT16> ids(count, TWEI_BARCODETYPE);
    ids.insert(ids.end(), count, TWEI_BARCODETEXT);
    InfoBlock block(ids);
    if (MapTwainResult(m_pSession->GetExtImageInfo(block.data())) != QZHARDWARE_STATUS_OK) return;

    std::vector<TW_UINT32> types;
    for (std::size_t i = 0; i < block.size(); ++i)
        if (block.info(i).InfoID == TWEI_BARCODETYPE && block.has(i)) types.push_back(block.number(i));
    struct Entry {
        TW_UINT32 type;
        std::string text;
    };
    std::vector<Entry> entries;
    std::size_t paired = 0;
    // The nth readable text is paired with the nth successful type; a text entry that fails is
    // skipped without taking a type, and the loop stops once the types run out.
    for (std::size_t i = 0; i < block.size() && paired < types.size(); ++i) {
        std::string text;
        if (block.info(i).InfoID != TWEI_BARCODETEXT || !block.text(i, text)) continue;
        const TW_UINT32 type = types[paired++];
        // UTF-8 texts; the 8-bit code page is UTF-8 here, so only the byte-order mark goes.
        if (isUtf8Barcode(type) && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
        // A text left empty after stripping is dropped, though its type was still used.
        if (!text.empty()) entries.push_back({type, std::move(text)});
    }
    if (entries.empty()) return;

    // The size is an 8-byte header plus, per entry, 8 bytes of type and length, the text and its
    // zero; texts "AB" and "XYZ" need 8 + 11 + 12 = 31 bytes.
    std::size_t size = 8;
    for (const Entry& entry : entries)
        size += 8 + entry.text.size() + 1;
    auto* out = static_cast<std::uint8_t*>(plat::CoTaskMemAlloc(size));
    LONG address = 0;
    if (!out) return;
    // When plat::valueFromAddress32 fails, the memory is freed and the record's block field is
    // left unwritten.
    if (!plat::valueFromAddress32(out, address)) {
        plat::CoTaskMemFree(out);
        return;
    }
    put32(out, 0, 1);
    put32(out, 4, static_cast<std::uint32_t>(entries.size()));
    std::size_t at = 8;
    for (const Entry& entry : entries) {
        put32(out, at, entry.type);
        // The stored length counts the terminating zero.
        put32(out, at + 4, static_cast<std::uint32_t>(entry.text.size() + 1));
        std::memcpy(out + at + 8, entry.text.data(), entry.text.size());
        out[at + 8 + entry.text.size()] = 0;
        at += 8 + entry.text.size() + 1;
    }
    // The block is not freed here; its address at offset 308 of the record is how it is handed on.
    put32(record, kBlockOffset, static_cast<std::uint32_t>(address));
}
