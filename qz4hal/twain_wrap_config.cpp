// The configuration paths of CTWAINwrap: Config turns the record and its option text into capability
// settings, an image layout and tone responses; ConfigDSData hands the source the application's own data
// and reads the resulting settings back into the record.
//
// Each step either returns on error (the mapped result when it is not 0) or lets only the bummer result
// abort; every other failure leaves the source's previous value in force.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include "platform/memory/low_memory.h"
#include "qz4hal/scan_options.h"
#include "qz4hal/tone_table.h"
#include "qz4hal/twain/twain_containers.h"
#include "qz4hal/twain/twain_session.h"
#include "qz4hal/twain_wrap.h"

namespace {

// Both feeder kinds count; a flatbed does not.
bool isFeeder(std::int32_t hardware) {
    return hardware == QZSCANHRDW_ADF || hardware == QZSCANHRDW_SHEETFED;
}

// These two results let the JPEG steps in Compression and ReadBackCompression go on: an
// unsupported capability, and a TWRC_FAILURE with TWCC_CAPSEQERROR (that code << 16, OR-ed with
// the return code).
bool tolerated(TW_UINT32 r) {
    return r == kTwainResultCapUnsupported || r == (TW_UINT32{TWCC_CAPSEQERROR} << 16 | TWRC_FAILURE);
}

// Grey and grey16 map to gray, colour and colour48 to RGB, and every other mode, bitonal included,
// to black and white.
TW_UINT16 pixelTypeOf(std::int32_t dataType) {
    switch (dataType) {
        case QZSCANMODE_GREY:
        case QZSCANMODE_GREY16:
            return TWPT_GRAY;
        case QZSCANMODE_COLOR:
        case QZSCANMODE_COLOR48:
            return TWPT_RGB;
        default:
            return TWPT_BW;
    }
}

// A colour-dropout value in the option text wins over the record: 1, 2 and 3 give red, green and
// blue. Without it, the record's value chooses, and any value not listed gives no filter.
TW_UINT16 filterOf(std::int32_t colorDropOut, const CScanOptions& options) {
    if (options.colorDropout) {
        switch (*options.colorDropout) {
            case 1:
                return TWFT_RED;
            case 2:
                return TWFT_GREEN;
            case 3:
                return TWFT_BLUE;
            default:
                return TWFT_NONE;
        }
    }
    switch (colorDropOut) {
        case 0x0000FF:
            return TWFT_RED;
        case 0x00FF00:
            return TWFT_GREEN;
        case 0xFF0000:
            return TWFT_BLUE;
        default:
            return TWFT_NONE;
    }
}

// The option number of "BDR=" as the source's bit-depth reduction.
TW_UINT16 bitDepthReductionOf(std::int32_t option) {
    // Options 3 and 4 both give halftone. ChosenReduction tells them apart by the pattern name it
    // sends.
    constexpr TW_UINT16 kMap[] = {TWBR_THRESHOLD, TWBR_DIFFUSION, TWBR_DYNAMICTHRESHOLD, TWBR_HALFTONE,
                                  TWBR_HALFTONE};
    return kMap[option];
}

// The new brightness or contrast from the source's current value and the record's 0..100 setting.
std::int64_t adjusted(std::int64_t current, std::int32_t setting) {
    // A setting of 0..100 becomes d in -1000..1000. A non-zero current value moves that fraction
    // of the way toward ±1000. For current 200: setting 75 (d 500) gives 200 + 800*500/1000 = 600,
    // and setting 25 (d -500) gives 200 - 1200*500/1000 = -400. Setting 50 keeps the current
    // value.
    const std::int64_t d = (static_cast<std::int64_t>(setting) - 50) * 20;
    if (current == 0) return d;
    if (d > 0) return current + (1000 - current) * d / 1000;
    if (d < 0) return current + (current + 1000) * d / 1000;
    return current;
}

// `pixels` / `resolution` inches as a 16.16 number, in 64 bits.
CTWAINNumber inches(std::int64_t pixels, std::int32_t resolution) {
    // 3300 pixels at 300 dpi gives 11 inches, or 720896 in 16.16. Config runs only after
    // validGeometry, so the resolution is above zero.
    return CTWAINNumber(pixels * 65536 / resolution, true);
}

double asDouble(const CTWAINNumber& number) {
    // A fixed number is a count of 65536ths; anything else is taken as a whole number.
    return number.IsFixed() ? static_cast<double>(number.Value()) / 65536.0
                            : static_cast<double>(number.Value());
}

// When Value is not an address (0, 1, the guard values), this is an empty view, so the options
// parse as empty text.
std::string_view optionText(std::int32_t value) {
    const auto* text = static_cast<const char*>(QZ4RecordAddress(value));
    return text ? std::string_view(text) : std::string_view();
}

// Config refuses the record unless both resolutions are positive and each extent is at least its
// position, so widths and heights below are never negative.
bool validGeometry(const _QZSCANINFO& info) {
    return info.Xresolution > 0 && info.Yresolution > 0 && info.Window.xExtent >= info.Window.xPos &&
           info.Window.yExtent >= info.Window.yPos;
}

// The session's SET and GET calls for one configuration run, with the two error rules.
class Steps final {
  public:
    Steps(CTWAINwrap& wrap, CTWAINSession& session) : wrap_(wrap), session_(session) {}

    // Every value goes to the source as a one-value container, with the same false flag that Open
    // uses.
    TW_UINT32 set(TW_UINT16 cap, TW_UINT16 type, std::int64_t value) {
        return session_.SetCap(cap, type, TWON_ONEVALUE, false, CTWAINNumber(value));
    }
    TW_UINT32 setNumber(TW_UINT16 cap, TW_UINT16 type, const CTWAINNumber& value) {
        return session_.SetCap(cap, type, TWON_ONEVALUE, false, value);
    }
    // Any result that does not map to OK aborts the step with that status.
    _QZSTATUS mapped(TW_UINT32 r) { return wrap_.MapTwainResult(r); }
    static _QZSTATUS bummer(TW_UINT32 r) {
        // Only the bummer result aborts; every other result, failures included, passes as OK.
        return r == kTwainResultBummer ? QZHARDWARE_STATUS_FAIL : QZHARDWARE_STATUS_OK;
    }
    // The current value when it reads with `type`.
    TW_UINT32 current(TW_UINT16 cap, TW_UINT16 type, bool& has, CTWAINNumber& value) {
        TW_UINT16 got = 0;
        const TW_UINT32 r = session_.GetCapCurrent(cap, &value, &got);
        // has is true only when the get succeeds and returns the expected type. The raw result
        // still goes back, so callers can let only the bummer result abort.
        has = r == 0 && got == type;
        return r;
    }

  private:
    CTWAINwrap& wrap_;
    CTWAINSession& session_;
};

// The first status of `steps` that is not OK, calling none after it; OK when every step passes.
template <typename... Step>
_QZSTATUS firstFailure(Step&&... steps) {
    _QZSTATUS status = QZHARDWARE_STATUS_OK;
    // The && fold stops at the first status that is not OK, and that status stays in status. For
    // example, in Transfer a failed CAP_INDICATORS means ICAP_XFERMECH is never sent. With no
    // steps the result is OK.
    static_cast<void>((((status = steps()) == QZHARDWARE_STATUS_OK) && ...));
    return status;
}

// One run of Config over one record: the values every step shares and the steps in their order.
class ConfigRun final {
  public:
    // The option text is parsed once from the address in Value. The pixel type, filter and tone
    // (XIR) flag are derived once, and dynamic_ starts true only when "BDR=" names option 2.
    ConfigRun(CTWAINwrap& wrap, CTWAINSession& session, _QZSCANINFO& info)
        : wrap_(wrap),
          session_(session),
          steps_(wrap, session),
          info_(info),
          options_(CScanOptions::Parse(optionText(info.Value))),
          pixelType_(pixelTypeOf(info.DataType)),
          filter_(filterOf(info.ColorDropOut, options_)),
          xir_((info.SupportedDataTypes & QZSCANMODE_USE_XIR_GAMMA) != 0),
          dynamic_(options_.bitDepthReduction == 2) {}

    _QZSTATUS Run() {
        // Bitonal runs before PixelType, so the black-and-white settings are made while the source
        // is in black and white before the real pixel type is set. FeederEnabled runs inside
        // PaperSource and once more at the end.
        return firstFailure(
            [&] { return Transfer(); }, [&] { return PaperSource(); }, [&] { return Bitonal(); },
            [&] { return PixelType(); }, [&] { return Compression(); }, [&] { return Resolution(); },
            [&] { return XirMode(); }, [&] { return LongDocument(); }, [&] { return Layout(); },
            [&] { return DoubleFeed(); }, [&] { return Endorser(); }, [&] { return AutomaticFeatures(); },
            [&] { return Rotation(); }, [&] { return BrightnessContrast(); }, [&] { return ToneResponses(); },
            [&] { return FeederEnabled(); });
    }

  private:
    _QZSTATUS Transfer() {
        return firstFailure(
            [&] { return steps_.mapped(steps_.set(CAP_INDICATORS, TWTY_BOOL, 0)); },
            [&] { return steps_.mapped(steps_.set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY)); });
    }

    // Whether the source picks the medium itself, the feeder, the transfer count and duplex.
    _QZSTATUS PaperSource() {
        return firstFailure([&] { return AutomaticSenseMedium(); }, [&] { return FeederEnabled(); },
                            [&] { return steps_.mapped(steps_.set(CAP_XFERCOUNT, TWTY_INT16, -1)); },
                            [&] { return Duplex(); });
    }

    _QZSTATUS AutomaticSenseMedium() {
        // Flatbed-only hardware turns sensing off. Otherwise sensing is on when the source lists
        // fewer than two feeder-enabled values; for example, a list of just {TRUE} turns it on.
        if (info_.Flatbed != 0 && info_.ADF == 0)
            return steps_.bummer(steps_.set(CAP_AUTOMATICSENSEMEDIUM, TWTY_BOOL, 0));
        std::vector<CTWAINNumber> accepted;
        return firstFailure(
            [&] { return steps_.bummer(session_.GetFeederEnabledValues(&accepted)); },
            [&] {
                return steps_.bummer(steps_.set(CAP_AUTOMATICSENSEMEDIUM, TWTY_BOOL, accepted.size() < 2));
            });
    }

    _QZSTATUS FeederEnabled() {
        // Only ADF hardware enables the feeder; sheetfed hardware sets it false.
        return steps_.bummer(steps_.set(CAP_FEEDERENABLED, TWTY_BOOL, info_.ScanHardware == QZSCANHRDW_ADF));
    }

    _QZSTATUS Duplex() {
        // Non-feeder hardware clears the record's duplex. Feeder hardware sets the source only
        // when the ADF or Sheetfed field is above 1, and otherwise leaves both as they are.
        if (!isFeeder(info_.ScanHardware)) {
            info_.Duplex = 0;
            return QZHARDWARE_STATUS_OK;
        }
        if (info_.ADF > 1 || info_.Sheetfed > 1)
            return steps_.mapped(steps_.set(CAP_DUPLEXENABLED, TWTY_BOOL, info_.Duplex != 0));
        return QZHARDWARE_STATUS_OK;
    }

    // The black-and-white settings, made first in black and white so the source accepts them.
    _QZSTATUS Bitonal() {
        // This is skipped in tone mode, and for grey or colour without auto colour detect.
        // dynamic_ is cleared then, so BrightnessContrast sets both values.
        if (xir_ || (pixelType_ != TWPT_BW && options_.autoColorDetect == 0)) {
            dynamic_ = false;
            return QZHARDWARE_STATUS_OK;
        }
        return firstFailure(
            [&] { return steps_.mapped(steps_.set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW)); },
            [&] { return BitDepthReduction(); },
            [&] {
                // The noise filter is touched only when option text was present.
                if (!options_.hasText) return QZHARDWARE_STATUS_OK;
                return steps_.bummer(steps_.set(ICAP_NOISEFILTER, TWTY_INT32, options_.despeckle != 0));
            },
            [&] { return steps_.bummer(steps_.set(ICAP_FILTER, TWTY_UINT16, filter_)); },
            [&] {
                if (dynamic_) return QZHARDWARE_STATUS_OK;
                // A static threshold is used only without dynamic thresholding. The 0..100 setting
                // scales to 0..255 with truncation, so 50 gives 127.
                return steps_.bummer(steps_.set(ICAP_THRESHOLD, TWTY_FIX32,
                                                static_cast<std::int64_t>(info_.Threshold) * 255 / 100));
            });
    }

    _QZSTATUS BitDepthReduction() {
        bool reductionKnown = false;
        // Without "BDR=", the source's current reduction decides. If it reads as dynamic,
        // DynamicThreshold runs; if it reads as anything else, nothing more is set. If it cannot
        // be read, dynamic_ stays false and ChosenReduction does nothing.
        if (!options_.bitDepthReduction) {
            CTWAINNumber reduction;
            TW_UINT16 type = 0;
            if (session_.GetCapCurrent(ICAP_BITDEPTHREDUCTION, &reduction, &type) == 0) {
                reductionKnown = true;
                dynamic_ = reduction.ToInt32() == TWBR_DYNAMICTHRESHOLD;
            }
        }
        if (reductionKnown && !dynamic_) return QZHARDWARE_STATUS_OK;
        return firstFailure([&] { return dynamic_ ? DynamicThreshold() : QZHARDWARE_STATUS_OK; },
                            [&] { return ChosenReduction(); });
    }

    // Dynamic thresholding takes the record's brightness and contrast relative to the source's own.
    _QZSTATUS DynamicThreshold() {
        // The source's current brightness and contrast are read after it switches to dynamic
        // thresholding, and each is then moved by the record's setting through adjusted.
        CTWAINNumber b, c;
        TW_UINT16 type = 0;
        return firstFailure(
            [&] {
                return steps_.bummer(steps_.set(ICAP_BITDEPTHREDUCTION, TWTY_UINT16, TWBR_DYNAMICTHRESHOLD));
            },
            [&] { return steps_.mapped(session_.GetCapCurrent(ICAP_BRIGHTNESS, &b, &type)); },
            [&] { return steps_.mapped(session_.GetCapCurrent(ICAP_CONTRAST, &c, &type)); },
            [&] {
                return steps_.bummer(
                    steps_.set(ICAP_BRIGHTNESS, TWTY_FIX32, adjusted(b.ToInt32(), info_.Intensity)));
            },
            [&] {
                return steps_.bummer(
                    steps_.set(ICAP_CONTRAST, TWTY_FIX32, adjusted(c.ToInt32(), info_.Contrast)));
            });
    }

    // The reduction "BDR=" names, with its halftone pattern.
    _QZSTATUS ChosenReduction() {
        // Only an explicit "BDR=" sets a reduction. With option 2 this repeats the dynamic
        // reduction that DynamicThreshold set.
        if (!options_.bitDepthReduction) return QZHARDWARE_STATUS_OK;
        const TW_UINT16 reduction = bitDepthReductionOf(*options_.bitDepthReduction);
        const TW_UINT32 r = steps_.set(ICAP_BITDEPTHREDUCTION, TWTY_UINT16, reduction);
        if (const _QZSTATUS status = steps_.bummer(r)) return status;
        // A pattern is named only when the source accepted a halftone reduction: option 3 sends
        // "Bayer", and option 4 sends "Halftone".
        if (r != 0 || reduction != TWBR_HALFTONE) return QZHARDWARE_STATUS_OK;
        return steps_.bummer(session_.SetCapString(ICAP_HALFTONES, TWTY_STR32,
                                                   *options_.bitDepthReduction == 3 ? "Bayer" : "Halftone"));
    }

    _QZSTATUS PixelType() {
        // Auto colour detect asks for RGB whatever the record's mode.
        return steps_.mapped(
            steps_.set(ICAP_PIXELTYPE, TWTY_UINT16, options_.autoColorDetect ? TWPT_RGB : pixelType_));
    }

    _QZSTATUS Compression() {
        // The low 16 bits equal to 1 mean JPEG compression, and bit 2 asks for JPEG data anyway.
        // The high 16 bits carry the quality, capped at 100. For example, (90 << 16) | 1 gives
        // JPEG at 90, and (150 << 16) | 4 gives no compression, JPEG data, quality 100.
        const bool jpeg = (info_.Compression & 0xFFFF) == 1;
        const bool jpegWanted = jpeg || (info_.Compression & 4) != 0;
        std::int32_t quality = std::min((info_.Compression >> 16) & 0xFFFF, 100);
        // In tone mode a quality of zero becomes 80.
        if (quality == 0 && xir_) quality = 80;
        return firstFailure(
            [&] {
                return steps_.mapped(steps_.set(ICAP_COMPRESSION, TWTY_UINT16, jpeg ? TWCP_JPEG : TWCP_NONE));
            },
            [&] {
                return jpegWanted ? Tolerant(steps_.set(CAP_KDX_JPEGDATA, TWTY_BOOL, 1))
                                  : QZHARDWARE_STATUS_OK;
            },
            [&] {
                return jpegWanted ? Tolerant(steps_.set(ICAP_JPEGQUALITY, TWTY_INT16, quality))
                                  : QZHARDWARE_STATUS_OK;
            });
    }

    // The two tolerated results pass as OK; every other result goes through the full mapping.
    _QZSTATUS Tolerant(TW_UINT32 r) { return tolerated(r) ? QZHARDWARE_STATUS_OK : steps_.mapped(r); }

    // The record's resolution, else the next higher the source accepts, else the next lower.
    _QZSTATUS Resolution() {
        // Only the X resolution is sent. On a bad value, the first listed value above the request
        // is tried, then the last listed value below it. For example, with {200, 300, 600} and
        // 400, the source gets 600, then 300 if 600 fails.
        TW_UINT32 r = steps_.set(ICAP_XRESOLUTION, TWTY_FIX32, info_.Xresolution);
        if (r == kTwainResultBadValue) {
            std::vector<CTWAINNumber> accepted;
            TW_UINT16 type = 0;
            if (const _QZSTATUS status =
                    steps_.mapped(session_.GetCapValues(ICAP_XRESOLUTION, &accepted, &type)))
                return status;
            const auto higher = std::find_if(accepted.begin(), accepted.end(), [&](const CTWAINNumber& v) {
                return v.ToInt32() > info_.Xresolution;
            });
            if (higher != accepted.end()) r = steps_.setNumber(ICAP_XRESOLUTION, TWTY_FIX32, *higher);
            if (higher == accepted.end() || r != 0) {
                const auto lower =
                    std::find_if(accepted.rbegin(), accepted.rend(),
                                 [&](const CTWAINNumber& v) { return v.ToInt32() < info_.Xresolution; });
                if (lower != accepted.rend()) r = steps_.setNumber(ICAP_XRESOLUTION, TWTY_FIX32, *lower);
            }
        }
        // The last result decides, so a rejected request with no usable alternative returns its
        // own mapped status.
        return steps_.mapped(r);
    }

    _QZSTATUS XirMode() {
        if (!xir_) return QZHARDWARE_STATUS_OK;
        return firstFailure([&] { return steps_.bummer(steps_.set(CAP_KDX_XIRGAMMA, TWTY_UINT16, 2)); },
                            [&] { return steps_.bummer(steps_.set(CAP_KDX_XIRMODE, TWTY_BOOL, 1)); });
    }

    // A window longer than the source's bed asks for the long-document mode.
    _QZSTATUS LongDocument() {
        // yExtent is the window's bottom edge, not its height. For example, 4200 at 300 dpi is 14
        // inches, which is longer than an 11-inch bed and switches on the long-document mode.
        const CTWAINNumber length = inches(info_.Window.yExtent, info_.Yresolution);
        CTWAINNumber height;
        TW_UINT16 type = 0;
        if (const _QZSTATUS status =
                steps_.mapped(session_.GetCapCurrent(ICAP_PHYSICALHEIGHT, &height, &type)))
            return status;
        if (length > height) {
            if (const _QZSTATUS status = firstFailure(
                    [&] { return steps_.bummer(steps_.set(CAP_KDX_LONGDOCUMENT, TWTY_BOOL, 1)); },
                    [&] { return steps_.bummer(steps_.set(CAP_KDX_LONGDOCUMENTMODE, TWTY_BOOL, 0)); }))
                return status;
        }
        // This rounds WidthBytes, treated as a byte count, up to a multiple of 4: 1701 becomes
        // 1704. Layout's window change does not recompute it.
        info_.WidthBytes = QZ4PaddedRowBytes(info_.WidthBytes, 8);
        return QZHARDWARE_STATUS_OK;
    }

    // A window smaller than the source's minimum grows to it.
    void MinimumSize() {
        CTWAINNumber minimum;
        TW_UINT16 type = 0;
        if (session_.GetCapCurrent(ICAP_MINIMUMWIDTH, &minimum, &type) == 0) {
            // The source's minimum is in inches, so multiplying by the resolution gives pixels;
            // for example, 2.0 inches at 300 dpi is 600. A narrower window grows to the right, and
            // its width and row bytes follow.
            const auto m = static_cast<std::int64_t>(asDouble(minimum) * info_.Xresolution);
            if (static_cast<std::int64_t>(info_.Window.xExtent) - info_.Window.xPos < m) {
                info_.WidthPixels = static_cast<std::int32_t>(m);
                info_.Window.xExtent = static_cast<std::int32_t>(info_.Window.xPos + m);
                info_.WidthBytes = QZ4PaddedRowBytes(m, info_.PixelBits);
            }
        }
        if (session_.GetCapCurrent(ICAP_MINIMUMHEIGHT, &minimum, &type) == 0) {
            // A shorter window grows downward, and Lines follows.
            const auto m = static_cast<std::int64_t>(asDouble(minimum) * info_.Yresolution);
            if (static_cast<std::int64_t>(info_.Window.yExtent) - info_.Window.yPos < m) {
                info_.Lines = static_cast<std::int32_t>(m);
                info_.Window.yExtent = static_cast<std::int32_t>(info_.Window.yPos + m);
            }
        }
    }

    // The window, grown to the source's minimum, moves to the origin and becomes the source's frame.
    _QZSTATUS Layout() {
        // MinimumSize runs first, so the frame uses the grown window. The record's window is then
        // rewritten in place to start at the origin, and the caller sees it that way.
        MinimumSize();
        info_.Window.yExtent -= info_.Window.yPos;
        info_.Window.xExtent -= info_.Window.xPos;
        info_.Window.xPos = info_.Window.yPos = 0;
        const TW_FRAME frame{{0, 0},
                             {0, 0},
                             inches(info_.Window.xExtent, info_.Xresolution).ToFix32(),
                             inches(info_.Window.yExtent, info_.Yresolution).ToFix32()};
        return firstFailure(
            [&] { return steps_.bummer(session_.SetImageLayout(frame, 1, 1, 1)); },
            [&] { return steps_.bummer(steps_.set(CAP_KDX_MIRROR, TWTY_BOOL, info_.Mirror != 0)); });
    }

    _QZSTATUS DoubleFeed() {
        // Bits 0x300 of AutoBack ask for double-feed detection. Without either bit, the capability
        // gets an array set with 0. With either bit, detection is ultrasonic and the response is 1
        // when ScanDirection is non-zero, else 0; ReadBackDoubleFeed maps these back the other
        // way.
        if (!(info_.AutoBack & 0x300))
            return steps_.bummer(
                session_.SetCap(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, TWON_ARRAY, true, CTWAINNumber(0)));
        return firstFailure(
            [&] { return steps_.bummer(steps_.set(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, TWDF_ULTRASONIC)); },
            [&] {
                return steps_.bummer(
                    steps_.set(CAP_DOUBLEFEEDDETECTIONRESPONSE, TWTY_UINT16, info_.ScanDirection != 0));
            });
    }

    _QZSTATUS Endorser() {
        // Only a non-zero Endorser is sent. Auto feed is set true for non-feeder hardware and
        // false for feeders, and Endorser becomes the end-of-job value that ReadBackPaperSource
        // reads back.
        if (info_.Endorser == 0) return QZHARDWARE_STATUS_OK;
        return firstFailure(
            [&] { return steps_.bummer(steps_.set(CAP_AUTOFEED, TWTY_BOOL, !isFeeder(info_.ScanHardware))); },
            [&] { return steps_.bummer(steps_.set(CAP_KDX_ENDOFJOB, TWTY_UINT16, info_.Endorser)); });
    }

    // The image processing the option text switches on or off.
    _QZSTATUS AutomaticFeatures() {
        return firstFailure(
            [&] {
                return steps_.bummer(
                    steps_.set(ICAP_AUTOMATICBORDERDETECTION, TWTY_BOOL, options_.autoCrop != 0));
            },
            [&] {
                return steps_.bummer(
                    steps_.set(ICAP_AUTOMATICLENGTHDETECTION, TWTY_BOOL, xir_ || options_.autoCrop != 0));
            },
            [&] {
                return steps_.bummer(steps_.set(ICAP_AUTOMATICDESKEW, TWTY_BOOL, options_.autoDeskew != 0));
            },
            [&] {
                return steps_.bummer(
                    steps_.set(ICAP_AUTOMATICCOLORENABLED, TWTY_BOOL, options_.autoColorDetect != 0));
            },
            [&] {
                return steps_.bummer(steps_.set(ICAP_AUTODISCARDBLANKPAGES, TWTY_INT32,
                                                options_.blankPageRemoval ? TWBP_AUTO : TWBP_DISABLE));
            },
            [&] {
                return steps_.bummer(steps_.set(CAP_KDX_EDGECLEANUP, TWTY_INT32, options_.edgeCleanup != 0));
            },
            [&] { return steps_.bummer(steps_.set(ICAP_FILTER, TWTY_UINT16, filter_)); });
    }

    _QZSTATUS Rotation() {
        // Option 4 asks for automatic rotation and returns, so no fixed rotation or back-side flip
        // is set. Options 1..3 rotate by 90, 180 or 270 degrees; any other value gives 0.
        if (options_.rotateImage == 4) return steps_.bummer(steps_.set(ICAP_AUTOMATICROTATE, TWTY_BOOL, 1));
        const std::int64_t degrees =
            options_.rotateImage >= 1 && options_.rotateImage <= 3 ? options_.rotateImage * 90 : 0;
        return firstFailure([&] { return steps_.bummer(steps_.set(ICAP_ROTATION, TWTY_FIX32, degrees)); },
                            [&] {
                                if (!options_.flipBackSide) return QZHARDWARE_STATUS_OK;
                                return steps_.bummer(
                                    steps_.set(CAP_KDX_FLIPBACKSIDE, TWTY_BOOL, *options_.flipBackSide != 0));
                            });
    }

    // Dynamic thresholding in black and white has set both already; the tone mode scans at the middle.
    _QZSTATUS BrightnessContrast() {
        // With dynamic thresholding in black and white and no auto colour detect, DynamicThreshold
        // has set both already, so nothing is sent.
        if (dynamic_ && pixelType_ == TWPT_BW && options_.autoColorDetect == 0) return QZHARDWARE_STATUS_OK;
        const std::int32_t brightness = xir_ ? 50 : info_.Intensity;
        const std::int32_t contrast = xir_ ? 50 : info_.Contrast;
        return firstFailure(
            [&] { return steps_.bummer(steps_.set(ICAP_BRIGHTNESS, TWTY_FIX32, (brightness - 50) * 20)); },
            [&] { return steps_.bummer(steps_.set(ICAP_CONTRAST, TWTY_FIX32, (contrast - 50) * 20)); });
    }

    // In the tone mode the record's brightness and contrast reach the source as response curves.
    _QZSTATUS ToneResponses() {
        // Only the tone mode sends curves. Overscan comes from bit 11 of AutoBack.
        if (!xir_) return QZHARDWARE_STATUS_OK;
        if (const _QZSTATUS status =
                steps_.bummer(steps_.set(ICAP_OVERSCAN, TWTY_UINT16, (info_.AutoBack >> 11) & 1)))
            return status;
        TW_ELEMENT8 elements[kTwainResponseEntries];
        if (pixelType_ == TWPT_GRAY) {
            std::uint8_t t[kToneTableEntries] = {};
            // Grey uses one table (channel 0) from the record's intensity and contrast, tuned
            // again with the same two values, and copied into all three channel fields of each
            // element.
            wrap_.BuildToneTable(0, &info_, t, kToneTableEntries);
            TuneGammaCurve(t, info_.Intensity, info_.Contrast);
            for (std::size_t i = 0; i < kTwainResponseEntries; ++i)
                elements[i] = {static_cast<TW_UINT8>(i), t[i], t[i], t[i]};
            return steps_.bummer(session_.SetGrayResponse(elements));
        }
        if (pixelType_ == TWPT_RGB) {
            // Colour builds channels 1..3 one by one. Each element then takes its index and the
            // three channels' entries. Any other pixel type sends no curve.
            std::uint8_t t[3][kToneTableEntries] = {};
            for (int channel = 0; channel < 3; ++channel) {
                wrap_.BuildToneTable(channel + 1, &info_, t[channel], kToneTableEntries);
                TuneGammaCurve(t[channel], info_.Intensity, info_.Contrast);
            }
            for (std::size_t i = 0; i < kTwainResponseEntries; ++i)
                elements[i] = {static_cast<TW_UINT8>(i), t[0][i], t[1][i], t[2][i]};
            return steps_.bummer(session_.SetRGBResponse(elements));
        }
        return QZHARDWARE_STATUS_OK;
    }

    CTWAINwrap& wrap_;
    CTWAINSession& session_;
    Steps steps_;
    _QZSCANINFO& info_;
    const CScanOptions options_;
    const TW_UINT16 pixelType_;
    const TW_UINT16 filter_;
    const bool xir_;
    // Dynamic thresholding in force; the black-and-white step learns it from the source.
    bool dynamic_;
};

}  // namespace

_QZSTATUS CTWAINwrap::Config(_QZSCANINFO* pinfo) {
    // Without a session, a record or valid geometry, nothing is sent. Otherwise the first step
    // that fails decides the result.
    if (!m_pSession || !pinfo || !validGeometry(*pinfo)) return QZHARDWARE_STATUS_FAIL;
    return ConfigRun(*this, *m_pSession, *pinfo).Run();
}

_QZSTATUS CTWAINwrap::ConfigDSData(_QZSCANINFO* pinfo) {
    if (!m_pSession || !pinfo) return QZHARDWARE_STATUS_FAIL;
    CTWAINSession& session = *m_pSession;
    Steps steps(*this, session);
    _QZSCANINFO& info = *pinfo;
    // v keeps the value from before Value is cleared below, so the second guard is still seen at
    // the duplex step.
    const auto v = static_cast<std::uint32_t>(info.Value);
    // Endorser is cleared first. Only ReadBackPaperSource sets it again, when auto feed reads as
    // off.
    info.Endorser = 0;
    if (v == kQZDSDataGuardFirst || v == kQZDSDataGuardSecond) {
        // With either guard value, Negative holds the data length and Mirror holds the address as
        // a 32-bit value. Value is cleared so that text reading never treats the guard as an
        // address, and the data is sent only when both the length and the handle are non-zero.
        const auto length = static_cast<TW_UINT32>(info.Negative);
        const TW_HANDLE handle = plat::addressFromValue32(info.Mirror);
        info.Value = 0;
        if (length != 0 && handle)
            if (const _QZSTATUS status = steps.mapped(session.SetCustomData(length, handle))) return status;
    }
    // Indicators, memory transfer and the transfer count are set as in Config, and any mapped
    // failure aborts.
    if (const _QZSTATUS status = steps.mapped(steps.set(CAP_INDICATORS, TWTY_BOOL, 0))) return status;
    if (const _QZSTATUS status = steps.mapped(steps.set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY)))
        return status;
    if (const _QZSTATUS status = steps.mapped(steps.set(CAP_XFERCOUNT, TWTY_INT16, -1))) return status;
    if (const _QZSTATUS status = ReadBackPaperSource(pinfo)) return status;
    if (v == kQZDSDataGuardSecond && isFeeder(info.ScanHardware)) {
        bool has = false;
        CTWAINNumber duplex;
        if (const _QZSTATUS status = steps.bummer(steps.current(CAP_DUPLEXENABLED, TWTY_BOOL, has, duplex)))
            return status;
        // The source's duplex is changed only when it reads as boolean and differs from the
        // record; the result of the change is ignored. ReadBackDuplex then copies the source's
        // answer into the record.
        if (has && (duplex.Value() != 0) != (info.Duplex != 0))
            steps.set(CAP_DUPLEXENABLED, TWTY_BOOL, info.Duplex != 0);
    }
    if (const _QZSTATUS status = ReadBackDuplex(pinfo)) return status;
    if (const _QZSTATUS status = ReadBackDoubleFeed(pinfo)) return status;
    if (const _QZSTATUS status = ReadBackCompression(pinfo)) return status;
    if (const _QZSTATUS status = ReadBackLayout(pinfo)) return status;
    return ReadBackSourceFlag(pinfo);
}

_QZSTATUS CTWAINwrap::ReadBackPaperSource(_QZSCANINFO* pinfo) {
    CTWAINSession& session = *m_pSession;
    Steps steps(*this, session);
    _QZSCANINFO& info = *pinfo;
    // Hardware with neither an ADF nor a sheetfed field has no feeder to look at.
    if (info.ADF == 0 && info.Sheetfed == 0) return QZHARDWARE_STATUS_OK;
    bool has = false;
    CTWAINNumber value;
    bool autoSense = false;
    if (info.Flatbed != 0) {
        if (const _QZSTATUS status =
                steps.bummer(steps.current(CAP_AUTOMATICSENSEMEDIUM, TWTY_BOOL, has, value)))
            return status;
        autoSense = has && value.Value() != 0;
    }
    // With a flatbed and automatic sensing on, the feeder is forced on. Otherwise a feeder that is
    // off, or cannot be read, ends the read-back with OK.
    if (autoSense) {
        if (const _QZSTATUS status = steps.bummer(steps.set(CAP_FEEDERENABLED, TWTY_BOOL, 1))) return status;
    } else {
        if (const _QZSTATUS status = steps.bummer(steps.current(CAP_FEEDERENABLED, TWTY_BOOL, has, value)))
            return status;
        if (!has || value.Value() == 0) return QZHARDWARE_STATUS_OK;
    }

    std::string mode;
    TW_UINT16 modeType = 0;
    TW_UINT32 r = session.GetCapString(CAP_KDX_MODENAME, &mode, &modeType);
    if (const _QZSTATUS status = steps.bummer(r)) return status;
    // When the current mode name mentions "Flatbed", the other modes are tried one by one.
    if (r == 0 && mode.find("Flatbed") != std::string::npos) {
        std::vector<std::string> names;
        TW_UINT32 index = 0;
        if (const _QZSTATUS status = steps.bummer(session.GetCapStrings(CAP_KDX_MODENAME, &names, &index)))
            return status;
        for (const std::string& name : names) {
            // Flatbed modes are skipped. The loop stops at the first mode whose camera reads as
            // enabled; if none does, the last mode set stays.
            if (name.find("Flatbed") != std::string::npos) continue;
            if (const _QZSTATUS status = steps.bummer(session.SetCapString(CAP_KDX_MODENAME, modeType, name)))
                return status;
            if (const _QZSTATUS status =
                    steps.bummer(steps.current(CAP_CAMERAENABLED, TWTY_BOOL, has, value)))
                return status;
            if (has && value.Value() != 0) break;
        }
    }

    if (const _QZSTATUS status = steps.bummer(steps.current(CAP_FEEDERLOADED, TWTY_BOOL, has, value)))
        return status;
    // When the feeder-loaded state cannot be read, the hardware choice is left as it is.
    if (!has) return QZHARDWARE_STATUS_OK;
    if (value.Value() != 0) {
        // A loaded feeder makes the hardware sheetfed if the record has a sheetfed field, else
        // ADF.
        info.ScanHardware = info.Sheetfed != 0 ? QZSCANHRDW_SHEETFED : QZSCANHRDW_ADF;
        return QZHARDWARE_STATUS_OK;
    }
    if (const _QZSTATUS status = steps.bummer(steps.current(CAP_AUTOFEED, TWTY_BOOL, has, value)))
        return status;
    const bool autoFeedOff = has && value.Value() == 0;
    // An empty feeder with auto feed off counts as the endorser case, and the source's end-of-job
    // value goes into Endorser.
    if (autoFeedOff) {
        if (const _QZSTATUS status = steps.bummer(steps.current(CAP_KDX_ENDOFJOB, TWTY_UINT16, has, value)))
            return status;
        if (has) info.Endorser = value.ToInt32();
    }
    // With a flatbed and automatic sensing, an empty feeder switches the hardware to flatbed
    // unless auto feed is off; either way the result is OK.
    if (info.Flatbed != 0 && autoSense) {
        if (!autoFeedOff) info.ScanHardware = QZSCANHRDW_FLATBED;
        return QZHARDWARE_STATUS_OK;
    }
    // An empty feeder without the flatbed fallback reports ADF_EMPTY, and ConfigDSData returns it,
    // unless auto feed is off.
    return autoFeedOff ? QZHARDWARE_STATUS_OK : QZHARDWARE_STATUS_ADF_EMPTY;
}

_QZSTATUS CTWAINwrap::ReadBackDuplex(_QZSCANINFO* pinfo) {
    _QZSCANINFO& info = *pinfo;
    // This uses the same gate as Config's duplex step: non-feeders clear Duplex, and the source is
    // read only when the ADF or Sheetfed field is above 1.
    if (!isFeeder(info.ScanHardware)) {
        info.Duplex = 0;
        return QZHARDWARE_STATUS_OK;
    }
    if (info.ADF <= 1 && info.Sheetfed <= 1) return QZHARDWARE_STATUS_OK;
    Steps steps(*this, *m_pSession);
    bool has = false;
    CTWAINNumber value;
    if (const _QZSTATUS status = steps.bummer(steps.current(CAP_DUPLEXENABLED, TWTY_BOOL, has, value)))
        return status;
    if (has) info.Duplex = value.Value() != 0;
    return QZHARDWARE_STATUS_OK;
}

_QZSTATUS CTWAINwrap::ReadBackDoubleFeed(_QZSCANINFO* pinfo) {
    _QZSCANINFO& info = *pinfo;
    // The double-feed bits and ScanDirection are cleared first, so only what an ADF reports
    // survives. Ultrasonic detection sets 0x100, and a stop-and-wait response sets ScanDirection
    // to 1.
    info.AutoBack &= ~0x300;
    info.ScanDirection = 0;
    if (info.ScanHardware != QZSCANHRDW_ADF) return QZHARDWARE_STATUS_OK;
    Steps steps(*this, *m_pSession);
    bool has = false;
    CTWAINNumber value;
    if (const _QZSTATUS status =
            steps.bummer(steps.current(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, has, value)))
        return status;
    if (has && value.Value() == TWDF_ULTRASONIC) info.AutoBack |= 0x100;
    if (const _QZSTATUS status =
            steps.bummer(steps.current(CAP_DOUBLEFEEDDETECTIONRESPONSE, TWTY_UINT16, has, value)))
        return status;
    if (has && value.Value() == TWDP_STOPANDWAIT) info.ScanDirection = 1;
    return QZHARDWARE_STATUS_OK;
}

_QZSTATUS CTWAINwrap::ReadBackCompression(_QZSCANINFO* pinfo) {
    CTWAINSession& session = *m_pSession;
    Steps steps(*this, session);
    _QZSCANINFO& info = *pinfo;
    const bool jpeg = (info.Compression & 0xFFFF) == 1;
    const bool jpegWanted = jpeg || (info.Compression & 4) != 0;
    std::string before;
    TW_UINT16 type = 0;
    TW_UINT32 r = session.GetCapString(CAP_KDX_MODENAME, &before, &type);
    if (const _QZSTATUS status = steps.bummer(r)) return status;
    // If the mode name cannot be read as TWTY_STR255, the JPEG bit is cleared and nothing else is
    // tried.
    if (r != 0 || type != TWTY_STR255) {
        info.Compression &= ~1;
        return QZHARDWARE_STATUS_OK;
    }
    std::vector<std::string> names;
    TW_UINT32 index = 0;
    if (const _QZSTATUS status = steps.bummer(session.GetCapStrings(CAP_KDX_MODENAME, &names, &index)))
        return status;
    _QZSTATUS status = QZHARDWARE_STATUS_OK;
    bool handled = false;
    // Each mode whose name lacks "Mono" is selected in turn and given the compression, plus JPEG
    // data when wanted. The first failure stops the loop, and its status is returned.
    for (const std::string& name : names) {
        if (name.find("Mono") != std::string::npos) continue;
        handled = true;
        status = steps.mapped(session.SetCapString(CAP_KDX_MODENAME, type, name));
        if (!status)
            status = steps.mapped(steps.set(ICAP_COMPRESSION, TWTY_UINT16, jpeg ? TWCP_JPEG : TWCP_NONE));
        if (!status && jpegWanted) {
            r = steps.set(CAP_KDX_JPEGDATA, TWTY_BOOL, 1);
            if (!tolerated(r)) status = steps.mapped(r);
        }
        if (status) break;
    }
    // The mode from before is restored after the loop, even after a failure; the restore's own
    // result is ignored.
    session.SetCapString(CAP_KDX_MODENAME, type, before);
    // With no non-"Mono" mode, the record loses JPEG compression.
    if (!handled) info.Compression &= ~1;
    return status;
}

_QZSTATUS CTWAINwrap::ReadBackLayout(_QZSCANINFO* pinfo) {
    CTWAINSession& session = *m_pSession;
    Steps steps(*this, session);
    _QZSCANINFO& info = *pinfo;
    bool has = false;
    CTWAINNumber value;
    if (const _QZSTATUS status = steps.bummer(steps.current(ICAP_XRESOLUTION, TWTY_FIX32, has, value)))
        return status;
    // Both resolutions take the source's X resolution. Zero or negative values then fail, because
    // the frame conversion below multiplies by them.
    if (has) info.Xresolution = info.Yresolution = value.ToInt32();
    if (info.Xresolution <= 0 || info.Yresolution <= 0) return QZHARDWARE_STATUS_FAIL;
    TW_IMAGELAYOUT layout{};
    if (const _QZSTATUS status = steps.mapped(session.GetImageLayout(&layout))) return status;
    auto pixels = [&](const TW_FIX32& edge) {
        // A 16.16 inch edge times the X resolution, divided by 65536, gives pixels, and the
        // vertical edges use it too. For example, 8.5 inches (557056) at 300 dpi gives 2550.
        return static_cast<std::int32_t>(CTWAINNumber::FromFix32(edge).Value() * info.Xresolution / 65536);
    };
    const std::int32_t left = pixels(layout.Frame.Left), top = pixels(layout.Frame.Top);
    const std::int32_t right = pixels(layout.Frame.Right), bottom = pixels(layout.Frame.Bottom);
    if (right < left || bottom < top) return QZHARDWARE_STATUS_FAIL;
    // The window keeps the frame's absolute edges. Lines and WidthPixels are its height and width.
    info.Window = {left, top, right, bottom};
    info.Lines = bottom - top;
    info.WidthPixels = right - left;
    if (const _QZSTATUS status = steps.bummer(steps.current(ICAP_PIXELTYPE, TWTY_UINT16, has, value)))
        return status;
    // Gray gives 8 bits, RGB gives 24, and any other readable type gives 1. The row bytes are
    // padded from these.
    if (has) info.PixelBits = value.Value() == TWPT_GRAY ? 8 : value.Value() == TWPT_RGB ? 24 : 1;
    info.WidthBytes = QZ4PaddedRowBytes(info.WidthPixels, info.PixelBits);
    return QZHARDWARE_STATUS_OK;
}

_QZSTATUS CTWAINwrap::ReadBackSourceFlag(_QZSCANINFO* pinfo) {
    Steps steps(*this, *m_pSession);
    bool has = false;
    CTWAINNumber value;
    if (const _QZSTATUS status = steps.bummer(steps.current(CAP_KDX_SOURCEFLAG, TWTY_UINT16, has, value)))
        return status;
    // Source flag values 1 and 3 set bit 0x4000 of AutoBack. Nothing here clears that bit.
    if (has && (value.Value() == 1 || value.Value() == 3)) pinfo->AutoBack |= 0x4000;
    return QZHARDWARE_STATUS_OK;
}

// The channel is not used, so every channel gets the same table from the record's intensity and
// contrast.
bool CTWAINwrap::BuildToneTable(int /*channel*/, const _QZSCANINFO* pinfo, void* table, std::size_t size) {
    if (!pinfo) return false;
    return ComputeToneTable(pinfo->Intensity, pinfo->Contrast, table, size);
}
