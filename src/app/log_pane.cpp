#include "log_pane.h"

#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

namespace vz::app {

// QTextEdit::append and setText guess whether a line is markup; dongle version strings and file
// names come from outside, so every line goes in as the plain text it is.
void LogPane::append(const QString& line) {
    QScrollBar* bar = m_edit->verticalScrollBar();
    const bool followEnd = bar->value() >= bar->maximum();
    const QTextCharFormat colour = m_edit->currentCharFormat();

    QTextCursor end(m_edit->document());
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    if (!m_edit->document()->isEmpty())
        end.insertBlock(m_edit->textCursor().blockFormat(), colour);
    end.insertText(line, colour);
    end.endEditBlock();

    m_edit->setCurrentCharFormat(colour); // the edit's own cursor may sit where the text went in
    if (followEnd)
        bar->setValue(bar->maximum());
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
    m_edit->setPlainText(line);
}

void LogPane::scrollToEnd() {
    m_edit->moveCursor(QTextCursor::End);
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

} // namespace vz::app
