/*
 * Implements kdx-reg, which dumps, sets and deletes registry keys and values through the plat::
 * registry calls. A leading --prefix first sets KDX_PREFIX in the environment. runKdxReg picks the
 * command, parseKey turns "HIVE\path" into a hive and a path, and each command opens or creates
 * the key. Every failing registry call goes through refused, which prints the error and returns 1;
 * wrong arguments print the usage and return 2. dump writes "[key]" headers and name=value lines,
 * recursing into subkeys, while set builds its bytes with parseData from a type name and words.
 */
#include "tools/kdx-reg/reg_command.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/text_encoding.h"
#include "platform/registry/unique_key.h"

namespace {

using plat::DWORD;
using plat::HKEY;

// A hive can be named by either spelling, for example HKLM or HKEY_LOCAL_MACHINE.
struct Hive {
    std::string_view shortName;
    std::string_view longName;
    HKEY key;
};

// The order matters: a bare "dump" in runKdxReg uses entries 0 and 2 (HKLM and HKU).
const Hive kHives[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", plat::HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", plat::HKEY_CURRENT_USER},
    {"HKU", "HKEY_USERS", plat::HKEY_USERS},
    {"HKCR", "HKEY_CLASSES_ROOT", plat::HKEY_CLASSES_ROOT},
};

struct KeyPath {
    const Hive* hive = nullptr;
    std::u16string path;  // below the hive; empty for the hive itself
};

// The root is the text before the first backslash, compared case-sensitively. "HKCU\Software\X"
// gives HKCU with path "Software\X", "HKLM" and "HKLM\" both give an empty path, and "hkcu" is
// rejected.
std::optional<KeyPath> parseKey(std::string_view text) {
    const std::size_t cut = text.find('\\');
    const std::string_view root = text.substr(0, cut);
    for (const Hive& hive : kHives) {
        if (root != hive.shortName && root != hive.longName) continue;
        return KeyPath{&hive, cut == std::string_view::npos ? u"" : plat::toUtf16(text.substr(cut + 1))};
    }
    return std::nullopt;
}

// Always returns 1. For ERROR_BADDB it also names the registry database file.
int refused(std::ostream& err, const char* what, plat::LSTATUS rc) {
    err << "kdx-reg: " << what << " failed with error " << rc;
    if (rc == static_cast<plat::LSTATUS>(plat::ERROR_BADDB))
        err << " (the registry " << plat::registryDatabasePath().string() << " is damaged)";
    err << "\n";
    return 1;
}

int usage(std::ostream& err) {
    err << "usage: kdx-reg [--prefix DIR] dump [KEY]\n"
           "       kdx-reg [--prefix DIR] set KEY [NAME TYPE DATA...]\n"
           "       kdx-reg [--prefix DIR] delete KEY [NAME]\n";
    return 2;
}

// Escapes '"' and '\' with a backslash, so a\b prints as "a\\b".
std::string quoted(std::u16string_view text) {
    std::string out = "\"";
    for (char c : plat::toUtf8(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes lowercase hex pairs joined by commas, so bytes 0x0a and 0xff become "0a,ff"; no bytes
// give "".
std::string hexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i) out += ',';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// A REG_SZ that is whole text with one terminator prints as text; anything else as hex(1).
std::string valueText(DWORD type, std::string_view bytes) {
    // Prints as dword only with exactly 4 bytes, read in host byte order; a value of 1 prints
    // "dword:00000001". A REG_DWORD of any other size falls through to hex(N).
    if (type == plat::REG_DWORD && bytes.size() == 4) {
        DWORD value;
        std::memcpy(&value, bytes.data(), 4);
        char text[16];
        std::snprintf(text, sizeof(text), "dword:%08x", value);
        return text;
    }
    // The first NUL must be the last character, so "ab\0" prints "ab". A missing terminator or an
    // embedded NUL prints as hex(N).
    if (type == plat::REG_SZ && bytes.size() >= 2 && bytes.size() % 2 == 0) {
        const std::u16string text = plat::fromUtf16LeBytes(bytes);
        if (text.find(u'\0') == text.size() - 1)
            return quoted(std::u16string_view(text).substr(0, text.size() - 1));
    }
    if (type == plat::REG_BINARY) return "hex:" + hexBytes(bytes);
    // Any other type prints as "hex(N):" with its numeric type N, including REG_SZ data that
    // failed the check above.
    return "hex(" + std::to_string(type) + "):" + hexBytes(bytes);
}

// Prints every value of the key, then a blank line, then each subkey depth-first under the title
// extended by "\name". The first failing call anywhere stops the whole dump with 1.
int dumpKey(HKEY key, const std::string& title, std::ostream& out, std::ostream& err) {
    out << "[" << title << "]\n";
    for (DWORD i = 0;; ++i) {
        char16_t name[16384];
        DWORD nameLength = 16384, type = 0, size = 0;
        // The first call has no data buffer and only learns the value's type and size.
        plat::LSTATUS rc = plat::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size);
        if (rc == static_cast<plat::LSTATUS>(plat::ERROR_NO_MORE_ITEMS)) break;
        if (rc != 0) return refused(err, "RegEnumValueW", rc);
        std::string data(size, '\0');
        // The first call overwrote nameLength with the name's length, so the buffer size must be
        // given again.
        nameLength = 16384;
        rc = plat::RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                 reinterpret_cast<plat::BYTE*>(data.data()), &size);
        if (rc != 0) return refused(err, "RegEnumValueW", rc);
        // Trims the buffer to the size the second call reports.
        data.resize(size);
        const std::u16string_view valueName(name, nameLength);
        // The default value, whose name is empty, prints as @.
        out << (valueName.empty() ? std::string("@") : quoted(valueName)) << "=" << valueText(type, data)
            << "\n";
    }
    out << "\n";
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD length = 256;
        const plat::LSTATUS rc =
            plat::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == static_cast<plat::LSTATUS>(plat::ERROR_NO_MORE_ITEMS)) break;
        if (rc != 0) return refused(err, "RegEnumKeyExW", rc);
        plat::UniqueKey sub;
        if (const plat::LSTATUS open = plat::RegOpenKeyExW(key, name, 0, plat::KEY_READ, sub.out()))
            return refused(err, "RegOpenKeyExW", open);
        if (int code =
                dumpKey(sub.get(), title + "\\" + plat::toUtf8(std::u16string_view(name, length)), out, err))
            return code;
    }
    return 0;
}

// Opens the key for reading and titles it with the long hive name.
int dump(const KeyPath& key, std::ostream& out, std::ostream& err) {
    plat::UniqueKey opened;
    if (const plat::LSTATUS rc =
            plat::RegOpenKeyExW(key.hive->key, key.path.c_str(), 0, plat::KEY_READ, opened.out()))
        return refused(err, "RegOpenKeyExW", rc);
    std::string title(key.hive->longName);
    if (!key.path.empty()) title += "\\" + plat::toUtf8(key.path);
    // Trailing backslashes are trimmed, so "HKCU\Software\" is headed
    // "[HKEY_CURRENT_USER\Software]".
    while (title.ends_with('\\'))
        title.pop_back();
    return dumpKey(opened.get(), title, out, err);
}

// Sets typeCode and returns the value's bytes. It gives nullopt for an unknown type or the wrong
// number of words for the type.
std::optional<std::string> parseData(std::string_view type, std::span<const std::string> data,
                                     DWORD& typeCode) {
    const auto terminated = [](const std::string& text) {
        // Text is stored as UTF-16LE with its terminator, so "ab" takes 6 bytes.
        return plat::toUtf16LeBytes(plat::toUtf16(text) + u'\0');
    };
    if ((type == "REG_SZ" || type == "REG_EXPAND_SZ") && data.size() == 1) {
        typeCode = type == "REG_SZ" ? plat::REG_SZ : plat::REG_EXPAND_SZ;
        return terminated(data[0]);
    }
    // Takes any number of words, even none. Each word is terminated and two more zero bytes end
    // the list: "a" and "b" give 10 bytes, and no words give 2.
    if (type == "REG_MULTI_SZ") {
        typeCode = plat::REG_MULTI_SZ;
        std::string bytes;
        for (const std::string& text : data)
            bytes += terminated(text);
        return bytes + std::string(2, '\0');
    }
    // A leading '-' is refused because strtoull would wrap a negative number. Base 0 accepts
    // decimal, 0x hex and leading-0 octal, so "0x10" gives 16. Trailing text or a value above
    // 0xFFFFFFFF is rejected.
    if (type == "REG_DWORD" && data.size() == 1 && !data[0].empty() && data[0][0] != '-') {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(data[0].c_str(), &end, 0);
        if (errno || *end || value > 0xFFFFFFFFull) return std::nullopt;
        typeCode = plat::REG_DWORD;
        const DWORD dword = static_cast<DWORD>(value);
        return std::string(reinterpret_cast<const char*>(&dword), 4);
    }
    // Commas and spaces are dropped first, then pairs of hex digits are read, so "0a, ff" gives 2
    // bytes. An odd digit count is rejected, and the isxdigit check also refuses a pair that
    // strtol would read with a sign, such as "-1".
    if (type == "REG_BINARY" && data.size() == 1) {
        typeCode = plat::REG_BINARY;
        std::string digits;
        for (char c : data[0])
            if (c != ',' && c != ' ') digits += c;
        if (digits.size() % 2) return std::nullopt;
        std::string bytes;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            char* end = nullptr;
            const std::string pair = digits.substr(i, 2);
            const long b = std::strtol(pair.c_str(), &end, 16);
            if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return std::nullopt;
            bytes += static_cast<char>(b);
        }
        return bytes;
    }
    return std::nullopt;
}

// With no words it only creates the key. With one or two it prints the usage; otherwise the words
// are NAME TYPE DATA...
int set(const KeyPath& key, std::span<const std::string> rest, std::ostream& err) {
    if (rest.size() == 1 || rest.size() == 2) return usage(err);
    DWORD type = 0;
    std::optional<std::string> bytes;
    // The data is parsed before the key is created, so bad data leaves the registry untouched.
    if (!rest.empty() && !(bytes = parseData(rest[1], rest.subspan(2), type))) return usage(err);
    plat::UniqueKey opened;
    if (const plat::LSTATUS rc = plat::RegCreateKeyExW(key.hive->key, key.path.c_str(), 0, nullptr, 0,
                                                       plat::KEY_ALL_ACCESS, nullptr, opened.out(), nullptr))
        return refused(err, "RegCreateKeyExW", rc);
    if (rest.empty()) return 0;
    // "@" names the key's default value.
    const std::u16string name = rest[0] == "@" ? std::u16string() : plat::toUtf16(rest[0]);
    if (const plat::LSTATUS rc = plat::RegSetValueExW(opened.get(), name.c_str(), 0, type,
                                                      reinterpret_cast<const plat::BYTE*>(bytes->data()),
                                                      static_cast<DWORD>(bytes->size())))
        return refused(err, "RegSetValueExW", rc);
    return 0;
}

// With no name, the key and everything under it are deleted. With one name, only that value is
// deleted; more words print the usage.
int remove(const KeyPath& key, std::span<const std::string> rest, std::ostream& err) {
    if (rest.size() > 1) return usage(err);
    if (rest.empty()) {
        if (key.path.empty()) return usage(err);  // a hive is never deleted
        if (const plat::LSTATUS rc = plat::RegDeleteTreeW(key.hive->key, key.path.c_str()))
            return refused(err, "RegDeleteTreeW", rc);
        return 0;
    }
    plat::UniqueKey opened;
    if (const plat::LSTATUS rc =
            plat::RegOpenKeyExW(key.hive->key, key.path.c_str(), 0, plat::KEY_ALL_ACCESS, opened.out()))
        return refused(err, "RegOpenKeyExW", rc);
    const std::u16string name = rest[0] == "@" ? std::u16string() : plat::toUtf16(rest[0]);
    if (const plat::LSTATUS rc = plat::RegDeleteValueW(opened.get(), name.c_str()))
        return refused(err, "RegDeleteValueW", rc);
    return 0;
}

}  // namespace

// --prefix is honoured only as the first pair, and KDX_PREFIX is set before any registry call is
// made.
int runKdxReg(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.size() >= 2 && args[0] == "--prefix") {
        ::setenv("KDX_PREFIX", args[1].c_str(), 1);
        args = args.subspan(2);
    }
    if (args.empty()) return usage(err);
    const std::string& command = args[0];
    // A bare "dump" prints HKLM and HKU whole.
    if (command == "dump" && args.size() == 1) {
        for (const Hive* hive : {&kHives[0], &kHives[2]})
            if (int code = dump(KeyPath{hive, u""}, out, err)) return code;
        return 0;
    }
    if (args.size() < 2) return usage(err);
    const auto key = parseKey(args[1]);
    if (!key) return usage(err);
    const std::span<const std::string> rest = args.subspan(2);
    // "dump KEY" followed by extra words falls through to the usage.
    if (command == "dump" && rest.empty()) return dump(*key, out, err);
    if (command == "set") return set(*key, rest, err);
    if (command == "delete") return remove(*key, rest, err);
    return usage(err);
}
