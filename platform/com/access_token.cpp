/*
 * Token calls for the calling process only: OpenProcessToken puts a TokenObject holding the
 * effective uid and gid into the kernel handle table, and GetTokenInformation looks the handle up
 * and copies the user or primary group SID into the caller's buffer. A token records the ids at
 * the moment it is opened; later changes to the effective ids do not reach it. Thread tokens
 * always fail.
 */
#include "platform/com/access_token.h"

#include <unistd.h>
#include <cstring>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/kernel_object.h"

namespace plat {
namespace {

// The values of the pseudo-handles; the handle table never hands them out.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
// OpenProcessToken and OpenThreadToken compare against these directly; they are never looked up in
// the handle table.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// A token is an object of the handle table that nobody waits on.
class TokenObject final : public detail::KernelObject {
  public:
    // Builds S-1-22-1-<uid> and S-1-22-2-<gid>: authority 22 with the sub-authorities {1, uid} and
    // {2, gid}.
    TokenObject(uid_t uid, gid_t gid) {
        const DWORD user[] = {1, static_cast<DWORD>(uid)};
        const DWORD group[] = {2, static_cast<DWORD>(gid)};
        user_ = detail::makeSid(22, user);
        group_ = detail::makeSid(22, group);
    }
    bool waitable() const noexcept override { return false; }
    detail::FutexWord futex() noexcept override { return {}; }
    bool tryAcquire() noexcept override { return false; }

    const std::vector<BYTE>& user() const { return user_; }
    const std::vector<BYTE>& group() const { return group_; }

  private:
    std::vector<BYTE> user_;
    std::vector<BYTE> group_;
};

// Writes the structure that points to the SID, the SID following it in the buffer.
template <class Info>
BOOL fillWithSid(const std::vector<BYTE>& sid, void* info, DWORD length, DWORD* returnLength,
                 Info (*point)(PSID sid)) {
    // The structure comes first and the SID right after it, so the whole answer is sizeof(Info) +
    // sid.size() bytes; returnLength gets that even on failure, which lets a caller ask with a
    // null buffer and retry.
    const DWORD needed = static_cast<DWORD>(sizeof(Info) + sid.size());
    *returnLength = needed;
    if (!info || length < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* bytes = static_cast<BYTE*>(info);
    // The structure's pointer aims into the caller's buffer, at this copied SID, so it stays valid
    // as long as that buffer and not as long as the token.
    std::memcpy(bytes + sizeof(Info), sid.data(), sid.size());
    const Info filled = point(bytes + sizeof(Info));
    std::memcpy(info, &filled, sizeof filled);
    return TRUE;
}

}  // namespace

HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}

HANDLE GetCurrentThread() {
    return kCurrentThread;
}

BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
    if (process != kCurrentProcess || !token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(access & TOKEN_QUERY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *token = detail::insertHandle(std::make_shared<TokenObject>(::geteuid(), ::getegid()), access);
    if (!*token) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

BOOL OpenThreadToken(HANDLE thread, DWORD, BOOL, HANDLE* token) {
    // Clears *token before failing, so a caller is not left holding an old handle; access and
    // openAsSelf are not read.
    if (token) *token = nullptr;
    SetLastError(thread == kCurrentThread ? ERROR_NO_TOKEN : ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* info, DWORD length,
                         DWORD* returnLength) {
    const auto object = detail::lookupHandleAs<TokenObject>(token);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!returnLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (infoClass) {
        case TokenUser:
            return fillWithSid<TOKEN_USER>(object->user(), info, length, returnLength, [](PSID sid) {
                return TOKEN_USER{{sid, 0}};
            });
        case TokenPrimaryGroup:
            return fillWithSid<TOKEN_PRIMARY_GROUP>(object->group(), info, length, returnLength,
                                                    [](PSID sid) { return TOKEN_PRIMARY_GROUP{sid}; });
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace plat
