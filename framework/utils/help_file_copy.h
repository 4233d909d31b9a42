#pragma once
#include <string_view>

namespace zrnutils {

// Copies the file `src` into the folder `dst` under its own name, replacing a file of that name there.
// Both are drive paths of the prefix ("C:\Help\Scanner.chm", "C:\Users\Public\Help"). Each is resolved
// inside its own drive one component at a time: a path that is not a drive path, holds a 0 character, or
// whose ".." climbs above its drive's root is refused, and so is a link anywhere below the drive's folder;
// the source must be a regular file and the folder must exist. Nothing is written when any of this fails,
// and the copy appears under its name only once it is whole. True when the file was copied. Any thread.
bool CopyHelpFile(std::u16string_view src, std::u16string_view dst);

}  // namespace zrnutils
