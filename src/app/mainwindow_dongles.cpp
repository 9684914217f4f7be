// The dongle link seen from the window: the encryption-dongle probe, the burner watcher's
// start-up report.

#include "mainwindow.h"

#include "ui_mainwindow.h"

bool MainWindow::probeEncryptionDongle() { return false; }
