#include "encryption_inputs.h"

#include "code_key.h"
#include "image/areas.h"
#include "image/hex_text.h"

#include <algorithm>
#include <string>

namespace vz::program {

Status checkCodeForEncryption(std::size_t imageBytes, std::uint32_t codeLength) {
    if (codeLength == 0 || imageBytes == 0)
        return fail(kNoCodeToEncrypt);
    // An imported Code may carry a length above its buffer; only what is held can be sent.
    if (codeLength < image::header::MinimumCodeSize || imageBytes < codeLength)
        return fail(kCodeTooShortToEncrypt);
    return {};
}

Result<std::uint32_t> readEncryptionKey(std::string_view entryText) {
    const std::string digits = keyDigits(entryText);
    if (digits.size() != 8)
        return fail(kIncompleteKey);
    const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    // Text that is not hexadecimal converts to 0, which is then refused like all '0'.
    const std::uint32_t value = hex ? image::parseHex32(digits).value_or(0) : 0;
    if (value == 0 || value == 0xFFFFFFFF)
        return fail(kForbiddenKey);
    return value;
}

std::uint8_t familySelector(bool lumenChecked, bool quartzChecked, bool helixChecked) {
    if (lumenChecked)
        return 0;
    if (quartzChecked || helixChecked)
        return 1;
    return 0;
}

} // namespace vz::program
