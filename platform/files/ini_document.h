#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One INI file in memory, kept line for line so that a write changes only the line it writes.
// Read as UTF-16LE when it starts with that byte-order mark, else as UTF-8 (with or without its mark);
// written back in the encoding it was read in, with its own line ends (CR LF for a new file).
// Section and key names compare case-insensitively (ASCII letters) after trimming blanks; the first
// section of a name holds its keys; lines starting with ';' are comments.
namespace plat::detail {

class IniDocument final {
  public:
    enum class Encoding { Utf8, Utf8WithMark, Utf16LeWithMark };

    static IniDocument parse(std::string_view bytes);
    std::string serialize() const;

    // The key's text with blanks around it removed, and one pair of matching quotes around it.
    std::optional<std::u16string> get(std::u16string_view section, std::u16string_view key) const;
    // Replaces the key's line (keeping its spelling of the key), or adds the key after the section's last
    // key, or adds the section at the end of the file.
    void set(std::u16string_view section, std::u16string_view key, std::u16string_view value);

  private:
    std::optional<std::size_t> findSection(std::u16string_view section) const;
    std::u16string lineEnd() const;

    Encoding encoding_ = Encoding::Utf8;
    std::vector<std::u16string> lines_;  // each with its own line end ("" for an unterminated last line)
};

}  // namespace plat::detail
