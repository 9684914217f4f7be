#pragma once
// The four operations every part of the window uses on the log pane. Warnings are written
// red and the pane is always left black, so a caller can never leave the next line red.

#include <QString>

class QTextEdit;

namespace vz::app {

class LogPane {
public:
    explicit LogPane(QTextEdit* edit) : m_edit(edit) {}

    /// New paragraph in the current colour; the view follows when it was at the end.
    void append(const QString& line);
    /// Red line, then the colour is black again.
    void appendWarning(const QString& line);
    void setRed();
    void setBlack();
    void clear();
    /// The whole text becomes `line` (starts a new operation's report).
    void replace(const QString& line);
    /// Moves the view to the last line.
    void scrollToEnd();

private:
    QTextEdit* m_edit;
};

} // namespace vz::app
