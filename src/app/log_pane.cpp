#include "log_pane.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

namespace vz::app {

void LogPane::append(const QString& line) {
    m_edit->append(line);
}

void LogPane::appendWarning(const QString& line) {
    setRed();
    append(line);
    setBlack();
}

void LogPane::setRed() {
    m_edit->setTextColor(Qt::red);
}

void LogPane::setBlack() {
    m_edit->setTextColor(Qt::black);
}

void LogPane::clear() {
    m_edit->clear();
}

void LogPane::replace(const QString& line) {
    m_edit->setText(line);
}

void LogPane::scrollToEnd() {
    m_edit->moveCursor(QTextCursor::End);
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

} // namespace vz::app
