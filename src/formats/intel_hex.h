#pragma once
// Intel HEX text with 32-bit addressing: data (00), end-of-file (01) and extended linear address
// (04) records, one per line, upper-case hexadecimal, each line ended by CR LF.
//
// Every area starts with an extended linear address record and gets another at each 64 KiB
// boundary inside it; data records hold 16 bytes. A data record never crosses a 16-byte boundary
// of the address space, so an area that starts off such a boundary (an offset taken from an
// imported package can be any number) begins with a shorter record, and an area of fewer than 16
// bytes still gets its records: every byte of every area is in the text, and the text always ends
// with the end-of-file record when one is asked for.

#include "image/areas.h"
#include "image/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

namespace vz::formats {

/// Two upper-case hexadecimal digits per byte, high nibble first, into `out` (2 * count chars).
void bytesToHex(const std::uint8_t* data, std::size_t count, char* out);

/// Characters hexEncodeArea() writes for the same arguments (the buffer size a caller needs).
std::size_t hexEncodedSize(std::uint32_t start, std::uint32_t length, bool endRecord);

/// Appends the records of one area at `out` and returns the number of characters written.
/// `start` + `length` must not exceed 2^32.
std::size_t hexEncodeArea(std::uint32_t start, const std::uint8_t* data, std::uint32_t length, char* out,
                          bool endRecord);

/// Receives the text in pieces; false means the text could not be taken (the writing stops).
using TextSink = std::function<bool(std::string_view)>;

/// The whole-flash HEX text of the present areas, in the order Code, Const, Config, each once,
/// the last one followed by the end-of-file record. Formats into one reused buffer of a few
/// hundred KiB and hands it to `sink` whenever it fills. False when the sink refused a piece, or
/// (before anything is written) when an area reaches beyond the 32-bit address space.
bool writeFlashHex(const image::CodeArea& code, const image::DataArea& constArea, const image::DataArea& config,
                   const TextSink& sink);

/// The whole-flash HEX text written safely to `path` (see safe_file.h): the message of the step
/// that failed, so a failure keeps the previous file.
Status writeFlashHexFile(const std::filesystem::path& path, const image::CodeArea& code,
                         const image::DataArea& constArea, const image::DataArea& config);

} // namespace vz::formats
