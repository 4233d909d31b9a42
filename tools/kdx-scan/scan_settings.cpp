/*
 * Builds the settings document sent to the driver from a ScanChoice, and parses the shared scan
 * options. ParseScanOptions fills the choice and hands unknown name-value pairs to a callback.
 * ScanChoiceHolds rejects the one conflicting combination. ScanSettingsDocument turns the checked
 * choice into the XML that the driver's set-current command takes.
 */
#include "tools/kdx-scan/scan_settings.h"

#include <cstdlib>
#include "platform/base/utf.h"

std::u16string ScanSettingsDocument(const ScanChoice& c) {
    // Item IDs are numbered through the device description: Front1/Back1 and streams 1/2 for the ADF,
    // Front2/Back2 and 3/4 for the tray, Front3/Back3 and 5/6 for the rear tray.
    const int sourceNumber = c.source == "adf" ? 1 : c.source == "tray" ? 2 : 3;
    const std::u16string sourceId = c.source == "adf" ? u"ADF" : c.source == "tray" ? u"Tray" : u"RearTray";
    const std::u16string kind = c.mode == "color" ? u"Color" : c.mode == "gray" ? u"Gray" : u"Mono";
    const std::u16string dpi = plat::toUtf16(std::to_string(c.resolution));
    // For example, tray, gray and 300 dpi give the Front side the ID Front2 and the stream Gray3.
    // Line art gets no JPEGTransfer element at all.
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
    // The back side takes the even stream number, for example 6 for the rear tray.
    if (c.duplex) doc += imageSource(u"Back", 2 * sourceNumber);
    return doc + u"</List></ImageSources></Item></List></DocumentSources></Scanner>";
}

bool ParseScanOptions(
    std::span<const std::string> args, ScanChoice& choice,
    const std::function<bool(const std::string& name, const std::string& value)>& takeOther) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // These two flags take no value; every other option consumes the next word.
        if (name == "--duplex" || name == "--jpeg") {
            (name == "--duplex" ? choice.duplex : choice.jpeg) = true;
            continue;
        }
        if (i + 1 >= args.size()) return false;
        const std::string& value = args[++i];
        if (name == "--source" && (value == "adf" || value == "tray" || value == "rear"))
            choice.source = value;
        else if (name == "--mode" && (value == "color" || value == "gray" || value == "lineart"))
            choice.mode = value;
        else if (name == "--resolution" && std::atoi(value.c_str()) > 0)
            choice.resolution = std::atoi(value.c_str());
        else if (name == "--source" || name == "--mode" || name == "--resolution" || !takeOther(name, value))
            return false;
    }
    return true;
}

bool ScanChoiceHolds(const ScanChoice& choice, std::string_view tool, std::ostream& err) {
    // JPEG with line art is the only combination refused.
    if (!choice.jpeg || choice.mode != "lineart") return true;
    err << tool << ": line art is not sent as JPEG\n";
    return false;
}
