/*
 * Converts between UsbPortChain values and their text forms: "<bus>-<port>.<port>..." and
 * "usb<bus>" for a root hub. Parsing accepts exactly one spelling per value, so text and value
 * round-trip.
 */
#include "platform/usb/usb_port_chain.h"

#include <charconv>

namespace plat {
namespace {

// 1 to 255 in decimal, without leading zeros.
std::optional<std::uint8_t> number(std::string_view text) {
    unsigned value = 0;
    // The leading-zero check also rejects "0", so only 1 to 255 pass; "007" and "256" both fail.
    if (text.empty() || text.size() > 3 || text[0] == '0') return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<UsbPortChain> parseUsbPortChain(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto bus = number(text.substr(0, dash));
    if (!bus) return std::nullopt;
    // Example: "1-2.3" gives bus 1, then ports 2 and 3 split at each dot.
    UsbPortChain chain{*bus, {}};
    std::string_view rest = text.substr(dash + 1);
    while (true) {
        const std::size_t dot = rest.find('.');
        const auto port = number(rest.substr(0, dot));
        // An empty segment such as in "1-2." or "1-.2" fails here, as does a seventh port.
        if (!port || chain.ports.size() == kMaxUsbPortChain) return std::nullopt;
        chain.ports.push_back(*port);
        if (dot == std::string_view::npos) return chain;
        rest = rest.substr(dot + 1);
    }
}

std::string usbPortChainText(const UsbPortChain& chain) {
    std::string text = std::to_string(chain.bus) + "-";
    for (std::size_t i = 0; i < chain.ports.size(); ++i)
        text += (i ? "." : "") + std::to_string(chain.ports[i]);
    return text;
}

std::string usbNodeName(const UsbPortChain& where) {
    return where.ports.empty() ? "usb" + std::to_string(where.bus) : usbPortChainText(where);
}

std::optional<UsbPortChain> parseUsbNodeName(std::string_view name) {
    if (!name.starts_with("usb")) return parseUsbPortChain(name);
    // "usb01" or "usb" with no number is rejected, matching usbNodeName's spelling.
    const auto bus = number(name.substr(3));
    if (!bus) return std::nullopt;
    return UsbPortChain{*bus, {}};
}

}  // namespace plat
