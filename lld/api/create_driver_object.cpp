/*
 * Wraps CScannerLLD in the LLDDeviceObject interface, so the exports create and call this model's
 * driver through one type. Each override forwards its arguments to the held CScannerLLD and
 * returns its result unchanged.
 */
#include "lld/api/driver_object.h"
#include "lld/core/scanner_lld.h"

namespace {

// The exports' view of this model's driver object.
class ScannerDriverObject final : public LLDDeviceObject {
  public:
    explicit ScannerDriverObject(std::u16string_view devicePath) : m_lld(devicePath) {}

    DWORD OpenScanner() override { return m_lld.OpenScanner(); }
    DWORD CloseScanner() override { return m_lld.CloseScanner(); }
    DWORD DoControlCode(DWORD dwControlCode, const char16_t* strIn, BSTR* pstrOut, void* pIn,
                        std::size_t stSizeIn, void* pOut, std::size_t* pstOutBuffSize) override {
        return m_lld.DoControlCode(dwControlCode, strIn, pstrOut, pIn, stSizeIn, pOut, pstOutBuffSize);
    }
    DWORD Read(BYTE* pbyBufferOut, std::size_t* pstActualSizeOut, BSTR* pstrMetaOut,
               DWORD* pdwBoundary) override {
        return m_lld.Read(pbyBufferOut, pstActualSizeOut, pstrMetaOut, pdwBoundary);
    }
    std::u16string GetLastErrorString(DWORD code) override { return m_lld.GetLastErrorString(code); }

  private:
    CScannerLLD m_lld;
};

}  // namespace

// Each call builds a separate driver object for the given device path, owned by the returned
// pointer.
std::unique_ptr<LLDDeviceObject> CreateDriverObject(std::u16string_view devicePath) {
    return std::make_unique<ScannerDriverObject>(devicePath);
}
