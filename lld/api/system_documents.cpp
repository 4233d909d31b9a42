/*
 * Builds the fixed documents answered without a device, and maps a namespace URI to its schema
 * resource.
 */
#include "lld/api/system_documents.h"

#include "platform/base/format.h"

std::u16string DeviceListDocument(const std::vector<std::u16string>& paths) {
    std::u16string doc = u"<DeviceList ScannerModel=\"KDX\">\r\n";
    for (std::size_t i = 0; i < paths.size(); ++i)
        doc += plat::FormatWC(u"\t<DeviceID ID=\"%u\"><![CDATA[%s]]></DeviceID>\r\n", i, paths[i]);
    return doc + u"</DeviceList>";
}

std::u16string NamespaceListDocument() {
    return plat::FormatWC(
        u"<NamespaceList>         <Namespace>%s</Namespace>         <Namespace>%s</Namespace>         "
        u"<Namespace>%s</Namespace>         <Namespace>%s</Namespace>       </NamespaceList>",
        kScannerNamespace, kZRNTypesNamespace, kTransformNamespace, kDocumentNamespace);
}

int SchemaResourceId(std::u16string_view uri) {
    if (uri == kScannerNamespace) return 126;
    if (uri == kZRNTypesNamespace) return 121;
    if (uri == kTransformNamespace) return 123;
    if (uri == kDocumentNamespace) return 125;
    // Any other URI gives 0, which GetSchema reports as an invalid parameter.
    return 0;
}
