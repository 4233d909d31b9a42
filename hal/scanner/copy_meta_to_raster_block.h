#pragma once
#include "framework/include/raster_block_descriptor.h"
#include "support/logging_mixin.h"
#include "support/msxml6_store_stl.h"

// Sets `descriptor` from the driver's image metadata document in `result` (root `Result`): the eight
// format and side texts as numbers, the duplex flag from ScanMode, the integers with their defaults, and
// the block's line range: LineOffset and NumberOfLines on the first read of a block, the sum of the
// NumberOfLines values on later reads. False, with the line "CopyMetaToRasterBlock failed to read " and
// the element's name on `log`, when one of the required elements is missing.
bool CopyMetaToRasterBlock(MSXML6StoreSTL& result, IRasterBlockDescriptor& descriptor, bool bFirstRead,
                           bool& bDuplex, LoggingMixin& log);
