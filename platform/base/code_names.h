#pragma once
#include <span>
#include <string_view>

// The shape of the platform's name tables: one row per code, looked up by value.
namespace plat::detail {

template <class Code>
struct CodeName {
    Code code;
    std::string_view name;
};

// The row's name for `code`, or an empty view when the table has no row for it.
template <class Code>
constexpr std::string_view nameOf(std::span<const CodeName<Code>> table, Code code) {
    for (const CodeName<Code>& row : table)
        if (row.code == code) return row.name;
    return {};
}

}  // namespace plat::detail
