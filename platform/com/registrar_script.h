#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"
#include "platform/com/registrar.h"

namespace plat::detail {

// One key of a parsed registration script, with every replacement made.
struct ScriptKey {
    enum class Mark { None, Replace, Keep };
    struct Value {
        std::u16string name;
        DWORD type;           // REG_SZ or REG_DWORD
        std::u16string text;  // REG_SZ
        DWORD number = 0;     // REG_DWORD
    };
    Mark mark = Mark::None;
    std::u16string name;
    std::optional<std::u16string> defaultValue;
    std::vector<Value> values;
    std::vector<ScriptKey> keys;
};

// The script's top-level keys; nothing, with "line N: reason" in `error`, when it does not parse.
std::optional<std::vector<ScriptKey>> parseScript(std::u16string_view script,
                                                  std::span<const Replacement> replacements,
                                                  std::u16string& error);

}  // namespace plat::detail
