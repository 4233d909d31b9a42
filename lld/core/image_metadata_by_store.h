#pragma once
#include "lld/core/image_metadata.h"

// The documents as every block built them in a store of its own, kept to check the prepared documents.
bool GenerateImageMetaDataByStore(const ImageMetaDataInput& input, LoggingMixin& log,
                                  ImageMetaDataResult& result);
bool GenerateImageMetaDataBothSidesByStore(const ImageMetaDataInput& input, LoggingMixin& log,
                                           ImageMetaDataResult& result);
