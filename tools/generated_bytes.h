#pragma once
// What the data generators share: a fixed pseudo-random fill, writing a file, and their main().

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vz::tools {

/// xorshift32 from `seed`: any fixed fill will do, and it gives the same bytes on every run.
inline void fillFixed(std::vector<std::uint8_t>& bytes, std::uint32_t seed) {
    std::uint32_t x = seed;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
}

inline bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

/// `generator <output directory>`: runs `writeAll` on the directory; 2 on a usage error, 1 when
/// a file could not be written (`what` names them in the message).
inline int runGenerator(int argc, char** argv, const char* what,
                        const std::function<bool(const std::string&)>& writeAll) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    if (writeAll(dir))
        return 0;
    std::fprintf(stderr, "cannot write the %s into %s\n", what, dir.c_str());
    return 1;
}

} // namespace vz::tools
