#pragma once
#include <cstddef>
#include <span>
#include <string_view>
#include "lld/core/exif_texts.h"
#include "support/suite_types.h"

// The rewrite of Make and Model in the EXIF block of a JPEG header the scanner wrote itself. The first
// block of such an image is read short, so the block can grow behind the EXIF data within the caller's
// buffer.

// The smallest buffer the first block of a scanner-written header is read into.
inline constexpr std::size_t kExifFirstBlockMinimum = 1536;

// How many bytes the first block may hold: 1512 less the room of both texts, rounded down to 64, so
// that the block still fits kExifFirstBlockMinimum after the texts were moved behind the EXIF data.
std::size_t ExifFirstReadSize(const ExifTexts& texts);

// Writes `texts` over the Make and Model entries of the first EXIF block in the first `count` bytes of
// `buffer`, in place when an entry's field is long enough, else behind the EXIF data with a new count and
// offset (the bytes behind move up and the APP1 length grows). Returns the new length of the block.
// Every position is checked against the block and the buffer: a block without an APP1 EXIF segment, or
// with an entry, a length or an offset that points outside, keeps the bytes it cannot rewrite as they
// are. An entry that is missing is not added. Any thread.
std::size_t PatchExifMakeModel(std::span<BYTE> buffer, std::size_t count, const ExifTexts& texts);
