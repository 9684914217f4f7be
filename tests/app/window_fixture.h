#pragma once
// A main window built in a fresh temporary working directory (the window reads and writes
// its settings file there) with scripted dialogs, on an emulated HID host with nothing plugged
// in, so no test depends on the USB devices of the machine it runs on.

#include "emulated_host.h"
#include "mainwindow.h"
#include "scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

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
    /// Services on `host` with short limits for downloads through a burner: a missing answer
    /// ends a download within seconds, a working one never comes near them.
    MainWindowServices downloadServices(vz::emulator::EmulatedHost& host) {
        using namespace std::chrono_literals;
        MainWindowServices services{&dialogs};
        services.host = &host;
        services.linkTiming.channel = {200ms, 300ms, 200ms, 10ms};
        services.linkTiming.scan.settle = 10ms;
        services.linkTiming.scan.readyLimit = 1s;
        services.linkTiming.burner = {1s, 1s, 1s};
        return services;
    }
    /// Writes `bytes` as "code.bin" in the working directory and opens it through the Code
    /// file button, as the user does.
    void openCodeFile(const std::vector<std::uint8_t>& bytes) {
        const QString path = QDir(workDir()).absoluteFilePath("code.bin");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        file.close();
        dialogs.fileNames.push_back(path);
        auto* open = find<QPushButton>("m_codeFileOpenPushButton");
        open->setEnabled(true);
        open->click();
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
