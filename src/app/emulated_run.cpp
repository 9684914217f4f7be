/*
 * Builds an emulated run only when the switch is present, then hands its host and dongles to the
 * window's services.
 */
#include "emulated_run.h"

namespace vz::app {

std::unique_ptr<EmulatedRun> emulatedRunFromArguments(const QStringList& arguments) {
    if (!arguments.contains("--emulated-dongles"))
        return nullptr;
    auto run = std::make_unique<EmulatedRun>();
    // The default pace is set before the arguments are read, so a later --emulated-pace overrides
    // it.
    run->host.setPace(std::chrono::milliseconds(kDefaultEmulatedPaceMs));
    for (const QString& argument : arguments) {
        if (argument.startsWith("--emulated-record=")) {
            // mid(18) drops the 18-character prefix "--emulated-record="; whatever follows is
            // taken as the directory, even when empty.
            run->dongles.setRecordDirectory(argument.mid(18).toStdString());
            continue;
        }
        if (argument.startsWith("--emulated-pace=")) {
            bool ok = false;
            // "--emulated-pace=0" gives 0 ms; a value that does not parse, or a negative one,
            // keeps the pace already set.
            const int ms = argument.mid(16).toInt(&ok);
            if (ok && ms >= 0)
                run->host.setPace(std::chrono::milliseconds(ms));
            continue;
        }
        if (!argument.startsWith("--plug="))
            continue;
        // Empty names from stray commas are skipped, unknown names are ignored, and a repeated
        // name calls plug again.
        for (const QString& name : argument.mid(7).split(',', Qt::SkipEmptyParts)) {
            if (name == "lite")
                run->dongles.plug(emulator::DongleKind::FlashBurnerLite);
            else if (name == "key")
                run->dongles.plug(emulator::DongleKind::KeyBurner);
            else if (name == "encryption")
                run->dongles.plug(emulator::DongleKind::Encryption);
        }
    }
    return run;
}

MainWindowServices servicesFor(EmulatedRun* run) {
    MainWindowServices services;
    // With a null run the services keep their defaults, so the real host is used.
    if (run) {
        services.host = &run->host;
        services.emulatedDongles = &run->dongles;
    }
    return services;
}

} // namespace vz::app
