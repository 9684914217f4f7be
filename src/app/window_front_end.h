#pragma once
// The window's side of a core job (downloads, exports): its boxes, its log, its key entry and
// its typed user data (read only by OTP downloads).

#include "dialogs.h"
#include "log_pane.h"

#include "program/otp_job.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

namespace vz::app {

class WindowFrontEnd final : public program::OtpFrontEnd {
public:
    WindowFrontEnd(QWidget* parent, Dialogs& dialogs, LogPane& log, std::function<bool()> codeKey,
                   std::function<bool()> inputUserData = {})
        : m_parent(parent), m_dialogs(dialogs), m_log(log), m_codeKey(std::move(codeKey)),
          m_inputUserData(std::move(inputUserData)) {}
    void box(Box kind, const std::string& title, const std::string& text) override {
        m_dialogs.message(m_parent, kind == Box::Critical ? Dialogs::Kind::Critical : Dialogs::Kind::Warning,
                          QString::fromStdString(title), QString::fromStdString(text));
    }
    void logText(const std::string& text) override { m_log.replace(QString::fromStdString(text)); }
    bool codeKey() override { return m_codeKey ? m_codeKey() : false; }
    bool inputUserData() override { return m_inputUserData ? m_inputUserData() : false; }

private:
    QWidget* m_parent;
    Dialogs& m_dialogs;
    LogPane& m_log;
    std::function<bool()> m_codeKey;
    std::function<bool()> m_inputUserData;
};

} // namespace vz::app
