#include "tools/kdx-scan/scan_settings.h"

#include "platform/base/utf.h"

std::u16string ScanSettingsDocument(const ScanChoice& c) {
    // Item IDs are numbered through the device description: Front1/Back1 and streams 1/2 for the ADF,
    // Front2/Back2 and 3/4 for the tray, Front3/Back3 and 5/6 for the rear tray.
    const int sourceNumber = c.source == "adf" ? 1 : c.source == "tray" ? 2 : 3;
    const std::u16string sourceId = c.source == "adf" ? u"ADF" : c.source == "tray" ? u"Tray" : u"RearTray";
    const std::u16string kind = c.mode == "color" ? u"Color" : c.mode == "gray" ? u"Gray" : u"Mono";
    const std::u16string dpi = plat::toUtf16(std::to_string(c.resolution));
    auto imageSource = [&](const std::u16string& side, int streamNumber) {
        std::u16string item = u"<Item Name=\"ImageSource\" ID=\"" + side +
                              plat::toUtf16(std::to_string(sourceNumber)) +
                              u"\" IsSet=\"true\"><Streams><List><Item Name=\"Stream\" ID=\"" + kind +
                              plat::toUtf16(std::to_string(streamNumber)) +
                              u"\" IsSet=\"true\"><Resolutions><Enum><Value IsCurrent=\"true\">" + dpi +
                              u"</Value></Enum></Resolutions>";
        if (c.mode != "lineart")
            item += u"<Format><JPEGTransfer><Enum><Value IsCurrent=\"true\">" +
                    std::u16string(c.jpeg ? u"On" : u"Off") + u"</Value></Enum></JPEGTransfer></Format>";
        return item + u"</Item></List></Streams></Item>";
    };
    std::u16string doc = u"<Scanner><DocumentSources><List><Item Name=\"DocumentSource\" ID=\"" + sourceId +
                         u"\" IsSet=\"true\"><ImageSources><List>" +
                         imageSource(u"Front", 2 * sourceNumber - 1);
    if (c.duplex) doc += imageSource(u"Back", 2 * sourceNumber);
    return doc + u"</List></ImageSources></Item></List></DocumentSources></Scanner>";
}
