#pragma once
// `BurnerExchange`: carries a package set into the target through a burner dongle (Ridod Evozid
// Lite for flash and check-board downloads, Ruz Iroziz for OTP programming) over the one
// `DongleChannel`.
//
// Phases, each a blocking call on the caller's thread:
//   announce  handshake (tag + operation word, answer within the channel's read limit), the log
//             cleared, "FILE" with kind byte and length, the profile's lines and progress value;
//   waitReady the burner prepares the target and sends one report (the window's `Scan` worker
//             does the same through link::waitForReadyReport);
//   transfer  the package scrambled in place, "DOWN" with length and CRC, 64-byte data reports
//             with the burner's "OK" after every 64 KiB, and its verdict ("READOK" or a failure).
// `run` does all three, as the command line does.
//
// Bounds (BurnerLimits, all generous for a slow target; tests inject short ones): the ready
// report, each block's acknowledgement and the verdict each have their own limit; every single
// report read or write is further bounded by the channel's limits. A missing answer ends the
// exchange with a line saying what did not come; nothing is ever passed on an earlier answer,
// and whatever came before the last data report went out is dropped, so only an answer to it
// can count as the verdict.
//
// Threads: the exchange runs on whatever thread calls it (a worker in the window, the main
// thread of the command line) and calls its listener there. The cancel flag may be set from any
// thread; it is checked before every report and ends every wait within the channel's slice.
// Before it speaks, an exchange drops input reports left over from an earlier, ended one.

#include "exchange_listener.h"
#include "package_set.h"

#include "link/dongle_channel.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vz::program {

/// The first-phase values of one kind of download.
struct BurnerProfile {
    std::string_view operation;  ///< handshake operation word, "FLASH" or "EFUSE"
    std::string_view burnerName; ///< in "Handshake OK with ..." / "Handshake NG with ..."
    std::uint8_t kindByte = 0;   ///< byte 4 of "FILE"
    bool announceLength = false; ///< "TotalPkgLength = %d bytes" after "FILE"
    int progressAfterFile = 0;
    int transferKind = 1; ///< 1 upgrade package set, 0 program package set
};

/// Flash and check-board downloads through the Ridod Evozid Lite.
BurnerProfile flashProfile();
/// OTP programming through the Ruz Iroziz; kind byte 0x0F for a user-data file, else 0x00.
BurnerProfile otpProfile(std::uint8_t kindByte);

struct BurnerLimits {
    /// The target is ready: a whole-chip erase of a slow 16 MiB part takes minutes.
    std::chrono::milliseconds ready{std::chrono::minutes(5)};
    /// Each 64 KiB block's "OK": programming 64 KiB takes well under a second.
    std::chrono::milliseconds blockAck{std::chrono::seconds(60)};
    /// The verdict after the last report: the burner reads back and checks the whole flash.
    std::chrono::milliseconds verdict{std::chrono::minutes(5)};
};

namespace burner_lines {
inline constexpr const char* kInitOk = "Device's flash init ok";
inline constexpr const char* kStartDownload = "Start to download data...";
inline constexpr const char* kAllSent = "Download OK, and Checking the flash data...";
inline constexpr const char* kSuccess = "Congratulation, download success!";
inline constexpr const char* kFail = "Sorry, download fail!";
inline constexpr const char* kIllegalCommand = "Illegal Download Command!";
inline constexpr const char* kSeparatorUpgrade = "-----------------------------------------\n\n";
inline constexpr const char* kSeparatorProgram = "-----------------------------------------\n\n\n";
inline constexpr const char* kStopped =
    "【Warning】Download stopped by the user. The target is not completely programmed.";
} // namespace burner_lines

class BurnerExchange {
public:
    BurnerExchange(link::DongleChannel& channel, ExchangeListener& listener, const CancelFlag& cancel,
                   BurnerLimits limits = {});

    /// First phase. Success: the "FILE" command is out and the burner prepares the target.
    Outcome announce(const BurnerProfile& profile, const PkgSet& set);
    /// Waits for the ready report (progress 25 once waiting, 100 when it came).
    Outcome waitReady();
    /// Second phase for transfer kind `kind` (1 upgrade, 0 program; anything else is refused with
    /// "Illegal Download Command!"). Scrambles set.Data in place.
    Outcome transfer(PkgSet& set, int kind);
    /// The three phases one after the other.
    Outcome run(const BurnerProfile& profile, PkgSet& set);

    /// "---Write %d / %d Bytes Data to Flash".
    static std::string writtenLine(std::uint64_t written, std::uint64_t total);

private:
    Outcome sendReports(const std::uint8_t* data, std::size_t count, std::uint64_t& sent, std::uint64_t total);
    /// Called just before the last data report goes out.
    void dropAnswersBeforeTheVerdict();
    Outcome awaitBlockAck(std::size_t block, std::size_t blocks);
    Outcome awaitVerdict(int kind);
    Outcome failTransfer(Outcome outcome, const std::string& why, int kind);
    Outcome lostChannel(const std::string& what);
    bool cancelled() const { return m_cancel.load(); }

    link::DongleChannel& m_channel;
    ExchangeListener& m_listener;
    const CancelFlag& m_cancel;
    BurnerLimits m_limits;
};

} // namespace vz::program
