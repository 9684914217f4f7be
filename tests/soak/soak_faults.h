#pragma once
// Faults drawn at random for one exchange, each with what it must do to the run: the reports of
// the exchange are laid out from its size, so the oracle knows which answer a fault hits and
// whether the exchange looks at the byte it damages.

#include "emulator/dongle_emulator.h"
#include "link/dongle_protocol.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vz::testing {

using emulator::Faults;
namespace proto = link::protocol;

struct DrawnFault {
    Faults faults;
    std::string description;
    bool failsTheRun = false; ///< the exchange must not report success
};

/// For every report of an exchange (index 0 is report 1): which bytes of its answers the exchange
/// looks at (bit i: payload byte i; none when there is no answer or it is taken whatever it says),
/// and whether a damaged answer to it has an outcome that depends on timing (then no damage is
/// drawn there).
struct ReportMap {
    std::vector<std::uint64_t> checked;
    std::vector<bool> ambiguous;
    std::vector<std::uint64_t> acknowledged; ///< report numbers whose answer is an acknowledgement
    std::uint64_t total() const { return checked.size(); }
    void add(std::uint64_t mask, bool isAmbiguous = false) {
        checked.push_back(mask);
        ambiguous.push_back(isAmbiguous);
    }
};

/// Bytes [from, to) as a mask.
inline std::uint64_t bytes(std::size_t from, std::size_t to) {
    std::uint64_t mask = 0;
    for (std::size_t i = from; i < to && i < 64; ++i)
        mask |= std::uint64_t(1) << i;
    return mask;
}

/// A flash or check-board download of `length` bytes: handshake, "FILE" (its ready report is
/// taken whatever it says), "DOWN", the data reports with "OK" after every 64 KiB and the verdict
/// after the last.
inline ReportMap burnerReports(std::size_t length) {
    const std::size_t data = (length + link::kPayloadSize - 1) / link::kPayloadSize;
    ReportMap map;
    map.add(bytes(0, proto::kAckTag.size()));
    map.add(0);
    map.add(0);
    for (std::size_t k = 1; k <= data; ++k) {
        std::uint64_t mask = 0;
        if (k * link::kPayloadSize % proto::kAckBlockSize == 0 && k * link::kPayloadSize <= length) {
            mask |= bytes(0, proto::kBlockAck.size());
            map.acknowledged.push_back(map.total() + 1);
        }
        if (k == data)
            mask |= bytes(0, proto::kVerdictGood.size());
        map.add(mask);
    }
    return map;
}

/// An encryption run over `length` bytes against a dongle that answers `busyPolls` "IS" with
/// "NAK" before "ACK". A damaged "IS" answer is only one more poll: ambiguous.
inline ReportMap encryptionReports(std::size_t length, unsigned busyPolls) {
    ReportMap map;
    map.add(bytes(0, 6)); // "EK" and the key
    map.add(bytes(0, 6)); // "EF" and the length
    for (std::size_t start = 0; start < length; start += proto::kBlockBytes) {
        const std::size_t size = std::min(proto::kBlockBytes, length - start);
        const std::size_t pieces = (size + proto::kPieceBytes - 1) / proto::kPieceBytes;
        for (std::size_t k = 0; k < pieces; ++k) {
            map.acknowledged.push_back(map.total() + 1);
            map.add(bytes(0, 5)); // "ES" "ACK"
        }
        for (unsigned k = 0; k <= busyPolls; ++k)
            map.add(0, true);
        for (std::size_t k = 0; k < pieces; ++k) {
            // "ED", the index, two unused bytes, then the piece, which the second CRC covers.
            const std::size_t count = std::min(proto::kPieceBytes, size - k * proto::kPieceBytes);
            map.add(bytes(0, 6) | bytes(8, 8 + count));
        }
    }
    map.add(bytes(0, 10)); // "EC", CRC1 and CRC2
    return map;
}

/// The switches a dongle has: the burners take a slow ready report, the encryption dongle a
/// "NAK" for ever.
enum class DongleSort { Burner, Encryption };

/// One fault (or none) for an exchange with reports `map`. Report numbers are drawn a little
/// beyond the last report as well, where a fault must change nothing.
inline DrawnFault drawFault(std::mt19937_64& rng, const ReportMap& map, DongleSort sort, link::Millis readyLimit) {
    auto below = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
    const std::uint64_t total = map.total();
    auto reportNumber = [&] { return 1 + below(total + total / 8 + 2); };
    DrawnFault drawn;
    switch (below(11)) {
    case 0:
    case 1:
        drawn.description = "none";
        return drawn;
    case 2: {
        const auto n = reportNumber();
        drawn.faults.silentFrom = n;
        drawn.description = "silent from report " + std::to_string(n);
        drawn.failsTheRun = n <= total;
        return drawn;
    }
    case 3: {
        const auto n = reportNumber();
        drawn.faults.wrongAnswerFrom = n;
        drawn.description = "wrong answers from report " + std::to_string(n);
        drawn.failsTheRun = n <= total;
        return drawn;
    }
    case 4: {
        auto report = reportNumber();
        if (report <= total && map.ambiguous[report - 1])
            report = total; // the last answer instead of an "IS" poll
        const std::size_t byte = below(below(4) == 0 ? 64 : 12);
        drawn.faults.garbleAnswer = emulator::Garble{report, byte};
        drawn.description = "byte " + std::to_string(byte) + " of the answer to report " + std::to_string(report);
        drawn.failsTheRun = report <= total && (map.checked[report - 1] >> byte & 1) != 0;
        return drawn;
    }
    case 5:
        if (sort == DongleSort::Encryption) {
            drawn.faults.nakForever = true;
            drawn.description = "NAK for ever";
            drawn.failsTheRun = true;
            return drawn;
        } else {
            // The limit counts from the start of the wait, which a loaded machine may reach well
            // after "FILE" went out; a late report comes so late that no such delay matters.
            const bool late = below(2) == 0;
            drawn.faults.readyDelay = late ? 3 * readyLimit : readyLimit / 5;
            drawn.description = "ready report after " + std::to_string(drawn.faults.readyDelay.count()) + " ms";
            drawn.failsTheRun = late;
            return drawn;
        }
    case 6:
    case 7: {
        const auto n = reportNumber();
        drawn.faults.unplugAfter = n;
        drawn.description = "unplugged at report " + std::to_string(n);
        drawn.failsTheRun = n <= total;
        return drawn;
    }
    case 8:
        if (!map.acknowledged.empty()) {
            // The dongle goes on answering, but one acknowledgement never comes as one.
            const auto n = map.acknowledged[below(map.acknowledged.size())];
            drawn.faults.garbleAnswer = emulator::Garble{n, 0};
            drawn.description = "no acknowledgement of report " + std::to_string(n);
            drawn.failsTheRun = true;
            return drawn;
        }
        [[fallthrough]]; // nothing acknowledged in so short an exchange: its verdict fails instead
    case 9:
        drawn.faults.wrongAnswerFrom = total;
        drawn.description = "failing verdict (report " + std::to_string(total) + ")";
        drawn.failsTheRun = true;
        return drawn;
    default:
        drawn.faults.stallWrites = true;
        drawn.description = "writes stall";
        drawn.failsTheRun = true;
        return drawn;
    }
}

} // namespace vz::testing
