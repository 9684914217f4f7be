/*
 * Static functions that give widget tests access to MainWindow's private state: mode, chip family,
 * link speed, the family blob, directories by slot, the area records and the OTP values. The area
 * and OTP accessors return mutable references, so a test can change that state as well as read it.
 */
#pragma once
// Read access to the state MainWindow keeps, for the widget tests.

#include "mainwindow.h"

struct MainWindowTestAccess {
    static std::uint8_t mode(const MainWindow& w) { return w.m_mode; }
    static std::uint32_t chipFamily(const MainWindow& w) { return w.m_chipFamily; }
    static std::uint32_t linkSpeed(const MainWindow& w) { return w.m_linkSpeed; }
    static const std::vector<std::uint8_t>& familyBlob(const MainWindow& w) { return w.m_familyBlob; }
    static std::uint32_t familyBlobSize(const MainWindow& w) { return w.m_familyBlobSize; }
    static QString directory(const MainWindow& w, vz::app::DirectorySlot slot) {
        // The slot's enum value indexes a table of pointers to MainWindow's directory strings, so
        // DirectorySlot order must match that table.
        return *MainWindow::directoryMembers(w)[std::size_t(slot)];
    }
    static void setDirectory(MainWindow& w, vz::app::DirectorySlot slot, const QString& dir) {
        *MainWindow::directoryMembers(w)[std::size_t(slot)] = dir;
    }
    static vz::image::CodeArea& code(MainWindow& w) { return w.m_codeAreaPara; }
    static vz::image::DataArea& constArea(MainWindow& w) { return w.m_constAreaPara; }
    static vz::image::DataArea& configArea(MainWindow& w) { return w.m_configAreaPara; }
    static vz::program::OtpValues& otp(MainWindow& w) { return w.OtpVal; }
};
