#pragma once
// Every message box and file dialog of the application goes through this interface, so the
// headless tests can script the answers and check what the user would have been shown.

#include <QIcon>
#include <QString>

class QWidget;

namespace vz::app {

class Dialogs {
public:
    enum class Kind { Information, Warning, Critical, Question, About };

    virtual ~Dialogs() = default;

    /// A modal box with a single OK button.
    virtual void message(QWidget* parent, Kind kind, const QString& title, const QString& text) = 0;
    /// A question with Yes and No; anything but Yes (No, Escape, closing) is false.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
    /// The About box: `icon` is shown at most 64 x 64.
    virtual void about(QWidget* parent, const QString& title, const QString& text, const QIcon& icon) = 0;
    /// An empty result means the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    /// Opens a document with the desktop's registered application; false when that failed.
    virtual bool openDocument(const QString& path) = 0;
};

/// The real dialogs: QMessageBox and QFileDialog.
class WidgetDialogs final : public Dialogs {
public:
    void message(QWidget* parent, Kind kind, const QString& title, const QString& text) override;
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override;
    void about(QWidget* parent, const QString& title, const QString& text, const QIcon& icon) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    bool openDocument(const QString& path) override;
};

} // namespace vz::app
