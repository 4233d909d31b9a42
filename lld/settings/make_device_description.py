#!/usr/bin/env python3
"""Writes the driver's device description (XML resource 110).

    make_device_description.py OUT.xml

The description lists every setting the scanner offers with its allowed values, and marks the default
choice as current. Three document sources hold two image sources each, and every image source holds a
colour, a gray and a mono stream; this script spells that repetition out once. Item IDs are numbered
across the document in order (Front1/Back1 for the ADF, Front2/Back2 for the tray, ...; Color1 to Color6
in the order the streams appear), so that every element has one path of names, ID and DependsOnValue
predicates.

The output is UTF-8 with CRLF line ends; the resource compiler turns it into UTF-16LE with a byte-order
mark. There is no XML declaration and no namespace.
"""

import sys
from xml.sax.saxutils import escape, quoteattr


class Node:
    """One element: a name, attributes in the order given, and either text or children."""

    def __init__(self, name, attrs=None, text=None, children=()):
        self.name = name
        self.attrs = attrs or {}
        self.text = text
        self.children = list(children)

    def lines(self, depth=0):
        pad = "\t" * depth
        attrs = "".join(f" {k}={quoteattr(str(v))}" for k, v in self.attrs.items())
        if self.children:
            yield f"{pad}<{self.name}{attrs}>"
            for child in self.children:
                yield from child.lines(depth + 1)
            yield f"{pad}</{self.name}>"
        elif self.text is not None:
            yield f"{pad}<{self.name}{attrs}>{escape(str(self.text))}</{self.name}>"
        else:
            yield f"{pad}<{self.name}{attrs}/>"


def el(name, *children, text=None, **attrs):
    return Node(name, attrs, text, children)


# ----- the value kinds -----

def enum(name, values, current=None, attrs=None):
    """An Enum setting. `current` is the chosen and default value (the first value when not given)."""
    current = values[0] if current is None else current
    marked = []
    chosen = False
    for v in values:
        if v == current and not chosen:  # a value listed twice is marked once
            marked.append(el("Value", text=v, IsCurrent="true", IsDefault="true"))
            chosen = True
        else:
            marked.append(el("Value", text=v))
    assert chosen, f"{name}: {current} is not one of {values}"
    return Node(name, attrs, None, [el("Enum", *marked)])


def number(x):
    return str(x)


def range_(name, minimum, maximum, default, step=1, value=None, attrs=None):
    """A Range setting; its text is the current value, which starts as the default."""
    value = default if value is None else value
    v = el("Value", text=number(value), Minimum=number(minimum), Maximum=number(maximum),
           Step=number(step), Default=number(default))
    return Node(name, attrs, None, [el("Range", v)])


def item_list(name, items):
    return el(name, el("List", *items))


def item(kind, id_, type_, *children, **attrs):
    return Node("Item", {"Name": kind, "ID": id_, "Type": type_, **attrs}, None, children)


SET_BY_DEFAULT = {"IsSet": "true", "IsSetByDefault": "true"}


# ----- streams -----

IDENTITY_GAMMA = " ".join(f"0x{i:02X}" for i in range(256))
UNIT_MATRIX = "0x400 0x000 0x000 0x000 0x400 0x000 0x000 0x000 0x400"
CHANNELS = ["Main", "Red", "Green", "Blue"]


def stream_format(kind):
    colour, mono = kind == "Color", kind == "Mono"
    parts = [enum("Pixels", ["RGB" if colour else "SingleChannel"])]
    if colour:
        parts.append(enum("Interleaves", ["Pixel"]))
    parts.append(enum("Compressions", ["None"] if mono else ["None", "JPG"]))
    if not mono:
        parts.append(enum("JPEGTransfer", ["Off", "On"], "On", {"Scope": "DocumentSource"}))
    if colour:
        parts.append(enum("CompressionSubSamping", ["1", "2"], "2"))
    parts += [
        enum("LineOrders", ["TopDown"]),
        enum("PixelOrders", ["LeftRight"]),
        enum("PixelGenders", ["BlackIsZero"]),
        enum("BitOrders", ["MSBFirst"]),
        range_("Alignments", 1, 1, 1),
    ]
    if not mono:
        parts.append(range_("CompressionRatio", 0, 100, 1, value=80))
    return el("Format", *parts)


def frame():
    return el("Frame", el("Top", text="0", Default="0"), el("Left", text="0", Default="0"),
              el("Width", text="8500", Default="8500"), el("Length", text="11000", Default="11000"),
              Scope="DocumentSource")


def image_quality(kind, mirror_off_twice):
    colour = kind == "Color"
    gamma_tables = ["Red", "Green", "Blue"] if colour else ["Gray"]
    channels = CHANNELS if colour else ["Main"]
    off = ["Off", "Off"] if mirror_off_twice else ["Off"]
    thin, regular = ("235", "245") if colour else ("230", "240")
    parts = [
        el("Matrix", el("TwelveBitMatrix", text=UNIT_MATRIX)),
        el("Gamma", el("EightBit", *(el(t, text=IDENTITY_GAMMA) for t in gamma_tables))),
        enum("Invert", off),
        enum("Mirror", off),
        enum("RGBChannel", channels),
        enum("Filters", ["None"]),
    ]
    for setting in ("Brightness", "Contrast"):
        parts += [range_(setting, 1, 255, 128, attrs={"DependsOnValue": c}) for c in channels]
    parts += [range_("GammaCorrection", "0.5", "4.0", "1.0", step="0.1", attrs={"DependsOnValue": c})
              for c in channels]
    parts += [
        el("Exposure", *(range_(c, 0, 65535, 100) for c in ("Red", "Green", "Blue"))),
        range_("Highlight", 0, 255, 255),
        range_("Shadow", 0, 255, 0),
        range_("WhiteLevel", 128, 255, int(thin)),
        enum("PredefinedWhiteLevels", ["Default", "ThickPaper", "RegularPaper", "ThinPaper", "Custom"],
             "ThinPaper"),
        enum("ThinPaperWhiteLevel", [thin]),
        enum("ThickPaperWhiteLevel", ["255"]),
        enum("RegularPaperWhiteLevel", [regular]),
        range_("BlackLevel", 0, 127, 0),
    ]
    if kind == "Mono":
        parts += [range_("Threshold", 0, 255, 128), enum("BitDepthReductions", ["Threshold"])]
    return el("ImageQuality", *parts)


STREAM_KINDS = [("Color", 24), ("Gray", 8), ("Mono", 1)]


def stream(kind, depth, number_, mono_set, feeder):
    attrs = {"BitDepth": str(depth)}
    if kind == "Mono" and mono_set:
        attrs.update(SET_BY_DEFAULT)
    return item("Stream", f"{kind}{number_}", kind,
                stream_format(kind),
                frame(),
                enum("Resolutions", ["200", "300", "600"], "300", {"Scope": "DocumentSource"}),
                image_quality(kind, mirror_off_twice=feeder and kind == "Mono"),
                **attrs)


# ----- document sources -----

class Numbering:
    """Hands out the running numbers of stream IDs in document order."""

    def __init__(self):
        self.streams = 0

    def next_stream(self):
        self.streams += 1
        return self.streams


def image_source(side, source_number, numbering, feeder):
    front = side == "Front"
    stream_number = numbering.next_stream()
    # The back side of a feeder has no stream chosen: those sources scan simplex by default.
    mono_set = front or not feeder
    return item("ImageSource", f"{side}{source_number}", side,
                enum("StreamModes", ["SingleStream"]),
                enum("AutoColor", ["Off"]),
                enum("StreamSettingsMode", ["ClosestMatch"]),
                item_list("Streams", [stream(kind, depth, stream_number, mono_set, feeder)
                                      for kind, depth in STREAM_KINDS]),
                **(SET_BY_DEFAULT if front else {}))


DOCUMENT_SOURCES = [
    # ID, Type, Priority, media sensor, minimum width
    ("ADF", "ADF", "1", "PaperPresentADF", 2250),
    ("Tray", "Feeder", "0", "PaperPresentFront", 2000),
    ("RearTray", "Feeder", "0", "PaperPresentRear", 2000),
]


def document_source(number_, id_, type_, priority, media_sensor, min_width, numbering):
    feeder = type_ == "Feeder"
    return item("DocumentSource", id_, type_,
                item_list("Sensors", [
                    item("Sensor", media_sensor, "Media", Usage="Poll"),
                    item("Sensor", f"Cover{number_}", "Cover", Usage="Poll"),
                ]),
                enum("LengthDetection", ["On", "Off"]),
                enum("CatchPageOnExit", ["On", "Off"], "Off"),
                enum("DoNotRewindAfterStop", ["On", "Off"], "Off"),
                enum("StopAfterPageLength", ["On", "Off"], "Off"),
                enum("CarrierSheetMode", ["Off", "On"]),
                enum("LongLengthEnabled", ["Off", "On"]),
                enum("FeederType", ["General"]),
                enum("FeederAlignment", ["Center"]),
                enum("OperatingModes", ["Single"] if feeder else ["Continuous", "Single"]),
                enum("ImageSourceSettingsMode", ["ClosestMatch"]),
                el("Limits",
                   el("Width", text="8500"), el("Length", text="14000"), el("LongLength", text="118000"),
                   el("MinWidth", text=str(min_width)), el("MinLength", text="2000"),
                   el("LongLengthLines", text="35400")),
                el("OpticalResolution",
                   el("OpticalXResolution", text="600"), el("OpticalYResolution", text="600")),
                item_list("Controls", [
                    item("Control", f"{control}{number_}", control) for control in ("Eject", "Rewind", "Lamp")
                ]),
                enum("DuplexType", ["SinglePass"]),
                el("AutoFeed", enum("IsEnabled", ["Off", "On"], "On"), range_("Timeout", 1, 255, 30)),
                item_list("ImageSources", [image_source(side, number_, numbering, feeder)
                                           for side in ("Front", "Back")]),
                Priority=priority, **SET_BY_DEFAULT)


# ----- the device -----

def button(number_, type_):
    return item("Button", f"Button{number_}", type_,
                item_list("Events", [
                    item("Event", f"Long{number_ - 1}", "Long"),
                    item("Event", f"Short{number_ - 1}", "Up"),
                ]))


def hardware_settings():
    # The texts are placeholders: the driver writes the device's own values when it opens it.
    placeholders = [
        ("VendorName", "Telqa Incorporated"), ("ModelID", "1249"), ("ScannerModel", "KDX"),
        ("SerialNumber", "0"), ("FirmwareVersion", "0"), ("DriverVersion", "X, X, X, X"),
        ("TWAINDSVersion", "X, X, X, X"), ("DateOfManufacture", "0000 00 00"),
        ("DatOfFirstScan", "0000 00 00"), ("PadScanCount", "0"), ("RollerScanCount", "0"),
        ("ADFSimplexCount", "0"), ("ADFDuplexCount", "0"), ("ClearRollerScanCount", "0"),
        ("ADFJamCount", "0"), ("FrontBackground", "0"), ("BackBackground", "0"),
        ("CanUpdateFirmware", "0"), ("DefaultFirmwareVersion", "0.12"),
    ]
    return el("HardwareSettings",
              range_("SleepTimeout", 1, 240, 15),
              range_("OffTimeout", 0, 4320, 0),
              *(el(name, text=text) for name, text in placeholders),
              enum("PowerSupply", ["External"]))


def description():
    numbering = Numbering()
    return el("Scanner",
              item_list("Indicators", [item("Indicator", "Segment1", "Segment")]),
              item_list("Buttons", [button(2, "Simplex"), button(3, "Duplex")]),
              enum("DocumentSourceModes", ["FixedMultiSource", "SingleSource"]),
              hardware_settings(),
              enum("DocumentSourceSettingsMode", ["ClosestMatch", "Independant"]),
              item_list("DocumentSources", [document_source(n, *source, numbering)
                                            for n, source in enumerate(DOCUMENT_SOURCES, start=1)]),
              Name="Telqa Orvandel")


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_device_description.py OUT.xml\n")
        return 2
    text = "".join(line + "\r\n" for line in description().lines())
    with open(argv[1], "w", encoding="utf-8", newline="") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
