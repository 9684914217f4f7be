#pragma once

/// An encryption run has started and has not failed. While it is set the one-second poll
/// leaves the encrypt button alone; loading a Code file or importing a plain Code clears it.
extern bool g_encryptBusy;
