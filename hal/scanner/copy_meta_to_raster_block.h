#pragma once
#include "framework/include/raster_block_descriptor.h"
#include "hal/scanner/driver_result.h"
#include "support/logging_mixin.h"

// Sets `descriptor` from the values of the driver's image metadata document (root `Result`): the eight
// format and side texts as numbers, the duplex flag from ScanMode, the integers with their defaults, and
// the block's line range: LineOffset and NumberOfLines on the first read of a block, the sum of the
// NumberOfLines values on later reads. False, with the line "CopyMetaToRasterBlock failed to read " and
// the element's name on `log`, when one of the required elements is missing.
bool CopyMetaToRasterBlock(const DriverResult& result, IRasterBlockDescriptor& descriptor, bool bFirstRead,
                           bool& bDuplex, LoggingMixin& log);
