#pragma once
// The encryption dongle as a state machine: the query word, "WK" (key and family), "WF" (length),
// "WD" (56-byte pieces), "IS" ("NAK" while a block is being encrypted, then "ACK"), "RD" (encrypted
// pieces) and "WE" (CRC1 of the plain Code, CRC2 of the encrypted Code as received and sent).
//
// The cipher is this tool's own stand-in, reversible by design: every byte is XORed with a key
// stream derived from the code key, the family selector and the byte's position in the Code, so
// applying `cipher` again gives the plain Code back. What was encrypted is kept for the tests.

#include "dongle_emulator.h"

#include <cstdint>
#include <span>

namespace vz::emulator {

/// Encrypts or decrypts (the same operation) `data`, which starts at Code offset `offset`.
void cipher(std::uint32_t key, std::uint8_t family, std::size_t offset, std::span<std::uint8_t> data);

class EncryptionEmulator final : public DongleEmulator {
public:
    /// `busyPolls`: how many "IS" polls are answered "NAK" after each block before "ACK".
    explicit EncryptionEmulator(unsigned busyPolls = 2);

    DeviceIds ids() const override;
    std::string name() const override { return "USB Dongle"; }

    std::uint32_t key() const;
    std::uint8_t family() const;
    /// The plain Code as received and its encryption, each of the length given by "WF".
    std::vector<std::uint8_t> plainCode() const;
    std::vector<std::uint8_t> encryptedCode() const;
    /// How many "WE" requests completed a run.
    std::uint32_t runsFinished() const;

protected:
    std::vector<Reply> answer(const Payload& report) override;
    void resetState() override;

private:
    Reply letters(std::string_view two) const;

    unsigned m_busyPolls;
    unsigned m_busyLeft = 0;
    std::uint32_t m_key = 0;
    std::uint8_t m_family = 0;
    std::uint32_t m_length = 0;
    std::vector<std::uint8_t> m_plain;
    std::vector<std::uint8_t> m_encrypted;
    std::uint32_t m_runs = 0;
};

} // namespace vz::emulator
