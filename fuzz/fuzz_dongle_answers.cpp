// Random answer sequences for the two dongle exchanges. The first byte picks the exchange and
// the size of what it sends; every later 64 bytes are one answer of the device. Any success must
// be backed by the answers that make one, and nothing may read or write out of bounds.

#include "link/chid.h"
#include "link/dongle_channel.h"
#include "link/dongle_ids.h"
#include "program/burner_exchange.h"
#include "program/encryption_run.h"
#include "scripted_device.h"

#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using namespace vz;

struct QuietListener final : program::ExchangeListener {
    void line(std::string_view) override {}
    void warning(std::string_view) override {}
    void clearLog() override {}
    void progress(int value) override {
        if (value < 0 || value > 100)
            std::abort();
    }
};

std::vector<std::uint8_t> patterned(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 31 + seed);
    return bytes;
}

void burner(std::uint8_t selector, std::span<const std::uint8_t> answers) {
    fuzzing::ScriptedHost host(link::kFlashBurnerLiteIds, answers);
    link::DongleChannel channel(host, {1000ms, 1000ms, 1000ms, 1000ms});
    channel.selectIdentity(link::kFlashBurnerLiteIds);
    if (!channel.OpenDongle("scripted"))
        return;
    // Up to just over two 64 KiB blocks, so the acknowledgements and the short tail are reached.
    program::PkgSet set;
    set.Length = 1 + std::uint32_t(selector) * 577;
    set.Data = patterned(set.Length, selector);
    QuietListener listener;
    program::CancelFlag cancel{false};
    program::BurnerExchange exchange(channel, listener, cancel, {1000ms, 1000ms, 1000ms});
    const auto outcome = exchange.run(program::flashProfile(), set);
    if (outcome == program::Outcome::Success && answers.size() <= 2 * link::kPayloadSize)
        std::abort(); // a success without handshake, ready report and verdict
}

void encryption(std::uint8_t selector, std::span<const std::uint8_t> answers) {
    fuzzing::ScriptedHost host(link::kEncryptionDongleIds, answers);
    link::CHid hid(host, {1000ms, 1000ms});
    if (!hid.Connect())
        return;
    const std::size_t length = 256 + std::size_t(selector) * 47; // up to a little over two blocks
    program::EncryptionInput input;
    input.code = patterned(length, selector);
    input.length = std::uint32_t(length);
    input.key = 0x12345678;
    input.fastCrcWindow = input.length;
    input.savedCodeHeader = program::savedCodeHeaderOf(input.code);
    QuietListener listener;
    program::CancelFlag cancel{false};
    program::EncryptionRun run(hid, std::move(input), {0ms, 0ms, 1000ms}, listener, cancel);
    const auto result = run.run();
    if (result.outcome == program::Outcome::Success && result.code.size() != length)
        std::abort();
    if (result.outcome != program::Outcome::Success && !result.code.empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t selector = data[0];
    const std::span<const std::uint8_t> answers(data + 1, size - 1);
    if (selector & 1)
        encryption(std::uint8_t(selector >> 1), answers);
    else
        burner(std::uint8_t(selector >> 1), answers);
    return 0;
}
