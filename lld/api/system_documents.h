#pragma once
#include <string>
#include <vector>
#include "support/suite_types.h"

// The documents the exports answer without a device.

// The namespace URIs of the driver's vocabularies, in the order Scanner, ZRNTypes, Transform, Document.
inline constexpr const char16_t* kScannerNamespace = u"http://www.brantomel.example/xmlschemas/1.0/Scanner";
inline constexpr const char16_t* kZRNTypesNamespace = u"http://www.brantomel.example/xmlschemas/1.0/ZRNTypes";
inline constexpr const char16_t* kTransformNamespace =
    u"http://www.brantomel.example/xmlschemas/1.0/Transform";
inline constexpr const char16_t* kDocumentNamespace = u"http://www.brantomel.example/xmlschemas/1.0/Document";

// <DeviceList ScannerModel="KDX"> with one DeviceID line per path.
std::u16string DeviceListDocument(const std::vector<std::u16string>& paths);

// <NamespaceList> with the four namespace URIs.
std::u16string NamespaceListDocument();

// The XML resource holding the schema of a namespace URI (exact, case-sensitive match), or 0.
int SchemaResourceId(std::u16string_view uri);
