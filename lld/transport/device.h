#pragma once
#include <string>
#include "platform/kernel/handle.h"
#include "platform/usb/device_file.h"
#include "support/logging_mixin.h"
#include "support/suite_types.h"

// A device file with a time-out per I/O attempt, a retry loop and recovery from a device that was
// unplugged and plugged in again. Not thread-safe: the command layer's transport lock serialises its users.
class CDevice : public LoggingMixin {
  public:
    // Direction codes of IoErrorOccurred.
    static constexpr int kDirectionRead = 1;
    static constexpr int kDirectionWrite = 2;

    CDevice();
    // Closes a handle the owner left open.
    ~CDevice() override;

    // The attempt loop over the device file; false (or 0 bytes) on failure with m_dwLastError set.
    virtual BOOL DeviceIoControl(DWORD dwCode, void* pIn, DWORD dwInSize, void* pOut, DWORD dwOutSize,
                                 DWORD* pdwReturned, bool bRetry);
    virtual DWORD Read(void* pBuffer, DWORD dwSize, bool bRetry);
    virtual DWORD Write(const void* pBuffer, DWORD dwSize, bool bRetry);
    // Opens m_strUniqueName; true at once when a handle is open.
    virtual bool Open();
    // Closes the handle if one is open; the result of CloseHandle (false when none was open).
    virtual bool Close();
    // Closes and reopens an open device after a path change.
    virtual void UniqueNameChanged();
    // Whether the failed operation is to be tried again; may close and reopen the device.
    virtual bool IoErrorOccurred(DWORD dwError, int nRetryCount, int nDirection);

    void SetUniqueName(const std::u16string& strPath);
    std::u16string GetUniqueName() const;
    // Waits (pumping the thread's messages) for an overlapped operation; on failure the operation has
    // been cancelled and has completed, so the block and the buffer may be released.
    bool WaitOverlappedResult(plat::OVERLAPPED* pOverlapped, DWORD dwTimeout, DWORD* pdwBytes);

    std::u16string m_strUniqueName;
    DWORD m_dwIoTimeout = 10000;
    HANDLE m_hDeviceFile = plat::INVALID_HANDLE_VALUE;
    DWORD m_dwLastError = 0;

  protected:
    explicit CDevice(const char16_t* featureLiteral);

  private:
    template <class Issue>
    bool RunAttempts(int nDirection, bool bRetry, const char16_t* failureText, DWORD& dwBytes, Issue issue);
    void CancelAndWait(plat::OVERLAPPED* pOverlapped);

    // The manual-reset event of every attempt, made by the first one. Each attempt's operation has
    // completed before the next starts, and the device file resets the event when an operation starts.
    plat::UniqueHandle m_ioEvent;
};
