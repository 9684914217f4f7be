/*
 * A Dialogs implementation for widget tests. It records every message, question, about box and
 * file dialog in calls, and answers from queues the test fills beforehand. askYesNo takes the
 * front of answers, and both file dialogs take the front of fileNames. An empty queue gives No or
 * a cancelled dialog. File dialogs are logged as Information calls with a fixed marker text, so
 * tests can filter them out of the boxes shown.
 */
#pragma once
// Dialogs for widget tests: records every box and dialog and answers from a script.

#include "dialogs.h"

#include <QStringList>
#include <deque>
#include <vector>

namespace vz::app::testing {

class ScriptedDialogs final : public Dialogs {
public:
    // One entry per dialog shown, in the order the window opened them.
    struct Call {
        Kind kind;
        QString title;
        QString text;
    };

    std::vector<Call> calls;
    std::deque<bool> answers;      ///< for askYesNo; an empty script answers No
    std::deque<QString> fileNames; ///< for the file dialogs; an empty script cancels
    QStringList fileDialogDirs;    ///< start directory of each file dialog, in order
    QStringList fileDialogFilters;
    QStringList openedDocuments;
    // Returned by every openDocument call, so a test can make opening a document fail.
    bool openDocumentSucceeds = true;

    void message(QWidget*, Kind kind, const QString& title, const QString& text) override {
        calls.push_back({kind, title, text});
    }
    bool askYesNo(QWidget*, const QString& title, const QString& text) override {
        // The question is recorded before the script is consulted, so it is logged even when no
        // answer is queued.
        calls.push_back({Kind::Question, title, text});
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void about(QWidget*, const QString& title, const QString& text, const QIcon& icon) override {
        calls.push_back({Kind::About, title, text});
        // Only the icon of the most recent about box is kept.
        aboutIcon = icon;
    }
    QString openFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter) override {
        return nextFile(caption, dir, filter);
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter) override {
        return nextFile(caption, dir, filter);
    }
    bool openDocument(const QString& path) override {
        // The path is recorded whether or not the open is made to succeed.
        openedDocuments << path;
        return openDocumentSucceeds;
    }

    QIcon aboutIcon;

private:
    QString nextFile(const QString& caption, const QString& dir, const QString& filter) {
        // File dialogs have no text of their own. The caption goes in as the title and this marker
        // as the text, and tests match on the marker to drop these entries.
        calls.push_back({Kind::Information, caption, QStringLiteral("<file dialog>")});
        fileDialogDirs << dir;
        fileDialogFilters << filter;
        if (fileNames.empty())
            return {};
        QString name = fileNames.front();
        fileNames.pop_front();
        return name;
    }
};

} // namespace vz::app::testing
