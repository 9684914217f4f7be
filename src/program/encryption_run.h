#pragma once
// The code encryption exchange with the encryption dongle, over `CHid`.
//
// Phases of `EncryptionRun::run`, each command one 64-byte report out and one answer back:
//   1. "Encryption start, please wait for a moment..." and a settle pause (limits.settle);
//   2. "WK" (code key, family selector) answered "EK" with the key; "WF" (length L) answered "EF"
//      with L;
//   3. N = L / 5600 full blocks: 100 "WD" pieces of 56 bytes, each answered "ES" "ACK"; "IS" polls
//      until "ES" "ACK"; 100 "RD" pieces answered "ED" with their index and the encrypted bytes.
//      Progress 100*b/(N+1) and the line for 100*(b+1)/(N+1) after each block;
//   4. when R = L % 5600 is not 0, the last block the same way with (R + 55) / 56 pieces, the tail
//      of its last piece zero; then progress 100;
//   5. "WE" answered "EC" with CRC1 (of the plain Code as the dongle received it) and CRC2 (of the
//      encrypted Code as it sent it). Both are checked, CRC2 over the received bytes, before the
//      result is built: the encrypted Code with the plain header back in place, except SizeWord
//      (the fast-CRC window), EncryptMark (0x55) and CrcWord (the window's CRC).
// Piece indices run over the whole run: piece j of block b is 100*b + j.
//
// Bounds. Every report is bounded by the channel (CHid: 200 ms per write, 1000 ms per read; a
// failed read counts as a wrong answer). The wait for one block's encryption ends after the
// attempt limits (200 non-"NAK" answers for a full block, 100 for the last) and, whatever the
// answers, after `limits.blockBusy`: a dongle that says "NAK" for ever ends the run. The cancel
// flag is looked at before every report and during every pause.
//
// Threads. `run` is plain synchronous code for one thread (the window's worker): while it runs,
// nothing else may use the CHid. The listener and the trace sink are called on that thread, in the
// order the user must see. The input is the run's own copy; the caller applies the result.
//
// Failures end with a red reason line where the user needs one (a block that never finished,
// a stop), then "Sorry, Encryption Interrupt!\n\n". The failure's tag goes to the trace.

#include "exchange_listener.h"
#include "link/chid.h"
#include "link/hid_device.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vz::program {

inline constexpr const char* kWrongDongle = "Make sure the correct dongle is inserted!";
inline constexpr const char* kEncryptionStart = "Encryption start, please wait for a moment...";
inline constexpr const char* kEncryptionOk = "Encryption OK!";
inline constexpr const char* kEncryptionInterrupted = "Sorry, Encryption Interrupt!\n\n";
inline constexpr const char* kEncryptionStopped = "Encryption stopped by the user: the Code is unchanged.";
inline constexpr const char* kMemoryTitle = "Memory";
inline constexpr const char* kNoMemory = "No memory to run!";

/// Bytes 164..255 of the Code: the image header that the encrypted image gets back.
inline constexpr std::size_t kSavedHeaderOffset = 164;
inline constexpr std::size_t kSavedHeaderBytes = 92;
using SavedCodeHeader = std::array<std::uint8_t, kSavedHeaderBytes>;
SavedCodeHeader savedCodeHeaderOf(const std::vector<std::uint8_t>& code);

/// Asks whether the encryption dongle is the one attached: the query word out, the confirmation
/// word back. Nothing else is sent.
bool checkEncryptDongle(link::CHid& hid);

struct EncryptionInput {
    std::vector<std::uint8_t> code;    ///< the Code image; its first `length` bytes are encrypted
    std::uint32_t length = 0;          ///< L, the 24-bit Code length
    std::uint32_t key = 0;             ///< sent least significant byte first
    std::uint8_t family = 0;           ///< family selector of "WK"
    std::uint32_t fastCrcWindow = 0;   ///< the window the rebuilt header describes (L for "All")
    SavedCodeHeader savedCodeHeader{}; ///< bytes 164..255 of the plain Code, taken before the run
};

struct EncryptionLimits {
    /// Pause after the start line (the dongle settles after the check).
    link::Millis settle{100};
    /// Pause before each "IS" of a full block. The report's round trip already paces the polls;
    /// a pause would only add to every block's time.
    link::Millis pollPause{0};
    /// Longest wait for one block to be encrypted, from its first poll. A 5,600-byte block takes
    /// the dongle a fraction of a second; 30 s leaves room for a slow dongle and ends a dongle
    /// that stays busy for ever.
    link::Millis blockBusy{30000};
};

/// Why a run failed. 1 to 16 are the tags the traces have always shown.
enum class EncryptionFailure {
    None = 0,
    KeyAnswer = 1,        ///< answer to "WK" is not "EK"
    KeyEcho,              ///< key echo differs
    LengthAnswer,         ///< answer to "WF" is not "EF"
    LengthEcho,           ///< length echo differs
    NoMemory,             ///< no memory for the result
    FullWriteAnswer,      ///< answer to "WD" of a full block is not "ES"
    FullWriteNotAck,      ///< ... "ES" but not "ACK"
    FullReadAnswer,       ///< answer to "RD" of a full block is not "ED"
    FullReadIndex,        ///< index echo differs, full block
    LastWriteAnswer,      ///< answer to "WD" of the last block is not "ES"
    LastWriteNotAck,      ///< ... "ES" but not "ACK"
    LastReadAnswer,       ///< answer to "RD" of the last block is not "ED"
    LastReadIndex,        ///< index echo differs, last block
    EndAnswer,            ///< answer to "WE" is not "EC"
    PlainCrcMismatch,     ///< CRC1 differs from the CRC of the plain Code
    EncryptedCrcMismatch, ///< CRC2 differs from the CRC of the received bytes
    BlockNeverDone,       ///< a block was not done within limits.blockBusy
    Stopped,              ///< the cancel flag was set
    InvalidInput,         ///< refused before anything was sent
};

/// The trace tag of a failure ("-------------06", "No_Encrypt_Crc_Not_Match!-------------15", ...).
std::string encryptionFailureTag(EncryptionFailure failure);

struct EncryptionResult {
    Outcome outcome = Outcome::Refused;
    EncryptionFailure failure = EncryptionFailure::None;
    /// On success: the encrypted Code with its rebuilt header, as long as the input image.
    std::vector<std::uint8_t> code;
    std::uint32_t fastLength = 0; ///< the window, for FastLength
    std::uint32_t fastCrc = 0;    ///< codeImageCrc over the window of the encrypted image
    std::uint32_t crc1 = 0;       ///< as the dongle reported them, once "WE" was answered
    std::uint32_t crc2 = 0;
};

class EncryptionRun {
public:
    EncryptionRun(link::CHid& hid, EncryptionInput input, EncryptionLimits limits, ExchangeListener& listener,
                  const CancelFlag& cancel, link::TraceSink trace = {});

    /// The whole exchange; see the top of this file. Call once.
    EncryptionResult run();

private:
    enum class Check { Ok, WrongLetters, WrongContent };
    enum class PollEnd { Done, Stopped, NeverDone };
    struct Failed {
        EncryptionFailure failure;
    };

    bool exchange(std::string_view command);
    Check answerIs(std::string_view letters) const;
    PollEnd pollBlock(unsigned attemptLimit, link::Millis pause, std::size_t block);
    bool pause(link::Millis duration);
    bool stopped() const;
    EncryptionResult fail(EncryptionFailure failure);
    EncryptionResult succeed(std::vector<std::uint8_t> encrypted);
    void trace(const std::string& text) const;

    link::CHid& m_hid;
    EncryptionInput m_input;
    EncryptionLimits m_limits;
    ExchangeListener& m_listener;
    const CancelFlag& m_cancel;
    link::TraceSink m_trace;
    link::Payload m_command{}; ///< one buffer per run: each command sets only its own fields
    link::Payload m_answer{};
    bool m_lastReadFailed = false;
    std::uint32_t m_crc1 = 0, m_crc2 = 0;
};

} // namespace vz::program
