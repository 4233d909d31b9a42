#include "tools/kdx-hal-scan/sheet_operation.h"

#include <optional>

namespace {

constexpr std::u16string_view kOpen = u"<Operation>";
constexpr std::u16string_view kClose = u"</Operation>";
constexpr std::u16string_view kEmpty = u"<Operation/>";

// The driver reads inside a document of the service's form; nullopt for any other.
std::optional<std::u16string_view> readsOf(std::u16string_view document) {
    if (document == kEmpty) return std::u16string_view();
    if (document.size() < kOpen.size() + kClose.size() || !document.starts_with(kOpen) ||
        !document.ends_with(kClose))
        return std::nullopt;
    return document.substr(kOpen.size(), document.size() - kOpen.size() - kClose.size());
}

}  // namespace

void SheetOperation::add(std::u16string_view document) {
    if (document.empty()) return;
    const std::optional<std::u16string_view> sheet = readsOf(text_), read = readsOf(document);
    if (sheet && !sheet->empty() && read) {
        text_.insert(text_.size() - kClose.size(), *read);
        return;
    }
    // An empty Operation after a document adds nothing; otherwise this one stands as it came: the sheet's
    // first, the first reads after an empty one, or one of another form, or the first after such a one.
    if (read && read->empty() && !text_.empty()) return;
    text_ = document;
}
