#pragma once

// The installer codes of the three packages whose versions the LCD's software page shows, in the packed
// form the installer's registry keys use: the driver suite, the image-processing product and the
// scan-and-send hardware module. The installer writes the driver suite's keys; the other two packages
// install themselves.
inline constexpr char16_t kDriverUpgradeCode[] = u"8E3B1F6A2C0D4A57B9E61D3C5F7A9042";
inline constexpr char16_t kPellixUpgradeCode[] = u"4C7D2E9A1B3F4E68A0D52C7B9E1F3A65";
inline constexpr char16_t kQZ4UpgradeCode[] = u"9A2E6C4B7D1F4B39C8E03A5D7B2F6C81";

// The driver suite's product code, packed (the value name under its upgrade code) and braced (its
// uninstall key).
inline constexpr char16_t kDriverPackedProductCode[] = u"3F9C2B7D6E1A4C85B2D70E4F6A9C1B53";
inline constexpr char16_t kDriverProductCode[] = u"{D7B2C9F3-A1E6-58C4-2B7D-E0F4A6C9B135}";
