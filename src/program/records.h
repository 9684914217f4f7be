#pragma once
// Package records the main window owns besides the three areas: the SRAM loader, the key
// record and the values for OTP burning.

#include <array>
#include <cstdint>
#include <vector>

namespace vz::program {

/// The SRAM loader package (`m_sramAreaPara`): the target-side loader chosen for the family.
struct SramRecord {
    std::uint8_t Id = 0;
    std::uint32_t AddrOffset = 0;
    std::uint32_t Length = 0;
    std::vector<std::uint8_t> Data;
    std::uint32_t Crc = 0;
};

/// The key package (`m_keyAreaPara`): 16 bytes carrying the Key ID, never the key itself.
struct KeyRecord {
    std::uint8_t Id = 0;
    std::uint32_t Length = 0;
    std::uint32_t AddrOffset = 0;
    std::vector<std::uint8_t> Data;
    std::uint32_t Crc = 0;
    std::uint8_t KeyId = 0;
};

/// `OtpVal`: the code key and the user data for OTP burning.
struct OtpValues {
    struct Key {
        std::uint32_t Length = 0;
        std::array<std::uint8_t, 4> Data{}; ///< least significant byte first
    } key;
    struct User {
        std::uint32_t Length = 0;           ///< 0 none, 8 typed, else the loaded file's size
        std::array<std::uint8_t, 8> Data{}; ///< typed bytes, in the order typed
        std::vector<std::uint8_t> FileData; ///< the loaded file, byte for byte
    } user;
};

} // namespace vz::program
