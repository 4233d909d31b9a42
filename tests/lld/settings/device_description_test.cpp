// The device description (XML resource 110) against what the rest of the suite reads from it: every
// path the driver, the service and the panel select, the values and attributes they test, the ID
// numbering, and the resource's own form.
#include <gtest/gtest.h>
#include <cstdint>
#include <set>
#include <string>
#include <vector>
#include "lld/contract/command_words.h"
#include "lld/contract/driver_library.h"
#include "lld/settings/xml_resources.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "support/module_resources.h"
#include "tests/lld/settings/description_document.h"

namespace {

using kdx::testing::DescriptionDocument;

// These are resource ids the loader must refuse. 111 and 112 exist but have the wrong leading
// bytes.
constexpr int kWithoutMark = 111;   // UTF-8 text: no mark at all
constexpr int kWithUtf8Mark = 112;  // starts with the UTF-8 mark, not the UTF-16 one
constexpr int kMissing = 113;

// Any load failure returns an empty string, which then fails to parse, so doc_.ok() is false and
// the tests that need the document stop at their asserts. The BSTR is copied into the result
// before it is freed.
std::u16string descriptionText() {
    BSTR text = nullptr;
    if (!LoadXMLResource(IDR_XML_SUPPORTED_SETTINGS, &text)) return {};
    std::u16string out(plat::bstrView(text));
    plat::SysFreeString(text);
    return out;
}

// "A*|B": an Enum's values in order, the current one starred.
std::string enumForm(const DescriptionDocument& doc, xmlNode* setting) {
    // Values are joined in document order. For example, "On" marked IsCurrent="true" followed by
    // "Off" gives "On*|Off". A Value without IsCurrent compares as nullopt, which is never equal
    // to "true", so it gets no star.
    std::string form;
    for (xmlNode* value : doc.select("Enum/Value", setting)) {
        if (!form.empty()) form += "|";
        form += DescriptionDocument::text(value);
        if (DescriptionDocument::attribute(value, "IsCurrent") == "true") form += "*";
    }
    return form;
}

// "min..max step s default d: value" of a Range setting.
std::string rangeForm(const DescriptionDocument& doc, xmlNode* setting) {
    const auto values = doc.select("Range/Value", setting);
    // Anything other than exactly one Value returns a message carrying the count. That message
    // matches no expected form, so the failure shows what was found.
    if (values.size() != 1) return "Range/Value selects " + std::to_string(values.size()) + " nodes";
    // Missing attributes print as "?". Minimum 1, Maximum 240, Step 1, Default 15 and text 15 give
    // "1..240 step 1 default 15: 15".
    auto a = [&](const char* name) { return DescriptionDocument::attribute(values[0], name).value_or("?"); };
    return a("Minimum") + ".." + a("Maximum") + " step " + a("Step") + " default " + a("Default") + ": " +
           DescriptionDocument::text(values[0]);
}

// What a setting below `context` looks like: its Enum form, Range form or text, by its kind.
std::string form(const DescriptionDocument& doc, xmlNode* context, const std::string& path) {
    // The path is relative to `context`. A count other than one returns a message instead of a
    // form, so the comparison fails and reports the count.
    const auto nodes = doc.select(path, context);
    if (nodes.size() != 1) return path + " selects " + std::to_string(nodes.size()) + " nodes";
    // The kind is chosen by which child exists, with Enum tested before Range. A setting with
    // neither yields xmlNodeGetContent, which is the joined text of all its descendants.
    if (!doc.select("Enum", nodes[0]).empty()) return enumForm(doc, nodes[0]);
    if (!doc.select("Range", nodes[0]).empty()) return rangeForm(doc, nodes[0]);
    return DescriptionDocument::text(nodes[0]);
}

// Order and repeats are kept, so tests can check both element order and repeated names such as one
// Brightness per channel.
std::vector<std::string> childNames(xmlNode* node) {
    std::vector<std::string> names;
    for (xmlNode* child : DescriptionDocument::elements(node))
        names.push_back(DescriptionDocument::name(child));
    return names;
}

using Expectations = std::vector<std::pair<std::string, std::string>>;  // path below the context, form

void expectForms(const DescriptionDocument& doc, xmlNode* context, const Expectations& expected) {
    // Every pair is checked without stopping, and each mismatch is tagged with its path.
    for (const auto& [path, want] : expected)
        EXPECT_EQ(form(doc, context, path), want) << path;
}

// Decimal text times 1,000,000, as the settings code compares Range numbers.
std::int64_t micro(const std::string& text) {
    // When there is no dot, substr(0, npos) keeps the whole text and the fraction is empty.
    const std::size_t dot = text.find('.');
    std::string whole = text.substr(0, dot), fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Padding or truncating to six digits scales the fraction. "0.5" gives 0 and 500000, so
    // 500000. "240" gives 240000000. Digits past the sixth are dropped.
    fraction.resize(6, '0');
    return std::stoll(whole) * 1000000 + std::stoll(fraction);
}

class DeviceDescription : public testing::Test {
  protected:
    // text_ is declared before doc_, so it is initialised first and doc_ parses its UTF-8
    // conversion.
    DeviceDescription() : text_(descriptionText()), doc_(plat::toUtf8(text_)) {}

    // A count other than one is a non-fatal failure. An empty selection returns null, and
    // elements(), name() and attribute() all tolerate null, so later checks fail instead of
    // crashing.
    xmlNode* one(const std::string& path, xmlNode* context = nullptr) const {
        const auto nodes = doc_.select(path, context);
        EXPECT_EQ(nodes.size(), 1u) << path;
        return nodes.empty() ? nullptr : nodes[0];
    }

    std::u16string text_;
    DescriptionDocument doc_;
};

// The raw resource must start with FF FE, the little-endian UTF-16 byte-order mark, and have an
// even length. The loaded text must be exactly the remaining bytes as 16-bit units, for example
// 1002 bytes giving 500 units, so the loader drops the mark and nothing else.
TEST_F(DeviceDescription, IsUtf16WithMarkAndCrLfAndParses) {
    const auto data = FindModuleResource(u"XML", IDR_XML_SUPPORTED_SETTINGS);
    ASSERT_TRUE(data);
    ASSERT_GE(data->size(), 4u);
    EXPECT_EQ((*data)[0], 0xFF);
    EXPECT_EQ((*data)[1], 0xFE);
    EXPECT_EQ(data->size() % 2, 0u);
    EXPECT_EQ(text_.size(), (data->size() - 2) / 2);

    // No XML declaration; every line ends with CR LF and no CR stands alone.
    EXPECT_TRUE(text_.starts_with(u"<Scanner Name=\"Telqa Orvandel\">\r\n"));
    EXPECT_TRUE(text_.ends_with(u"</Scanner>\r\n"));
    // Each LF must follow a CR and each CR must precede an LF. The first offender stops the test
    // and reports its offset.
    for (std::size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == u'\n') {
            ASSERT_TRUE(i > 0 && text_[i - 1] == u'\r') << "bare LF at " << i;
        }
        if (text_[i] == u'\r') {
            ASSERT_TRUE(i + 1 < text_.size() && text_[i + 1] == u'\n') << "bare CR at " << i;
        }
    }

    ASSERT_TRUE(doc_.ok());
    EXPECT_EQ(DescriptionDocument::name(doc_.root()), "Scanner");
    // A namespace-free root lets unprefixed XPath names such as /Scanner match. Under a default
    // namespace, XPath 1.0 name tests would select nothing.
    EXPECT_EQ(doc_.root()->ns, nullptr);
    EXPECT_EQ(DescriptionDocument::attribute(doc_.root(), "Name"), "Telqa Orvandel");
    // These are the top-level sections, in their required order.
    EXPECT_EQ(childNames(doc_.root()),
              (std::vector<std::string>{"Indicators", "Buttons", "DocumentSourceModes", "HardwareSettings",
                                        "DocumentSourceSettingsMode", "DocumentSources"}));
}

TEST(XmlResourceLoader, RefusesResourcesWithoutTheUtf16Mark) {
    // All three ids must be refused, whatever the reason for each.
    for (int id : {kWithoutMark, kWithUtf8Mark, kMissing}) {
        SCOPED_TRACE(id);
        // This non-null sentinel is only compared, never dereferenced. It shows that a refusal
        // leaves the caller's pointer as it was.
        BSTR untouched = reinterpret_cast<BSTR>(0x1);
        BSTR out = untouched;
        EXPECT_FALSE(LoadXMLResource(id, &out));
        EXPECT_EQ(out, untouched);
    }
    // This proves that the refusal of 111 comes from its leading bytes, not from a missing
    // resource.
    EXPECT_TRUE(FindModuleResource(u"XML", kWithoutMark));  // present, refused for its form only
}

// Every path the suite selects on the supported document, with how many nodes it must select and, for
// one node, its text. Paths of settings this model lacks select nothing: the code reading them takes
// its documented default, so their absence is part of the contract.
struct PathCase {
    const char* xpath;
    std::size_t count;
    // The text is compared only when a text is given and something was selected. The count check
    // covers the empty case.
    const char* text = nullptr;  // of the first node, when given
};

// As a count, SIZE_MAX only requires a non-empty result.
constexpr std::size_t kSome = SIZE_MAX;  // at least one node

// Several entries spell one lookup in different ways ("//X", "/.//X", "//./X") so that each
// spelling the readers use is covered. Whitespace between location steps is legal XPath 1.0, so
// the spaced Stream path compiles. DatOfFirstScan is checked as spelled, and DateOfFirstScan must
// be absent. The counts of 18 are one per stream, and the counts of 3 are one per document source.
const PathCase kPaths[] = {
    // settings object: Reset, ApplyNvData, UpdateCurrent, SetCurrent, the device's power times
    {"//Item[@Name=\"DocumentSource\"]", 3},
    {"//Item[@Name=\"DocumentSource\"][@Type=\"ADF\"]", 1},
    {"//Item[@Name=\"DocumentSource\"][@Type=\"Flatbed\"]", 0},
    {"//Item[@Name=\"DocumentSource\"][@Type=\"Tray\"]", 0},
    {"/Scanner/DocumentSourceModes/Enum/Value", 2, "FixedMultiSource"},
    {"//HardwareSettings", 1},
    {"//HardwareSettings/SleepTimeout/Range/Value", 1, "15"},
    {"//HardwareSettings/OffTimeout/Range/Value", 1, "0"},
    {"//SleepTimeout/Range/Value", 1, "15"},
    {"//OffTimeout/Range/Value", 1, "0"},
    {"//ClearRollerScanCount", 1, "0"},
    {"//Limits", 3},
    {"/.//*[@ModuleID]", 0},
    {"//Enum", kSome},
    {"//List", kSome},
    {"//Range", kSome},
    {"//Frame", 18},
    {"//Gamma/EightBit", 18},
    {"//Matrix/TwelveBitMatrix", 18},
    {"//PrinterEscString", 0},
    {"//PellixStreamRequestOption", 0},
    {"//Item[@Name=\"DocumentSource\"][@IsSet=\"true\"]", 3},
    {"//Item[@Name=\"DocumentSource\"][@ID=\"Tray\"]/EjectDirection/Enum", 0},
    {"//EjectDirection", 0},
    {"//LongLengthAtDPI", 0},
    {"/Scanner/DocumentSources/List/Item[@ID=\"ADF\"]/ImageSources/List/Item[@ID=\"Front1\"]/Streams/List/"
     "Item[@ID=\"Color1\"]/ImageQuality/Brightness[@DependsOnValue=\"Red\"]/Range",
     1},
    // counters the device data is written into only when present
    {"//HardwareSettings/PadScanCount", 1, "0"},
    {"//HardwareSettings/RollerScanCount", 1, "0"},
    {"//HardwareSettings/ADFSimplexCount", 1, "0"},
    {"//HardwareSettings/ADFDuplexCount", 1, "0"},
    {"//HardwareSettings/ADFJamCount", 1, "0"},
    {"//HardwareSettings/SeparationRollerScanCount", 0},
    {"//HardwareSettings/ADFCount", 0},
    {"//HardwareSettings/ADFMultifeedCount", 0},
    {"//HardwareSettings/FlatbedScanCount", 0},
    {"//HardwareSettings/ProductName", 0},
    {"//HardwareSettings/VendorID", 0},
    {"//HardwareSettings/DateOfFirstScan", 0},
    {"//HardwareSettings/DatOfFirstScan", 1},
    // window conversion
    {"//Item[@Name=\"ImageSource\"][@IsSet=\"true\"]", 3},
    {"//Item[@Name=\"Stream\"][@IsSet=\"true\"]", 4},
    {"//Sensors/List/Item[@Type=\"DFD\"]", 0},
    {"//PaperHandling", 0},
    {"//LongDocumentMode", 0},
    {"//Paperweight", 0},
    {"//DiscardBlankPages", 0},
    {"//AutoCrop", 0},
    {"//Straighten", 0},
    {"//Rotations", 0},
    {"//ImageFilters", 0},
    // metadata
    {"//UseXIRGammaTable", 0},
    // buttons, indicator, sensors, controls: driver, service button thread and status code
    {"/Scanner/Buttons/List/Item[@ID=\"Button2\"]", 1},
    {"/Scanner/Buttons/List/Item[@ID=\"Button3\"]", 1},
    {"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]", 1},
    {"/Scanner/DocumentSources/List/Item[@ID=\"Tray\"]/Sensors/List/Item[@ID=\"PaperPresentFront\"]", 1},
    {"/Scanner/DocumentSources/List/Item[@ID=\"RearTray\"]/Sensors/List/Item[@ID=\"PaperPresentRear\"]", 1},
    // service: firmware check
    {"/.//HardwareSettings/CanUpdateFirmware", 1, "0"},
    {"/.//HardwareSettings/FirmwareVersion", 1},
    {"/.//HardwareSettings/DefaultFirmwareVersion", 1, "0.12"},
    // panel: device page, carrier sheet, lamp, paperweight, driver page, presets
    {"/.//HardwareSettings/SleepTimeout/Range/Value", 1, "15"},
    {"/.//HardwareSettings/OffTimeout/Range/Value", 1, "0"},
    {"//./HardwareSettings/OffTimeout/Range/Value", 1, "0"},
    {"/.//CarrierSheetMode/Enum/Value[@IsCurrent='true']", 3, "Off"},
    {"/.//Paperweight", 0},
    {"//Item[@ID='Lamp1']", 1},
    {"/.//Item[@Name=\"Sensor\"][@Type=\"Media\"]", 3},
    {"/Scanner/DocumentSources/List/Item[@Name=\"DocumentSource\"]      /ImageSources/List/"
     "Item[@Name=\"ImageSource\"]/Streams/List/Item[@Name=\"Stream\"]",
     18},
    // attributes the description does not use
    {"//*[@IsSelected]", 0},
    {"//*[@OverScan]", 0},
};

TEST_F(DeviceDescription, EveryPathTheSuiteUsesSelectsWhatItExpects) {
    for (const PathCase& c : kPaths) {
        SCOPED_TRACE(c.xpath);
        bool compiled = false;
        // Every path is evaluated from the document node.
        const auto nodes = doc_.select(c.xpath, nullptr, &compiled);
        // A path that fails to compile stops here. Without this check it would select nothing and
        // pass any entry that expects zero nodes.
        ASSERT_TRUE(compiled);
        if (c.count == kSome)
            EXPECT_FALSE(nodes.empty());
        else
            EXPECT_EQ(nodes.size(), c.count);
        if (c.text && !nodes.empty()) {
            EXPECT_EQ(DescriptionDocument::text(nodes[0]), c.text);
        }
    }
}

// Item IDs in document order: each source with its sensors, controls, image sources and streams, the
// streams numbered across the document.
std::vector<std::string> expectedIds() {
    // These are the ids of the indicator, the two buttons and their Long/Short events, in document
    // order.
    std::vector<std::string> ids = {"Segment1", "Button2", "Long1", "Short1", "Button3", "Long2", "Short2"};
    const char* sources[] = {"ADF", "Tray", "RearTray"};
    const char* mediaSensors[] = {"PaperPresentADF", "PaperPresentFront", "PaperPresentRear"};
    for (int s = 0; s < 3; ++s) {
        const std::string n = std::to_string(s + 1);
        // Each source contributes its own id, its media sensor, then Cover, Eject, Rewind and
        // Lamp, all numbered by source.
        ids.insert(ids.end(),
                   {sources[s], mediaSensors[s], "Cover" + n, "Eject" + n, "Rewind" + n, "Lamp" + n});
        for (const char* side : {"Front", "Back"}) {
            // Streams are numbered across sources: Front is 2s+1 and Back is 2s+2. For the third
            // source (s=2), Back gives Color6, Gray6 and Mono6. In total there are 7 + 3×14 = 49
            // ids.
            const std::string k = std::to_string(2 * s + (side[0] == 'F' ? 1 : 2));
            ids.insert(ids.end(), {side + n, "Color" + k, "Gray" + k, "Mono" + k});
        }
    }
    return ids;
}

TEST_F(DeviceDescription, IdsAreNumberedInDocumentOrder) {
    std::vector<std::string> ids;
    for (xmlNode* node : doc_.select("//*[@ID]")) {
        // value() cannot throw here because the XPath only selects elements that carry ID.
        ids.push_back(DescriptionDocument::attribute(node, "ID").value());
        EXPECT_EQ(DescriptionDocument::name(node), "Item") << ids.back();
    }
    EXPECT_EQ(ids, expectedIds());
}

// Rebuilding each element's path from its name, ID and DependsOnValue and selecting it again must
// find exactly that node. This proves those two attributes are enough to tell every same-named
// sibling apart. Enum Values are skipped because they carry neither attribute and repeat their
// name.
TEST_F(DeviceDescription, EveryElementButEnumValuesHasItsOwnNodePath) {
    for (xmlNode* node : doc_.select("//*")) {
        // For the root, the parent is the document node, whose name is not "Enum", so the root is
        // checked too.
        if (DescriptionDocument::name(node->parent) == "Enum") continue;  // values are compared by text
        const std::string path = DescriptionDocument::nodePath(node);
        const auto found = doc_.select(path);
        ASSERT_EQ(found.size(), 1u) << path;
        EXPECT_EQ(found[0], node) << path;
    }
}

TEST_F(DeviceDescription, EveryEnumHasOneCurrentDefaultAndEveryRangeHoldsItsValue) {
    for (xmlNode* e : doc_.select("//Enum")) {
        const std::string path = DescriptionDocument::nodePath(e);
        // An Enum may hold only Value children. The check compares its child names with as many
        // "Value"s as it selected.
        EXPECT_EQ(childNames(e), std::vector<std::string>(doc_.select("Value", e).size(), "Value")) << path;
        const auto current = doc_.select("Value[@IsCurrent=\"true\"]", e);
        ASSERT_EQ(current.size(), 1u) << path;
        // The set of Values that carry IsDefault must be the current one alone, and its IsDefault
        // must read "true".
        EXPECT_EQ(doc_.select("Value[@IsDefault]", e), current) << path;
        EXPECT_EQ(DescriptionDocument::attribute(current[0], "IsDefault"), "true") << path;
    }
    for (xmlNode* r : doc_.select("//Range")) {
        const std::string path = DescriptionDocument::nodePath(r);
        // A Range must have exactly one element child, and all four bounds attributes are required
        // on it.
        const auto values = doc_.select("*", r);
        ASSERT_EQ(values.size(), 1u) << path;
        std::int64_t v[4];
        const char* names[] = {"Minimum", "Maximum", "Step", "Default"};
        for (int i = 0; i < 4; ++i) {
            const auto a = DescriptionDocument::attribute(values[0], names[i]);
            ASSERT_TRUE(a) << path << " " << names[i];
            v[i] = micro(*a);
        }
        const std::int64_t value = micro(DescriptionDocument::text(values[0]));
        EXPECT_GE(value, v[0]) << path;
        EXPECT_LE(value, v[1]) << path;
        EXPECT_GT(v[2], 0) << path;
        // Comparisons use millionths so that decimal steps divide exactly. For GammaCorrection
        // 0.5..4.0 step 0.1 with value 1.0, (1000000 − 500000) % 100000 is 0.
        EXPECT_EQ((value - v[0]) % v[2], 0) << path;
    }
}

TEST_F(DeviceDescription, DeviceLevelSettings) {
    xmlNode* scanner = doc_.root();
    expectForms(doc_, scanner,
                {{"DocumentSourceModes", "FixedMultiSource*|SingleSource"},
                 {"DocumentSourceSettingsMode", "ClosestMatch*|Independant"},
                 {"HardwareSettings/SleepTimeout", "1..240 step 1 default 15: 15"},
                 {"HardwareSettings/OffTimeout", "0..4320 step 1 default 0: 0"},
                 {"HardwareSettings/PowerSupply", "External*"},
                 {"HardwareSettings/DefaultFirmwareVersion", "0.12"}});
    // This is the full ordered child list, including DatOfFirstScan as spelled.
    EXPECT_EQ(childNames(one("/Scanner/HardwareSettings")),
              (std::vector<std::string>{"SleepTimeout",
                                        "OffTimeout",
                                        "VendorName",
                                        "ModelID",
                                        "ScannerModel",
                                        "SerialNumber",
                                        "FirmwareVersion",
                                        "DriverVersion",
                                        "TWAINDSVersion",
                                        "DateOfManufacture",
                                        "DatOfFirstScan",
                                        "PadScanCount",
                                        "RollerScanCount",
                                        "ADFSimplexCount",
                                        "ADFDuplexCount",
                                        "ClearRollerScanCount",
                                        "ADFJamCount",
                                        "FrontBackground",
                                        "BackBackground",
                                        "CanUpdateFirmware",
                                        "DefaultFirmwareVersion",
                                        "PowerSupply"}));

    xmlNode* indicator = one("/Scanner/Indicators/List/Item");
    EXPECT_EQ(DescriptionDocument::attribute(indicator, "Name"), "Indicator");
    EXPECT_EQ(DescriptionDocument::attribute(indicator, "Type"), "Segment");

    struct Button {
        const char* id;
        const char* type;
        const char* longId;
        const char* shortId;
    };
    // The buttons are in document order. Each has two events, Long first and then Up, numbered per
    // button.
    const Button kButtons[] = {{"Button2", "Simplex", "Long1", "Short1"},
                               {"Button3", "Duplex", "Long2", "Short2"}};
    const auto buttons = doc_.select("/Scanner/Buttons/List/Item");
    ASSERT_EQ(buttons.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(kButtons[i].id);
        EXPECT_EQ(DescriptionDocument::attribute(buttons[i], "Name"), "Button");
        EXPECT_EQ(DescriptionDocument::attribute(buttons[i], "ID"), kButtons[i].id);
        EXPECT_EQ(DescriptionDocument::attribute(buttons[i], "Type"), kButtons[i].type);
        const auto events = doc_.select("Events/List/Item", buttons[i]);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(DescriptionDocument::attribute(events[0], "Name"), "Event");
        EXPECT_EQ(DescriptionDocument::attribute(events[0], "ID"), kButtons[i].longId);
        EXPECT_EQ(DescriptionDocument::attribute(events[0], "Type"), "Long");
        EXPECT_EQ(DescriptionDocument::attribute(events[1], "Name"), "Event");
        EXPECT_EQ(DescriptionDocument::attribute(events[1], "ID"), kButtons[i].shortId);
        EXPECT_EQ(DescriptionDocument::attribute(events[1], "Type"), "Up");
    }
}

struct SourceCase {
    const char* id;
    const char* type;
    const char* priority;
    const char* mediaSensor;
    const char* minWidth;
    const char* operatingModes;
};

// Per-source expectations in document order. Only the ADF has priority 1, a wider minimum width
// and a continuous operating mode.
const SourceCase kSources[] = {
    {"ADF", "ADF", "1", "PaperPresentADF", "2250", "Continuous*|Single"},
    {"Tray", "Feeder", "0", "PaperPresentFront", "2000", "Single*"},
    {"RearTray", "Feeder", "0", "PaperPresentRear", "2000", "Single*"},
};

TEST_F(DeviceDescription, DocumentSources) {
    // The loop indexes by position, so the sources must appear in kSources order.
    const auto sources = doc_.select("/Scanner/DocumentSources/List/Item");
    ASSERT_EQ(sources.size(), 3u);
    for (std::size_t s = 0; s < 3; ++s) {
        const SourceCase& c = kSources[s];
        const std::string n = std::to_string(s + 1);
        SCOPED_TRACE(c.id);
        xmlNode* source = sources[s];
        EXPECT_EQ(DescriptionDocument::attribute(source, "Name"), "DocumentSource");
        EXPECT_EQ(DescriptionDocument::attribute(source, "ID"), c.id);
        EXPECT_EQ(DescriptionDocument::attribute(source, "Type"), c.type);
        EXPECT_EQ(DescriptionDocument::attribute(source, "Priority"), c.priority);
        EXPECT_EQ(DescriptionDocument::attribute(source, "IsSet"), "true");
        EXPECT_EQ(DescriptionDocument::attribute(source, "IsSetByDefault"), "true");
        // These paths are relative to the source Item.
        expectForms(doc_, source,
                    {{"LengthDetection", "On*|Off"},
                     {"CatchPageOnExit", "On|Off*"},
                     {"DoNotRewindAfterStop", "On|Off*"},
                     {"StopAfterPageLength", "On|Off*"},
                     {"CarrierSheetMode", "Off*|On"},
                     {"LongLengthEnabled", "Off*|On"},
                     {"FeederType", "General*"},
                     {"FeederAlignment", "Center*"},
                     {"OperatingModes", c.operatingModes},
                     {"ImageSourceSettingsMode", "ClosestMatch*"},
                     {"Limits/Width", "8500"},
                     {"Limits/Length", "14000"},
                     {"Limits/LongLength", "118000"},
                     {"Limits/MinWidth", c.minWidth},
                     {"Limits/MinLength", "2000"},
                     {"Limits/LongLengthLines", "35400"},
                     {"OpticalResolution/OpticalXResolution", "600"},
                     {"OpticalResolution/OpticalYResolution", "600"},
                     {"DuplexType", "SinglePass*"},
                     {"AutoFeed/IsEnabled", "Off|On*"},
                     {"AutoFeed/Timeout", "1..255 step 1 default 30: 30"}});
        // The Limits children must appear in this exact order, with no extras.
        EXPECT_EQ(childNames(one("Limits", source)),
                  (std::vector<std::string>{"Width", "Length", "LongLength", "MinWidth", "MinLength",
                                            "LongLengthLines"}));

        // Sensors are polled; a media sensor finds its source three levels up.
        const auto sensors = doc_.select("Sensors/List/Item", source);
        ASSERT_EQ(sensors.size(), 2u);
        // The media sensor id comes from the table. The cover sensor is numbered by source, for
        // example Cover2 for the Tray.
        const std::pair<std::string, const char*> kSensors[] = {{c.mediaSensor, "Media"},
                                                                {"Cover" + n, "Cover"}};
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(DescriptionDocument::attribute(sensors[i], "Name"), "Sensor");
            EXPECT_EQ(DescriptionDocument::attribute(sensors[i], "ID"), kSensors[i].first);
            EXPECT_EQ(DescriptionDocument::attribute(sensors[i], "Type"), kSensors[i].second);
            EXPECT_EQ(DescriptionDocument::attribute(sensors[i], "Usage"), "Poll");
            // The three steps up are List, then Sensors, then the source Item.
            EXPECT_EQ(sensors[i]->parent->parent->parent, source);
        }

        const auto controls = doc_.select("Controls/List/Item", source);
        ASSERT_EQ(controls.size(), 3u);
        const char* kControls[] = {"Eject", "Rewind", "Lamp"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(DescriptionDocument::attribute(controls[i], "Name"), "Control");
            // The const char* plus std::string gives ids such as "Eject2" and "Lamp3".
            EXPECT_EQ(DescriptionDocument::attribute(controls[i], "ID"), kControls[i] + n);
            EXPECT_EQ(DescriptionDocument::attribute(controls[i], "Type"), kControls[i]);
        }

        const auto images = doc_.select("ImageSources/List/Item", source);
        ASSERT_EQ(images.size(), 2u);
        const char* kSides[] = {"Front", "Back"};
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(DescriptionDocument::attribute(images[i], "Name"), "ImageSource");
            EXPECT_EQ(DescriptionDocument::attribute(images[i], "ID"), kSides[i] + n);
            EXPECT_EQ(DescriptionDocument::attribute(images[i], "Type"), kSides[i]);
            // Only the front image source carries IsSet and IsSetByDefault. The back carries
            // neither attribute at all.
            const bool front = i == 0;
            EXPECT_EQ(DescriptionDocument::attribute(images[i], "IsSet").has_value(), front);
            EXPECT_EQ(DescriptionDocument::attribute(images[i], "IsSetByDefault").has_value(), front);
            expectForms(doc_, images[i],
                        {{"StreamModes", "SingleStream*"},
                         {"AutoColor", "Off*"},
                         {"StreamSettingsMode", "ClosestMatch*"}});
        }
    }
}

// The settings of one stream, by kind; `feederMono` marks the mono streams of the two feeders, whose
// Invert and Mirror list "Off" twice.
Expectations streamForms(const std::string& kind, bool feederMono) {
    const bool colour = kind == "Color", mono = kind == "Mono";
    // For example, a feeder's Mono stream expects "Off*|Off" for Invert and Mirror, and every
    // other stream expects "Off*".
    const char* off = feederMono ? "Off*|Off" : "Off*";
    Expectations e = {
        {"Format/Pixels", colour ? "RGB*" : "SingleChannel*"},
        {"Format/Compressions", mono ? "None*" : "None*|JPG"},
        {"Format/LineOrders", "TopDown*"},
        {"Format/PixelOrders", "LeftRight*"},
        {"Format/PixelGenders", "BlackIsZero*"},
        {"Format/BitOrders", "MSBFirst*"},
        {"Format/Alignments", "1..1 step 1 default 1: 1"},
        {"Frame/Top", "0"},
        {"Frame/Left", "0"},
        {"Frame/Width", "8500"},
        {"Frame/Length", "11000"},
        {"Resolutions", "200|300*|600"},
        {"ImageQuality/Matrix/TwelveBitMatrix", "0x400 0x000 0x000 0x000 0x400 0x000 0x000 0x000 0x400"},
        {"ImageQuality/Invert", off},
        {"ImageQuality/Mirror", off},
        {"ImageQuality/RGBChannel", colour ? "Main*|Red|Green|Blue" : "Main*"},
        {"ImageQuality/Filters", "None*"},
        {"ImageQuality/Exposure/Red", "0..65535 step 1 default 100: 100"},
        {"ImageQuality/Exposure/Green", "0..65535 step 1 default 100: 100"},
        {"ImageQuality/Exposure/Blue", "0..65535 step 1 default 100: 100"},
        {"ImageQuality/Highlight", "0..255 step 1 default 255: 255"},
        {"ImageQuality/Shadow", "0..255 step 1 default 0: 0"},
        {"ImageQuality/WhiteLevel",
         colour ? "128..255 step 1 default 235: 235" : "128..255 step 1 default 230: 230"},
        {"ImageQuality/PredefinedWhiteLevels", "Default|ThickPaper|RegularPaper|ThinPaper*|Custom"},
        {"ImageQuality/ThinPaperWhiteLevel", colour ? "235*" : "230*"},
        {"ImageQuality/ThickPaperWhiteLevel", "255*"},
        {"ImageQuality/RegularPaperWhiteLevel", colour ? "245*" : "240*"},
        {"ImageQuality/BlackLevel", "0..127 step 1 default 0: 0"}};
    // Only colour adds Interleaves and CompressionSubSamping. Colour and Gray add the JPEG
    // settings, and only Mono adds Threshold and BitDepthReductions.
    if (colour) {
        e.push_back({"Format/Interleaves", "Pixel*"});
        e.push_back({"Format/CompressionSubSamping", "1|2*"});
    }
    if (!mono) {
        e.push_back({"Format/JPEGTransfer", "Off|On*"});
        // The Range Default is 1 while the current value is 80; the range test only needs 80 to
        // lie within 0..100.
        e.push_back({"Format/CompressionRatio", "0..100 step 1 default 1: 80"});
    } else {
        e.push_back({"ImageQuality/Threshold", "0..255 step 1 default 128: 128"});
        e.push_back({"ImageQuality/BitDepthReductions", "Threshold*"});
    }
    // Colour has one Brightness, Contrast and GammaCorrection per channel (12 entries), each told
    // apart by its DependsOnValue predicate. Gray and Mono have only Main.
    for (const char* c : colour ? std::vector<const char*>{"Main", "Red", "Green", "Blue"}
                                : std::vector<const char*>{"Main"}) {
        const std::string depends = std::string("[@DependsOnValue=\"") + c + "\"]";
        e.push_back({"ImageQuality/Brightness" + depends, "1..255 step 1 default 128: 128"});
        e.push_back({"ImageQuality/Contrast" + depends, "1..255 step 1 default 128: 128"});
        e.push_back({"ImageQuality/GammaCorrection" + depends, "0.5..4.0 step 0.1 default 1.0: 1.0"});
    }
    return e;
}

// These are the Format children in their required order. Any kind other than Color or Gray gets
// the Mono list.
std::vector<std::string> formatNames(const std::string& kind) {
    if (kind == "Color")
        return {"Pixels",          "Interleaves", "Compressions", "JPEGTransfer", "CompressionSubSamping",
                "LineOrders",      "PixelOrders", "PixelGenders", "BitOrders",    "Alignments",
                "CompressionRatio"};
    if (kind == "Gray")
        return {"Pixels",       "Compressions", "JPEGTransfer", "LineOrders",      "PixelOrders",
                "PixelGenders", "BitOrders",    "Alignments",   "CompressionRatio"};
    return {"Pixels", "Compressions", "LineOrders", "PixelOrders", "PixelGenders", "BitOrders", "Alignments"};
}

std::vector<std::string> imageQualityNames(const std::string& kind) {
    const std::size_t channels = kind == "Color" ? 4 : 1;
    std::vector<std::string> names = {"Matrix", "Gamma", "Invert", "Mirror", "RGBChannel", "Filters"};
    // The copies are grouped by setting, not by channel: for Color that is four Brightness, then
    // four Contrast, then four GammaCorrection, matching document order.
    for (const char* setting : {"Brightness", "Contrast", "GammaCorrection"})
        names.insert(names.end(), channels, setting);
    names.insert(names.end(),
                 {"Exposure", "Highlight", "Shadow", "WhiteLevel", "PredefinedWhiteLevels",
                  "ThinPaperWhiteLevel", "ThickPaperWhiteLevel", "RegularPaperWhiteLevel", "BlackLevel"});
    if (kind == "Mono") names.insert(names.end(), {"Threshold", "BitDepthReductions"});
    return names;
}

TEST_F(DeviceDescription, Streams) {
    // This builds 256 tokens "0x00" through "0xFF" separated by single spaces; the first token has
    // no leading space. Every eight-bit gamma table must have exactly this text.
    const std::string identity = [] {
        std::string t;
        for (int i = 0; i < 256; ++i) {
            char token[8];
            std::snprintf(token, sizeof token, "%s0x%02X", i ? " " : "", i);
            t += token;
        }
        return t;
    }();
    const auto streams = doc_.select("//Item[@Name=\"Stream\"]");
    // This is 3 sources × 2 sides × 3 kinds (Color, Gray, Mono).
    ASSERT_EQ(streams.size(), 18u);
    // Mono is chosen on every image source except the back sides of the two feeders (numbers 4 and 6).
    const std::set<std::string> kSet = {"Mono1", "Mono2", "Mono3", "Mono5"};
    std::size_t gammaTables = 0;
    for (xmlNode* stream : streams) {
        const std::string kind = DescriptionDocument::attribute(stream, "Type").value_or("");
        const std::string id = DescriptionDocument::attribute(stream, "ID").value_or("");
        SCOPED_TRACE(id);
        xmlNode* source = stream->parent->parent->parent->parent->parent->parent;
        const bool feeder = DescriptionDocument::attribute(source, "Type") == "Feeder";
        EXPECT_EQ(DescriptionDocument::attribute(source, "Name"), "DocumentSource");
        // BitDepth follows the kind: Color 24, Gray 8, and anything else 1.
        EXPECT_EQ(DescriptionDocument::attribute(stream, "BitDepth"), kind == "Color"  ? "24"
                                                                      : kind == "Gray" ? "8"
                                                                                       : "1");
        // IsSet and IsSetByDefault must be present on exactly the chosen streams and absent
        // elsewhere.
        EXPECT_EQ(DescriptionDocument::attribute(stream, "IsSet").has_value(), kSet.contains(id));
        EXPECT_EQ(DescriptionDocument::attribute(stream, "IsSetByDefault").has_value(), kSet.contains(id));
        EXPECT_EQ(childNames(stream),
                  (std::vector<std::string>{"Format", "Frame", "Resolutions", "ImageQuality"}));
        EXPECT_EQ(childNames(one("Format", stream)), formatNames(kind));
        EXPECT_EQ(childNames(one("ImageQuality", stream)), imageQualityNames(kind));
        // The mono form with doubled "Off" applies only under a Feeder source.
        expectForms(doc_, stream, streamForms(kind, feeder && kind == "Mono"));

        // Settings shared by the streams of a source, and the frame's defaults.
        for (const char* shared : {"Frame", "Resolutions", "Format/JPEGTransfer"})
            for (xmlNode* node : doc_.select(shared, stream))
                EXPECT_EQ(DescriptionDocument::attribute(node, "Scope"), "DocumentSource") << shared;
        // Each frame edge's Default attribute must equal its current text, for example Width 8500.
        for (xmlNode* side : DescriptionDocument::elements(one("Frame", stream)))
            EXPECT_EQ(DescriptionDocument::attribute(side, "Default"), DescriptionDocument::text(side));
        // The frame check reads the resolution next to the frame.
        EXPECT_EQ(form(doc_, one("Frame", stream), "../Resolutions/Enum/Value[@IsCurrent=\"true\"]"), "300");

        const auto tables = doc_.select("ImageQuality/Gamma/EightBit/*", stream);
        const std::vector<std::string> tableNames = kind == "Color"
                                                        ? std::vector<std::string>{"Red", "Green", "Blue"}
                                                        : std::vector<std::string>{"Gray"};
        EXPECT_EQ(childNames(one("ImageQuality/Gamma/EightBit", stream)), tableNames);
        for (xmlNode* table : tables)
            EXPECT_EQ(DescriptionDocument::text(table), identity);
        gammaTables += tables.size();
    }
    // Colour streams have three tables and Gray and Mono one each: 6×3 + 6 + 6 = 30.
    EXPECT_EQ(gammaTables, 30u);
}

TEST_F(DeviceDescription, TheDriverLibraryCarriesTheSameDescription) {
    // The supported-settings word with an unknown handle answers the library's own resource 110.
    const DriverLibrary library(plat::toUtf16(KDXJ_PATH));
    ASSERT_TRUE(library.Loaded()) << library.ErrorText();
    BSTR out = nullptr, result = nullptr;
    // Handle 0x42 stands for no open device. The call must still succeed and fill `out` with the
    // library's description.
    EXPECT_EQ(library.Control()(reinterpret_cast<void*>(0x42), ZRNLLD_CMD_GET_SUPPORTED, nullptr, &out,
                                nullptr, 0, nullptr, nullptr, &result),
              TRUE);
    // The library's copy must match, unit for unit, the description loaded into text_.
    EXPECT_EQ(plat::bstrView(out), text_);
    plat::SysFreeString(out);
    plat::SysFreeString(result);
}

}  // namespace
