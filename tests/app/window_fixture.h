#pragma once
// A main window built in a fresh temporary working directory (the window reads and writes
// its settings file there) with scripted dialogs, on an emulated HID host with nothing plugged
// in, so no test depends on the USB devices of the machine it runs on.

#include "emulated_host.h"
#include "mainwindow.h"
#include "scripted_dialogs.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_workDir.isValid());
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_workDir.path());
    }
    void TearDown() override {
        window.reset();
        QDir::setCurrent(m_previousDir);
    }

    MainWindow& makeWindow() {
        window = std::make_unique<MainWindow>(nullptr, services());
        return *window;
    }
    MainWindowServices services() {
        MainWindowServices services{&dialogs};
        services.host = &m_noDongles;
        return services;
    }
    /// Destroys the window the way a normal close does (the settings file is written).
    void closeWindow() { window.reset(); }

    template <typename T>
    T* find(const char* name) const {
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    QString workDir() const { return m_workDir.path(); }

    vz::app::testing::ScriptedDialogs dialogs;
    std::unique_ptr<MainWindow> window;

private:
    vz::emulator::EmulatedHost m_noDongles;
    QTemporaryDir m_workDir;
    QString m_previousDir;
};
