/*
 * Holds the device a command goes to and the one entry point, DoSCSICommand, through which every
 * command method passes. SetDevice binds either a USB or a SCSI device. DoSCSICommand traces the
 * block and data, then hands the transaction to the virtual TransferCommand, which in the base
 * sends nothing and answers false, so real I/O depends on a derived class.
 */
#include "lld/protocol/scanner_base.h"

#include "lld/protocol/format_hex_bytes.h"
#include "lld/transport/usb_device.h"
#include "platform/base/format.h"

CScannerBase::CScannerBase() : CScannerBase(u"Scanner Base") {}

CScannerBase::CScannerBase(const char16_t* featureLiteral) : LoggingMixin(featureLiteral) {}

bool CScannerBase::SetDevice(CDevice* pDevice, int nKind) {
    m_pSCSIDevice = nullptr;
    m_pUSBDevice = nullptr;
    // dynamic_cast yields null when pDevice is not of the kind requested, so a mismatched object
    // leaves both pointers null and the call returns false.
    if (nKind == 0)
        m_pUSBDevice = dynamic_cast<CUSBDevice*>(pDevice);
    else if (nKind == 1)
        m_pSCSIDevice = dynamic_cast<CSCSIDevice*>(pDevice);
    else
        LogError(u"Attempt to set an incompatible device object failed.");
    return m_pUSBDevice != nullptr || m_pSCSIDevice != nullptr;
}

bool CScannerBase::TransferCommand(const BYTE*, DWORD, BYTE*, DWORD, int) {
    return false;
}

bool CScannerBase::DoSCSICommand(std::span<const BYTE> cdb, BYTE* pData, DWORD dwDataLength, int nDirection) {
    LogInfo(u"DoSCSICommand Entered.");
    const auto cdbLength = static_cast<DWORD>(cdb.size());
    // Queried once, so the before and after dumps stay consistent within one command.
    const bool dumping = DataInfoOn();
    if (dumping) {
        std::u16string text = u"Before Sending Command:\n";
        text += nDirection == kDirectionIn    ? u"(Read Data)\n"
                : nDirection == kDirectionOut ? u"(Write Data)\n"
                                              : u"(No Data)\n";
        text += plat::FormatW(u"Cmd [%d]: ", cdbLength) + FormatHexBytes(cdb) + u"\n";
        if (nDirection == kDirectionOut && pData)
            text +=
                plat::FormatW(u"Data [%d]:", dwDataLength) + FormatHexBytes({pData, dwDataLength}) + u"\n";
        _LogDataFmtInfo(u"%s", text);
    }
    bool bResult = false;
    // TransferCommand runs only while no SCSI device is bound; with one bound, bResult stays false
    // and no I/O takes place.
    if (!m_pSCSIDevice) bResult = TransferCommand(cdb.data(), cdbLength, pData, dwDataLength, nDirection);
    // The read data is dumped only after a successful inbound transfer into a non-null buffer.
    if (bResult && dumping && nDirection == kDirectionIn && pData) {
        _LogDataFmtInfo(u"%s", u"After Sending Command:\n(Read Data)\n" +
                                   plat::FormatW(u"Cmd [%d]: ", cdbLength) + FormatHexBytes(cdb) + u"\n" +
                                   plat::FormatW(u"Data [%d]: ", dwDataLength) +
                                   FormatHexBytes({pData, dwDataLength}));
    }
    LogInfo(u"DoSCSICommand Exit. [%s]", bResult ? u"TRUE" : u"FALSE");
    return bResult;
}
