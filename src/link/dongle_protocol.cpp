#include "dongle_protocol.h"

#include <cstddef>

namespace vz::res {
extern const std::uint8_t transferScrambleData[];
extern const std::size_t transferScrambleDataSize;
} // namespace vz::res

namespace vz::link::protocol {

std::span<const std::uint8_t, kScrambleTableSize> scrambleTable() {
    // The build embeds exactly 229 bytes; a wrong data file is a build error caught by the tests.
    return std::span<const std::uint8_t, kScrambleTableSize>(vz::res::transferScrambleData, kScrambleTableSize);
}

void scramble(std::span<std::uint8_t> data, std::size_t offset) {
    const auto table = scrambleTable();
    std::size_t t = offset % kScrambleTableSize;
    for (std::uint8_t& byte : data) {
        byte ^= table[t];
        if (++t == kScrambleTableSize)
            t = 0;
    }
}

} // namespace vz::link::protocol
