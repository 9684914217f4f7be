#pragma once
// The two burners as state machines: handshake with the operation word, "FILE", the ready report
// after a delay, "DOWN", the data reports with "OK" after each complete 64 KiB, and the verdict.
// "READOK" comes only when the unscrambled package has the announced length and CRC and parses as
// the burner's package (FBL for the Ridod Evozid Lite, KBB for the Ruz Iroziz); then it is kept
// as programmed. A burner of the other kind's operation word gets no answer.
//
// A host that gives up a transfer (its user stopped it, an acknowledgement did not come) starts
// its next download with a handshake; a burner still receiving data takes a report that is
// exactly a handshake (tag, operation word, zeros) as the end of the old transfer. Scrambled
// package data never looks like that by chance in practice.
//
// With a record directory set, the burner writes what it received after each transfer, replacing
// the previous files: the Ridod Evozid Lite "lite.fbl" (the package, unscrambled) and
// "lite-flash.bin" (the flash it programmed from it; removed when it refused the package), the
// Ruz Iroziz "key.kbb" and "key.kind" (the "FILE" kind byte as one line, "0x00" or "0x0F").

#include "dongle_emulator.h"
#include "packages.h"

#include <filesystem>
#include <optional>

namespace vz::emulator {

enum class BurnerModel { FlashBurnerLite, KeyBurner };

/// What a Ruz Iroziz burned: the package's mode, user data and key, and the "FILE" kind byte.
struct ProgrammedOtp {
    KbbPackage package;
    std::uint8_t fileKindByte = 0;
};

class BurnerEmulator final : public DongleEmulator {
public:
    explicit BurnerEmulator(BurnerModel model, std::string version = "VZ-LITE 2.04");

    DeviceIds ids() const override;
    std::string name() const override;
    std::string version() const override;

    BurnerModel model() const { return m_model; }
    /// Last package the Ridod Evozid Lite programmed (flash image via `flashImage()`).
    std::optional<FblPackage> programmedFlash() const;
    std::optional<ProgrammedOtp> programmedOtp() const;
    /// Why the last verdict was not "READOK" (empty after a good one).
    std::string lastRefusal() const;
    std::uint32_t verdictsGood() const;
    std::uint32_t verdictsBad() const;
    /// Where to write what was received (empty: nowhere).
    void setRecordDirectory(std::filesystem::path directory);

protected:
    std::vector<Reply> answer(const Payload& report) override;
    void resetState() override;

private:
    enum class State { Idle, Accepted, Preparing, Receiving };
    std::vector<Reply> verdict();
    bool isHandshake(const Payload& report) const;
    void record(bool programmed) const;

    BurnerModel m_model;
    std::string m_version;
    State m_state = State::Idle;
    std::uint8_t m_fileKind = 0;
    std::uint32_t m_fileLength = 0;
    std::uint32_t m_downLength = 0;
    std::uint32_t m_downCrc = 0;
    Bytes m_received;
    std::optional<FblPackage> m_flash;
    std::optional<ProgrammedOtp> m_otp;
    std::string m_refusal;
    std::uint32_t m_good = 0;
    std::uint32_t m_bad = 0;
    std::filesystem::path m_recordDirectory;
};

} // namespace vz::emulator
