#pragma once
#include <string>
#include <string_view>
#include <utility>

// The Operation documents of the Reads that took one sheet, as one document. The service builds one per
// Read, holding that Read's driver reads in order; a sheet takes several Reads when the client's blocks
// hold less than it brings, and its document is then theirs in the order they came. A sheet of one Read
// keeps that Read's document as it came.
class SheetOperation final {
  public:
    // One Read's document, after those of the sheet's earlier Reads. A document of another form than the
    // service's (the root <Operation> without attributes) stands alone, as it came.
    void add(std::u16string_view document);
    // The sheet's document, empty when no Read brought one; the next sheet begins without it.
    std::u16string take() { return std::exchange(text_, {}); }

  private:
    std::u16string text_;
};
