/*
 * Parses session moniker display names into class ids and binds them by plain class-object
 * activation. parseSessionMoniker checks the prefix, the session part and the class id in turn;
 * RuntimeActivator calls it and hands the result to CoGetClassObject.
 */
#include "platform/com/session_moniker.h"

#include "platform/com/class_objects.h"

namespace plat::detail {
namespace {

constexpr std::u16string_view kSession = u"Session:";
constexpr std::u16string_view kClassId = u"!clsid:";

bool isSessionNumber(std::u16string_view text) {
    // Ten digits keep the value below 10^10, so the uint64 cannot overflow; the final check limits
    // it to 32 bits: 4294967295 passes, 4294967296 does not.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    return value <= 0xFFFFFFFFu;
}

class RuntimeActivator final : public ClassObjectActivator {
  public:
    HRESULT bindToClassObject(std::u16string_view displayName, const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        const auto clsid = parseSessionMoniker(displayName);
        if (!clsid) return MK_E_SYNTAX;
        return CoGetClassObject(*clsid, CLSCTX_ALL, nullptr, iid, object);
    }
};

}  // namespace

std::optional<CLSID> parseSessionMoniker(std::u16string_view displayName) {
    if (!displayName.starts_with(kSession)) return std::nullopt;
    displayName.remove_prefix(kSession.size());
    const std::size_t bang = displayName.find(u'!');
    if (bang == displayName.npos) return std::nullopt;
    const std::u16string_view session = displayName.substr(0, bang);
    if (session != u"Console" && !isSessionNumber(session)) return std::nullopt;
    // The '!' is kept because kClassId begins with it.
    displayName.remove_prefix(bang);
    if (!displayName.starts_with(kClassId)) return std::nullopt;
    displayName.remove_prefix(kClassId.size());
    // 36 characters is the dashed 8-4-4-4-12 form of a GUID.
    if (displayName.size() != 36) return std::nullopt;  // no braces
    return parseGuid(displayName);
}

ClassObjectActivator& runtimeActivator() {
    static RuntimeActivator activator;
    return activator;
}

}  // namespace plat::detail
