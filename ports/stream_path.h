// Stream paths as users of other GNSS tools write them ("tcpcli://host:port",
// "ntrip://user:password@host/mount", "serial://ttyUSB0:115200:8:N:1"),
// taken wherever a port name is: each becomes the port name of this system,
// and a serial path also carries its line settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace TolvarRT {

struct sStreamPath {
    std::string portName;
    // Serial only, when the path gives them; otherwise the caller's own.
    bool hasBaudRate = false;
    std::uint32_t baudRate = 0;
    bool hasFraming = false;  // data bits, parity and stop bits given
    std::uint8_t byteSize = 8;
    std::uint8_t parity = 0;    // 0 none, 1 odd, 2 even
    std::uint8_t stopBits = 0;  // 0 one, 2 two
};

// True for "scheme://..." texts: they are read by ParseStreamPath, and a
// malformed one is an error rather than a serial device name.
bool IsStreamPath(std::string_view text);

// serial://device[:baud[:bits[:parity[:stop]]]], tcpcli://host:port,
// tcpsvr://[addr]:port, udpcli://host:port, udpsvr://[addr]:port,
// ntrip://[user[:password]@]host[:port]/mount and file://path (scheme in any
// case). False with failure set for another scheme, for udp:// (which says
// what to write instead) or for a malformed path.
bool ParseStreamPath(std::string_view text, sStreamPath& path, std::string& failure);

// Any port name or stream path as it may be shown or logged: an NTRIP
// password becomes "****".
std::string ShownPortName(std::string_view name);

}  // namespace TolvarRT
