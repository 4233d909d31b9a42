// Writing new firmware into the scanner's flash memory: the caller's images placed by a layout document,
// or the driver's own default images.
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>
#include "lld/contract/result_codes.h"
#include "lld/core/vivid_avadov_ava.h"
#include "support/module_resources.h"
#include "support/msxml6_store_bstr.h"

namespace {

// The first 8 bytes of an image are its ID, which master and slave must share. The signature text
// starts right after them.
constexpr std::size_t kImageIdLength = 8;
constexpr std::u16string_view kMaster = u"Master";
constexpr std::u16string_view kSlave = u"Slave";
constexpr std::string_view kMasterSignature = "master firmware";
constexpr std::string_view kSlaveSignature = "slave firmware";
// Sizes below this value are rejected while the layout is read.
constexpr int kMinImageSize = 33;
// A trailer is a 4-byte byte sum followed by the image's first 6 bytes.
constexpr DWORD kTrailerSize = 10;
constexpr DWORD kTrailerRoom = 100;
// MakeFirmwareTrailer returns this code when the caller's room is below kTrailerSize.
constexpr DWORD kTrailerTooSmall = 15;

// Where one image lies in the caller's buffer. Sizes and offsets come from int attributes, so every sum
// below is exact in 64 bits.
struct ImagePlace {
    std::int64_t size = 0;
    std::int64_t offset = 0;
};

// The check subtracts rather than adds offset and size, so a large offset cannot overflow. For
// example, with total 100 and offset 60, size 40 fits and size 41 does not.
bool InsideBuffer(const ImagePlace& image, std::uint64_t total) {
    return static_cast<std::uint64_t>(image.offset) <= total &&
           static_cast<std::uint64_t>(image.size) <= total - static_cast<std::uint64_t>(image.offset);
}

// The test is true when `offset` falls in [other.offset, other.offset + other.size). For an image
// of size 0 it is never true.
bool StartsInside(std::int64_t offset, const ImagePlace& other) {
    return offset >= other.offset && offset - other.offset < other.size;
}

// The two images fill the buffer exactly, one of them at its start, each inside it, neither starting
// inside the other. Without a slave image only the master is placed.
bool LocationsFit(const ImagePlace& master, const ImagePlace* slave, std::uint64_t total) {
    // Without a slave, `none` has size 0, so the master must have size equal to total.
    // InsideBuffer then forces the master's offset to 0.
    const ImagePlace none;
    const ImagePlace& s = slave ? *slave : none;
    if (static_cast<std::uint64_t>(master.size) + static_cast<std::uint64_t>(s.size) != total) return false;
    if (master.offset != 0 && s.offset != 0) return false;
    if (!InsideBuffer(master, total) || !InsideBuffer(s, total)) return false;
    // For example, with total 1000, master 600@0 and slave 400@600 fits, while slave 400@500
    // starts inside the master and is rejected.
    return !slave || (!StartsInside(s.offset, master) && !StartsInside(master.offset, s));
}

// Only the signature's bytes are compared, with no terminator, starting at byte 8 of the image.
bool HasSignature(const BYTE* image, DWORD size, std::string_view signature) {
    return image && size >= kImageIdLength + signature.size() &&
           std::memcmp(image + kImageIdLength, signature.data(), signature.size()) == 0;
}

}  // namespace

DWORD VIVIDAvadovAVA::WriteFirmware(void* pIn, std::size_t stSizeIn, const char16_t* strIn) {
    if (const DWORD code = RequireLocked(u"WriteFirmware")) return code;
    MSXML6StoreBSTR store;
    if (!strIn || !store.ParseXML(strIn)) {
        LogError(u"WriteFirmware failed because ParseXML failed");
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    // The layout document must have /Firmware/Master and, when needed, /Firmware/Slave elements
    // carrying int Size and Offset attributes.
    const auto place = [&](std::u16string_view role) -> std::optional<ImagePlace> {
        const std::u16string path = u"/Firmware/" + std::u16string(role);
        if (!store.SetContext(path.c_str())) {
            LogError(u"WriteFirmware failed because SetContext(%s)", path);
            return std::nullopt;
        }
        // A missing Size defaults to 0 and a missing Offset to -1, so both fail the checks below.
        const ImagePlace image{.size = store.GetAttributeInt(u"Size", 0),
                               .offset = store.GetAttributeInt(u"Offset", -1)};
        if (image.size < kMinImageSize) {
            LogError(u"WriteFirmware failed because GetAttribute(%s/Size)", role);
            return std::nullopt;
        }
        if (image.offset < 0) {
            LogError(u"WriteFirmware failed because GetAttribute(%s/Offset)", role);
            return std::nullopt;
        }
        return image;
    };
    const std::optional<ImagePlace> master = place(kMaster);
    if (!master) return ZRNLLD_ERR_INVALID_VALUE;
    std::optional<ImagePlace> slave;
    // A slave element is read only when the driver has a default slave image. Otherwise any slave
    // in the layout is ignored.
    if (m_nDefaultSlaveFirmwareId != 0) {
        slave = place(kSlave);
        if (!slave) return ZRNLLD_ERR_INVALID_VALUE;
    }
    // A null pIn is rejected only after the layout has parsed, so a bad layout is reported first.
    if (!pIn || !LocationsFit(*master, slave ? &*slave : nullptr, stSizeIn)) {
        LogError(u"WriteFirmware failed because, buffer location check failed");
        return ZRNLLD_ERR_INVALID_VALUE;
    }

    const BYTE* buffer = static_cast<const BYTE*>(pIn);
    const BYTE* masterImage = buffer + master->offset;
    const auto masterSize = static_cast<DWORD>(master->size);
    const BYTE* slaveImage = slave ? buffer + slave->offset : nullptr;
    const DWORD slaveSize = slave ? static_cast<DWORD>(slave->size) : 0;
    // IDs and signatures are checked before anything is written to flash.
    if (!CheckFirmwareIDs(masterImage, masterSize, slaveImage, slaveSize)) return ZRNLLD_ERR_INVALID_VALUE;
    return FlashFirmwareImages(masterImage, masterSize, slaveImage, slaveSize);
}

bool VIVIDAvadovAVA::CheckFirmwareIDs(const BYTE* pMaster, DWORD dwMasterSize, const BYTE* pSlave,
                                      DWORD dwSlaveSize) {
    // A slave with size 0 counts as no slave, and then only the master's signature is checked.
    const bool withSlave = pSlave && dwSlaveSize > 0;
    if (withSlave && (dwMasterSize < kImageIdLength || dwSlaveSize < kImageIdLength ||
                      std::memcmp(pMaster, pSlave, kImageIdLength) != 0)) {
        LogError(u"WriteFirmware failed because, master and slave buffers have different IDs");
        return false;
    }
    if (!HasSignature(pMaster, dwMasterSize, kMasterSignature)) {
        LogError(u"WriteFirmware failed because, master buffers has bad ID");
        return false;
    }
    if (withSlave && !HasSignature(pSlave, dwSlaveSize, kSlaveSignature)) {
        LogError(u"WriteFirmware failed because, slave buffers has bad ID");
        return false;
    }
    return true;
}

// pdwTrailerSize is both input and output: the room on the way in and the bytes written on the way
// out. The sum keeps only its low 32 bits and is stored low byte first.
DWORD VIVIDAvadovAVA::MakeFirmwareTrailer(const BYTE* pImage, DWORD dwSize, BYTE* pTrailer,
                                          DWORD* pdwTrailerSize) {
    if (*pdwTrailerSize < kTrailerSize) return kTrailerTooSmall;
    const std::span<const BYTE> image(pImage, dwSize);
    const DWORD sum = std::accumulate(image.begin(), image.end(), DWORD{0});
    for (int i = 0; i < 4; ++i)
        pTrailer[i] = static_cast<BYTE>(sum >> (8 * i));
    for (std::size_t i = 0; i < 6; ++i)
        pTrailer[4 + i] = i < image.size() ? image[i] : 0;
    *pdwTrailerSize = kTrailerSize;
    return 0;
}

DWORD VIVIDAvadovAVA::FlashFirmwareImages(const BYTE* pMaster, DWORD dwMasterSize, const BYTE* pSlave,
                                          DWORD dwSlaveSize) {
    const bool withSlave = pSlave && dwSlaveSize > 0;
    // Flashing can leave the scanner unusable; every attempt leaves a line behind.
    LogWarn(u"WriteFirmware flashes a master image of %u bytes and a slave image of %u bytes", dwMasterSize,
            withSlave ? dwSlaveSize : 0);
    BYTE masterTrailer[kTrailerRoom] = {};
    BYTE slaveTrailer[kTrailerRoom] = {};
    DWORD masterTrailerSize = sizeof masterTrailer;
    DWORD slaveTrailerSize = sizeof slaveTrailer;
    // The return codes are ignored because both buffers have kTrailerRoom bytes, which is more
    // than kTrailerSize.
    MakeFirmwareTrailer(pMaster, dwMasterSize, masterTrailer, &masterTrailerSize);
    if (withSlave) MakeFirmwareTrailer(pSlave, dwSlaveSize, slaveTrailer, &slaveTrailerSize);

    struct Write {
        const BYTE* data;
        DWORD size;
        const char16_t* failed;
    };
    // Writes go in this order: master image, master trailer, slave image, slave trailer. Without a
    // slave, only the first two are sent.
    const Write writes[] = {
        {pMaster, dwMasterSize, u"WriteFirmware failed because SendFlashRAM(MasterBuffer) failed with %d"},
        {masterTrailer, masterTrailerSize,
         u"WriteFirmware failed because SendFlashRAM(MasterBuffer2) failed with %d"},
        {pSlave, dwSlaveSize, u"WriteFirmware failed because SendFlashRAM(SlaveBuffer) failed with %d"},
        {slaveTrailer, slaveTrailerSize,
         u"WriteFirmware failed because SendFlashRAM(SlaveBuffer2) failed with %d"},
    };
    m_RudizorScanner.m_dwTimeout = m_dwFlashTimeout;
    DWORD result = 0;
    // The first failed write stops the loop, and the writes already sent are not undone.
    for (const Write& w : std::span(writes, withSlave ? 4 : 2)) {
        if (m_bNewFamily ? m_RudizorScanner.SendFlashRAMNew(w.data, w.size)
                         : m_RudizorScanner.SendFlashRAM(w.data, w.size))
            continue;
        result = static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
        LogError(w.failed, result);
        break;
    }
    // The command timeout is restored on both success and failure.
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    return result;
}

DWORD VIVIDAvadovAVA::WriteDefaultFirmware() {
    // Flashing needs the scanner to itself.
    if (const DWORD code = RequireLocked(u"WriteDefaultFirmware")) return code;
    if (!CanUpdateFirmware()) return ZRNLLD_ERR_NOT_IMPLEMENTED;
    // A scanner already on the default version returns 0 with nothing flashed.
    if (m_pSettings->GetDefaultFirmwareVersion() == m_strFirmwareVersion) return 0;
    const auto image = [](int id) -> std::optional<std::span<const unsigned char>> {
        // Resource id 0 means no image.
        if (id == 0) return std::nullopt;
        return FindModuleResource(u"BINARY", id);
    };
    const auto master = image(m_nDefaultMasterFirmwareId);
    const auto slave = image(m_nDefaultSlaveFirmwareId);
    if (!master || (m_nDefaultSlaveFirmwareId != 0 && !slave)) {
        LogError(u"WriteDefaultFirmware failed because the driver carries no firmware image");
        return ZRNLLD_ERR_NOT_IMPLEMENTED;
    }
    // The built-in images go to flash without the ID and signature checks that WriteFirmware
    // applies.
    return FlashFirmwareImages(master->data(), static_cast<DWORD>(master->size()),
                               slave ? slave->data() : nullptr,
                               slave ? static_cast<DWORD>(slave->size()) : 0);
}
