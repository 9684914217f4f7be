#pragma once
// The start-up steps around the main window, shared by the entry and its tests.

#include <QStringList>

class MainWindow;

namespace vz::app {

/// Puts "./plugins" (relative to the working directory) in front of the plug-in search paths;
/// Qt ignores it when the directory does not exist.
void addWorkingDirectoryPlugins();

enum class WindowLayout { Assistant, CheckBoard };

/// The layout the arguments ask for: `--check-board` opens the check-board layout, which the
/// normal start-up never offers; anything else the assistant layout.
WindowLayout layoutFromArguments(const QStringList& arguments);

/// 12-pixel application font, the layout and its versioned title; the window is shown by the
/// caller.
void prepareMainWindow(MainWindow& window, WindowLayout layout = WindowLayout::Assistant);

} // namespace vz::app
