// vizovevuz-uhid-dongles: plugs the emulated dongles into this Linux machine as real USB HID
// devices through /dev/uhid (needs root or access to /dev/uhid), so the program can be tried on
// the real hidraw path without hardware:
//
//   sudo vizovevuz-uhid-dongles lite encryption     # then start vizovevuz normally
//
// Names: lite (Ridod Evozid Lite), key (Ruz Iroziz), encryption (encryption dongle). The dongles
// stay plugged in until the input ends (Enter or Ctrl-D); then what each one programmed is told.

#include "burner_emulator.h"
#include "encryption_emulator.h"
#include "uhid_dongle.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace vz::emulator;

int main(int argc, char** argv) {
    std::vector<std::shared_ptr<DongleEmulator>> dongles;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "lite")
            dongles.push_back(std::make_shared<BurnerEmulator>(BurnerModel::FlashBurnerLite, "VZ-LITE 2.04"));
        else if (name == "key")
            dongles.push_back(std::make_shared<BurnerEmulator>(BurnerModel::KeyBurner, "VZ-KEY 1.10"));
        else if (name == "encryption")
            dongles.push_back(std::make_shared<EncryptionEmulator>());
        else {
            std::fprintf(stderr, "usage: %s [lite] [key] [encryption]\n", argv[0]);
            return 2;
        }
    }
    if (dongles.empty()) {
        std::fprintf(stderr, "usage: %s [lite] [key] [encryption]\n", argv[0]);
        return 2;
    }
    std::vector<std::unique_ptr<UhidDongle>> plugged;
    for (const auto& dongle : dongles) {
        auto device = std::make_unique<UhidDongle>(dongle);
        if (const vz::Status status = device->plug(); !status) {
            std::fprintf(stderr, "%s: %s\n", dongle->name().c_str(), status.error().c_str());
            return 1;
        }
        std::printf("%s plugged in\n", dongle->name().c_str());
        plugged.push_back(std::move(device));
    }
    std::printf("Press Enter to unplug.\n");
    std::string line;
    std::getline(std::cin, line);
    plugged.clear();
    for (const auto& dongle : dongles) {
        std::printf("%s: %llu reports received", dongle->name().c_str(),
                    static_cast<unsigned long long>(dongle->reportsReceived()));
        if (auto* burner = dynamic_cast<BurnerEmulator*>(dongle.get())) {
            std::printf(", %u good and %u bad verdicts", burner->verdictsGood(), burner->verdictsBad());
            if (const auto flash = burner->programmedFlash())
                std::printf(", flash image of %zu bytes", flash->flashImage().size());
            if (const auto otp = burner->programmedOtp())
                std::printf(", OTP mode M%d", otp->package.mode);
        } else if (auto* encryption = dynamic_cast<EncryptionEmulator*>(dongle.get())) {
            std::printf(", %u encryption runs", encryption->runsFinished());
        }
        std::printf("\n");
    }
    return 0;
}
