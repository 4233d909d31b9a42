/*
 * Keeps the process's case-insensitive variable table, built once from the real environment and
 * guarded by one mutex. The Win32-style get and set calls and the child-environment export all go
 * through that single instance. The search path lives in the table as "Path" but crosses the
 * process boundary as KDX_PATH.
 */
#include "platform/files/environment.h"

#include <cstdlib>
#include <cstring>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/text_encoding.h"

extern char** environ;

namespace plat {
namespace {

constexpr std::u16string_view kSearchPath = u"Path";
constexpr const char* kSearchPathCarrier = "KDX_PATH";
constexpr std::u16string_view kDefaultSearchPath = u"C:\\Windows\\System32;C:\\Windows";

struct Variable {
    std::u16string name;
    std::u16string value;
};

class Environment final {
  public:
    Environment() {
        std::u16string searchPath(kDefaultSearchPath);
        for (char** entry = environ; entry && *entry; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            // Entries without '=' or with an empty name are skipped.
            if (!equals || equals == *entry) continue;
            const std::string name(*entry, static_cast<std::size_t>(equals - *entry));
            // KDX_PATH never becomes a variable of its own; its value becomes "Path".
            if (name == kSearchPathCarrier) {
                searchPath = toUtf16(equals + 1);
                continue;
            }
            const std::u16string wideName = toUtf16(name);
            // Any variable named "path" in any case, the real PATH included, is dropped. A later
            // duplicate of a name already taken loses to the first.
            if (sameNameIgnoringCase(wideName, kSearchPath) || find(wideName))
                continue;  // the real PATH stays apart
            variables_.push_back({wideName, toUtf16(equals + 1)});
        }
        // "Path" is added last, so the default value stays when KDX_PATH was absent.
        variables_.push_back({std::u16string(kSearchPath), searchPath});
    }

    bool get(std::u16string_view name, std::u16string& value) {
        MutexLock lock(mutex_);
        const Variable* v = find(name);
        if (v) value = v->value;
        return v != nullptr;
    }
    void set(std::u16string_view name, const char16_t* value) {
        MutexLock lock(mutex_);
        Variable* v = find(name);
        if (!value) {
            // A null value erases the variable. Setting an existing name keeps its first spelling
            // and changes only the value.
            if (v) variables_.erase(variables_.begin() + (v - variables_.data()));
        } else if (v) {
            v->value = value;
        } else {
            variables_.push_back({std::u16string(name), value});
        }
    }
    std::vector<std::string> forChild() {
        MutexLock lock(mutex_);
        std::vector<std::string> entries;
        for (const Variable& v : variables_) {
            const bool searchPath = sameNameIgnoringCase(v.name, kSearchPath);
            entries.push_back((searchPath ? std::string(kSearchPathCarrier) : toUtf8(v.name)) + "=" +
                              toUtf8(v.value));
        }
        // The real PATH is taken straight from the process, so no set call ever changes it.
        if (const char* path = std::getenv("PATH")) entries.push_back(std::string("PATH=") + path);
        return entries;
    }

  private:
    // Called with mutex_ held (or from the constructor).
    Variable* find(std::u16string_view name) PLAT_REQUIRES(mutex_) {
        for (Variable& v : variables_)
            if (sameNameIgnoringCase(v.name, name)) return &v;
        return nullptr;
    }

    Mutex mutex_;
    std::vector<Variable> variables_ PLAT_GUARDED_BY(mutex_);
};

Environment& environment() {
    // The instance is allocated and never freed, so it stays usable from other statics during
    // exit.
    static Environment* const env = new Environment();  // process-wide, like the platform's
    return *env;
}

}  // namespace

DWORD GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, DWORD size) {
    std::u16string value;
    if (!name || !environment().get(name, value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    // Example: for the value "abc", a size of 3 returns 4 and leaves the buffer alone, while a
    // size of 4 copies "abc" plus its terminator and returns 3. A null buffer always gets the
    // needed size.
    if (!buffer || value.size() >= size) return static_cast<DWORD>(value.size() + 1);
    value.copy(buffer, value.size());
    buffer[value.size()] = 0;
    return static_cast<DWORD>(value.size());
}

BOOL SetEnvironmentVariableW(const char16_t* name, const char16_t* value) {
    const std::u16string_view text = name ? std::u16string_view(name) : std::u16string_view();
    // The search for '=' starts after the first character, so a name such as "=C:" is accepted.
    if (text.empty() || text.find(u'=', 1) != std::u16string_view::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    environment().set(text, value);
    return TRUE;
}

std::vector<std::string> environmentForChild() {
    return environment().forChild();
}

}  // namespace plat
