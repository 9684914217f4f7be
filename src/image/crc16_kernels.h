#pragma once
// The interchangeable implementations behind crc16(). crc16() picks the fastest one the
// processor supports when it is first called; the tests and benchmarks call each one directly
// to prove they all agree with the table form.

#include <cstddef>
#include <cstdint>

namespace vz::image::kernels {

/// Byte-at-a-time table form: portable, and the reference every other form must match.
std::uint16_t crc16Table(const std::uint8_t* data, std::size_t length, std::uint16_t init);

/// True when this build has the x86-64 carry-less-multiply forms at all.
bool haveClmulKernels();

/// Processor checks (false when the build has no such form).
bool cpuSupportsClmul();
bool cpuSupportsAvx512Clmul();

/// Folding with PCLMULQDQ on 128-bit registers. Call only when cpuSupportsClmul().
std::uint16_t crc16Clmul(const std::uint8_t* data, std::size_t length, std::uint16_t init);

/// Folding with VPCLMULQDQ on 512-bit registers. Call only when cpuSupportsAvx512Clmul().
std::uint16_t crc16Avx512(const std::uint8_t* data, std::size_t length, std::uint16_t init);

} // namespace vz::image::kernels
