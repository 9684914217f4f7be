// Any bytes as a user-data file: read through the size rule, then the format check. Also the
// same bytes as typed text for the key and user-data entries, which parse user input too.

#include "program/code_key.h"
#include "program/user_data.h"

#include <cstring>
#include <string_view>

namespace {

/// The input as an open file of exactly its size.
class InputFile final : public vz::image::FileSource {
public:
    InputFile(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    std::int64_t read(std::uint8_t* into, std::size_t count) override {
        const std::size_t n = count < m_size - m_position ? count : m_size - m_position;
        if (n)
            std::memcpy(into, m_data + m_position, n);
        m_position += n;
        return std::int64_t(n);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputFile file(data, size);
    auto content = vz::program::readUserDataFile(file);
    if (size > vz::program::kMaxUserFileSize) {
        if (content.ok())
            __builtin_trap(); // over 1 MiB must be refused
        return 0;
    }
    if (!content.ok() || content->size() != size || (size && std::memcmp(content->data(), data, size) != 0))
        __builtin_trap(); // a file within the limit is read whole and unchanged
    const bool good = vz::program::userDataFileFormatOk(*content);
    if (good && size < vz::program::kMinUserFileSize)
        __builtin_trap();

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vz::program::OtpValues::User user;
    (void)vz::program::readTypedUserData(text, user);
    const auto key = vz::program::readCodeKey(text);
    if (key.ok() && (key->keyId == 0 || key->keyId == 0x7F || key->value == 0 || key->value == 0xFFFFFFFF))
        __builtin_trap(); // an accepted key is always usable
    (void)vz::program::readCheckBoardCodeKey(text);
    return 0;
}
