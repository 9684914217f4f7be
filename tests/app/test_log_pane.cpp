// The log helper shows every line as the text it is, in its colour, whatever the line looks like.

#include "log_pane.h"

#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// Checks that LogPane writes each line into its QTextEdit as plain text, with markup and entities
// kept as typed, and that warnings and ordinary lines carry their own foreground colours. colourOf
// reads only the first fragment of a block, so it assumes each line has one uniform format.
QColor colourOf(const QTextBlock& block) {
    return block.begin().fragment().charFormat().foreground().color();
}

const char* const kMarkupLines[] = {
    "<b>x</b>",
    "<img src=\"/etc/passwd\">",
    "VZ-LITE <font color=red>2.04</font>",
    "<html><body><h1>big</h1></body></html>",
    "a &amp; b &lt;c&gt;",
    "<!-- hidden -->",
};

TEST(LogPane, MarkupFromOutsideIsShownLiterallyInItsColour) {
    for (const char* line : kMarkupLines) {
        SCOPED_TRACE(line);
        QTextEdit edit;
        edit.setReadOnly(true);
        vz::app::LogPane log(&edit);
        log.append("first");
        log.appendWarning(line);
        log.append(line);

        // Each call adds one block, so the plain text is the three lines joined by newlines, and
        // an entity such as "&amp;" must stay five characters.
        EXPECT_EQ(edit.toPlainText(), QString("first\n%1\n%1").arg(line));
        const QTextDocument* doc = edit.document();
        ASSERT_EQ(doc->blockCount(), 3);
        EXPECT_EQ(colourOf(doc->findBlockByNumber(1)), QColor(Qt::red));
        EXPECT_EQ(colourOf(doc->findBlockByNumber(2)), QColor(Qt::black));

        // replace drops every earlier block and keeps only the given line.
        log.replace(line);
        EXPECT_EQ(edit.toPlainText(), QString(line));
    }
}

TEST(LogPane, LineBreaksStillStartNewParagraphs) {
    QTextEdit edit;
    vz::app::LogPane log(&edit);
    log.appendWarning("【Warning】Not allow two USB plug in PC at the same time!\n");
    log.append("AllCodeCrc:0x00001234-------------------\n\n");
    // A trailing newline ends the paragraph, so "\n\n" leaves an empty block after the second
    // line.
    EXPECT_EQ(
        edit.toPlainText(),
        "【Warning】Not allow two USB plug in PC at the same time!\n\nAllCodeCrc:0x00001234-------------------\n\n");
    EXPECT_EQ(colourOf(edit.document()->firstBlock()), QColor(Qt::red));
}

} // namespace
