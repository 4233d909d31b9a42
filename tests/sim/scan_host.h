#pragma once
#include <cstdint>
#include <optional>
#include <vector>
#include "sim/device_records.h"
#include "sim/kdx_command_set.h"

// The host's side of the simulated KDX's command layer, written from the command table: each call sends
// one 12-byte block (and its data), as the transport would, and fetches the sense data after a check
// condition.
namespace kdx::testing {

using Bytes = std::vector<std::uint8_t>;

struct WindowValues {
    std::uint16_t resolution = 100;
    std::uint32_t bytesPerLine = 300;
    std::uint32_t lines = 200;
    std::uint32_t mode = 16;       // 1 line art, 16 gray, 128 colour
    std::uint16_t source = 1;      // 1 front, 4 duplex, 5 back only
    std::uint8_t compression = 0;  // 3 JPEG
    std::uint8_t subsampling = 0;
};

// The 96-byte window block of the 12-byte family.
inline Bytes windowBlock(const WindowValues& w) {
    Bytes b(96, 0);
    b[2] = 2;
    sim::put16(b, 3, 96);
    sim::put16(b, 5, 1200);
    sim::put16(b, 23, w.resolution);
    sim::put16(b, 25, w.resolution);
    const std::uint32_t pixels = w.mode == 128  ? w.bytesPerLine / 3
                                 : w.mode == 16 ? w.bytesPerLine
                                                : w.bytesPerLine * 8;
    sim::put32(b, 27, pixels);
    sim::put32(b, 31, w.lines);
    sim::put32(b, 35, w.bytesPerLine);
    sim::put32(b, 39, w.mode);
    sim::put16(b, 43, w.source);
    b[45] = w.compression;
    b[46] = w.subsampling;
    b[47] = 128;
    return b;
}

struct Answer {
    Bytes data;
    std::uint8_t status = 0;
    std::optional<Bytes> sense;  // the 44-byte reply fetched after a check condition
    // Fields of the sense reply.
    std::uint8_t key() const { return sense ? (*sense)[5] : 0; }
    std::uint8_t asc() const { return sense ? (*sense)[7] : 0; }
    std::uint8_t ascq() const { return sense ? (*sense)[8] : 0; }
    std::uint32_t information() const { return sense ? sim::get32(*sense, 9) : 0; }
    std::uint32_t value1() const { return sense ? sim::get32(*sense, 19) : 0; }
    std::uint32_t value2() const { return sense ? sim::get32(*sense, 23) : 0; }
};

class ScanHost {
  public:
    explicit ScanHost(sim::KdxCommandSet& device) : device_(device) {}

    Answer command(Bytes block, const Bytes& dataOut = {}) {
        block.resize(12, 0);
        sim::CommandReply reply = device_.command(block);
        Answer a{std::move(reply.dataIn), reply.status[2], std::nullopt};
        if (reply.dataOutLength) a.status = device_.dataReceived(dataOut, reply.status)[2];
        if (a.status == sim::kStatusCheckCondition) a.sense = device_.command(senseBlock(0)).dataIn;
        return a;
    }
    static Bytes senseBlock(std::uint8_t control) { return {0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, control}; }
    static Bytes typed(std::uint8_t op, std::uint16_t type, std::uint32_t length) {
        Bytes b(12, 0);
        b[0] = op;
        sim::put16(b, 3, type);
        sim::put32(b, 7, length);
        return b;
    }

    Answer setWindow(const WindowValues& w) {
        return command({0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 96}, windowBlock(w));
    }
    Answer send(std::uint16_t type, const Bytes& data) {
        return command(typed(0xAA, type, static_cast<std::uint32_t>(data.size())), data);
    }
    Answer read(std::uint16_t type, std::uint32_t length) { return command(typed(0xA8, type, length)); }
    Answer reserve(std::uint8_t control) { return command({0xE6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, control}); }
    Answer release(std::uint8_t control) { return command({0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, control}); }
    std::uint8_t mediaStatus() { return command({0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}).data.at(4); }
    Bytes currentCondition() { return device_.command(senseBlock(1)).dataIn; }

    // The image-processing block: blank-page threshold (window byte 81) and auto-crop (byte 87).
    Answer sendImageProcessing(std::uint8_t blankThreshold, std::uint8_t crop) {
        Bytes ip(36, 0);
        ip[2] = 2;
        ip[3] = 36;
        ip[10] = blankThreshold;
        ip[16] = crop;
        return send(0x98, ip);
    }

  private:
    sim::KdxCommandSet& device_;
};

}  // namespace kdx::testing
