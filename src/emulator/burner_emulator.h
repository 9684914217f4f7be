#pragma once
// The two burners as state machines: handshake with the operation word, "FILE", the ready report
// after a delay, "DOWN", the data reports with "OK" after each complete 64 KiB, and the verdict.
// "READOK" comes only when the unscrambled package has the announced length and CRC and parses as
// the burner's package (FBL for the Ridod Evozid Lite, KBB for the Ruz Iroziz); then it is kept
// as programmed. A burner of the other kind's operation word gets no answer.

#include "dongle_emulator.h"
#include "packages.h"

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

protected:
    std::vector<Reply> answer(const Payload& report) override;
    void resetState() override;

private:
    enum class State { Idle, Accepted, Preparing, Receiving };
    std::vector<Reply> verdict();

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
};

} // namespace vz::emulator
