/*
 * Builds one creation function per row of ZRNHALInstanceTable at compile time, entry n creating
 * ZRNHALKDX<n>. Looks up by row index either that function or the row's parsed class id, giving
 * null or nothing past the table.
 */
#include "hal/scanner/zrn_hal_kdx.h"

#include <array>
#include <utility>
#include "platform/com/guid.h"

namespace {

template <std::size_t... n>
constexpr std::array<plat::CreateFunction, sizeof...(n)> CreateFunctions(std::index_sequence<n...>) {
    return {&plat::createInstance<ZRNHALKDX<n>>...};
}

constexpr auto kCreateFunctions = CreateFunctions(std::make_index_sequence<ZRNHALInstanceTable.size()>());

}  // namespace

std::optional<plat::CLSID> ZRNHALKDXClassId(std::size_t n) {
    if (n >= ZRNHALInstanceTable.size()) return std::nullopt;
    return plat::parseGuid(ZRNHALInstanceTable[n].HAL_CLSID);
}

plat::CreateFunction ZRNHALKDXCreateFunction(std::size_t n) {
    return n < kCreateFunctions.size() ? kCreateFunctions[n] : nullptr;
}
