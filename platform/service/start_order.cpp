/*
 * Orders service records for start-up by a depth-first walk, and picks out the program path at the
 * head of a service's command line. Ordering::place visits each dependency before appending a
 * record's name, so names come out after their dependencies. automaticStartOrder seeds the walk
 * with each record whose start is 2.
 */
#include "platform/service/start_order.h"

#include <algorithm>
#include "platform/base/win32_error.h"
#include "platform/files/virtual_path.h"
#include "platform/kernel/process_start.h"

namespace plat::detail {
namespace {

class Ordering final {
  public:
    explicit Ordering(std::span<const ServiceRecord> records) : records_(records), mark_(records.size()) {}

    // Places the record after its dependencies: false when it lies on a cycle.
    bool place(std::size_t index) {
        // A record reached again through a second dependent is not appended twice, so a shared
        // dependency is listed once.
        if (mark_[index] == Mark::Placed) return true;
        // Visiting means the walk came back along a dependency chain. For A→B→A, place(A) calls
        // place(B), which calls place(A) and gets false, so B and then A are marked Cyclic and
        // neither is listed.
        if (mark_[index] != Mark::None) return false;
        mark_[index] = Mark::Visiting;
        bool ok = true;
        for (const std::u16string& dependency : records_[index].dependencies) {
            const auto found = std::find_if(records_.begin(), records_.end(), [&](const ServiceRecord& r) {
                return sameServiceName(r.name, dependency);
            });
            // A dependency that matches no record is skipped and does not fail the record.
            if (found != records_.end() && !place(static_cast<std::size_t>(found - records_.begin())))
                ok = false;
        }
        mark_[index] = ok ? Mark::Placed : Mark::Cyclic;
        if (ok) order_.push_back(records_[index].name);
        return ok;
    }

    std::vector<std::u16string> take() { return std::move(order_); }

  private:
    enum class Mark { None, Visiting, Placed, Cyclic };
    std::span<const ServiceRecord> records_;
    std::vector<Mark> mark_;
    std::vector<std::u16string> order_;
};

}  // namespace

std::vector<std::u16string> automaticStartOrder(std::span<const ServiceRecord> records) {
    Ordering ordering(records);
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].start == 2) ordering.place(i);
    return ordering.take();
}

DWORD serviceProgram(std::u16string_view imagePath, std::u16string& program) {
    const std::vector<std::u16string> words = splitCommandLine(imagePath);
    if (imagePath.empty() || words.empty()) return ERROR_FILE_NOT_FOUND;
    const std::u16string& first = words.front();
    // OR-ing 0x20 folds ASCII case, so 'C' (0x43) becomes 'c' (0x63) and either case of the drive
    // letter passes.
    const bool drivePath = first.size() >= 3 && ((first[0] | 0x20) >= u'a' && (first[0] | 0x20) <= u'z') &&
                           first[1] == u':' && (first[2] == u'\\' || first[2] == u'/');
    if (!drivePath || !nativePath(first)) return ERROR_FILE_NOT_FOUND;
    program = first;
    return 0;
}

}  // namespace plat::detail
