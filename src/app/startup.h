#pragma once
// The start-up steps around the main window, shared by the entry and its tests.

class MainWindow;

namespace vz::app {

/// Puts "./plugins" (relative to the working directory) in front of the plug-in search paths;
/// Qt ignores it when the directory does not exist.
void addWorkingDirectoryPlugins();

/// 12-pixel application font, the assistant layout and the versioned title; the window is
/// shown by the caller.
void prepareMainWindow(MainWindow& window);

} // namespace vz::app
