// Shared set-up for the editor widget tests: a private settings file (the user's real
// settings are never read or written), a document, and a shown, focused editor widget.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "common/document.h"
#include "common/text.h"
#include "editor/qt/editor_widget.h"
#include "settings/settings_store.h"

namespace qeltest {

// Settings for tests: distinct, pure colours so that a pixel tells which colour painted it.
struct TestColours {
    static constexpr std::int32_t Text = 0x0000FF;          // red
    static constexpr std::int32_t Comment = 0xFF0000;       // blue
    static constexpr std::int32_t Back = 0xFFFFFF;          // white
    static constexpr std::int32_t SelectedText = 0x00FF00;  // green
    static constexpr std::int32_t SelectedBack = 0x000000;  // black
    static constexpr std::int32_t CaretLine = 0x00FFFF;     // yellow
};

class WidgetFixture {
  public:
    // Points the settings store at a fresh file in a temporary directory.
    WidgetFixture() {
        QStandardPaths::setTestModeEnabled(true);
        qel::SetSettingsFile(dir_.filePath(QStringLiteral("settings.ini")));
    }
    ~WidgetFixture() {
        widget_.reset();
        qel::SetSettingsFile(QString());
    }

    void UseTestColours() {
        qel::WriteSetting(qel::kKeyTextColour, QString::number(TestColours::Text));
        qel::WriteSetting(qel::kKeyCommentColour, QString::number(TestColours::Comment));
        qel::WriteSetting(qel::kKeyBackColour, QString::number(TestColours::Back));
        qel::WriteSetting(qel::kKeySelectedTextColour, QString::number(TestColours::SelectedText));
        qel::WriteSetting(qel::kKeySelectedBackColour, QString::number(TestColours::SelectedBack));
        qel::WriteSetting(qel::kKeyCaretLineColour, QString::number(TestColours::CaretLine));
    }

    // Creates the widget on `lines`, shows it with a viewport of about width x height and
    // gives it the focus.
    qel::EditorWidget& Open(std::vector<std::u16string> lines, int width = 480, int height = 320) {
        document_.SetLines(std::move(lines));
        widget_ = std::make_unique<qel::EditorWidget>(document_);
        widget_->resize(width, height);
        widget_->show();
        widget_->activateWindow();
        if (!QTest::qWaitForWindowExposed(widget_.get())) qWarning("window not exposed");
        widget_->setFocus();
        QTest::qWait(0);
        return *widget_;
    }

    // Opens on `lines` in the test colours with the caret line at `caretLine` and without
    // the focus, so that no caret is drawn into the pictures.
    qel::EditorWidget& OpenUnfocused(std::vector<std::u16string> lines, int caretLine) {
        UseTestColours();
        qel::EditorWidget& widget = Open(std::move(lines));
        Caret(caretLine, 0);
        widget.clearFocus();
        return widget;
    }

    qel::EditorWidget& Widget() { return *widget_; }
    qel::Editor& Model() { return widget_->Model(); }
    qel::Document& Doc() { return document_; }
    QWidget* Viewport() { return widget_->viewport(); }

    std::u16string Line(int editorLine) const { return document_[editorLine]; }
    std::vector<std::u16string> Lines() const {
        return {document_.Lines.begin(), document_.Lines.end()};
    }

    // Places the caret and the key-step state as a user could.
    void Caret(int line, int column) {
        Model().CaretLine = line;
        Model().CaretColumn = column;
        Model().RefreshCaretLine();
        Model().KeyDown(qel::EditorKey::OtherKey);
    }

    // Selects from (startLine, startColumn) up to (endLine, endColumn) and repaints.
    void Select(int startLine, int startColumn, int endLine, int endColumn) {
        qel::Editor& e = Model();
        e.SelectionActive = true;
        e.SelectionStartLine = startLine;
        e.SelectionStartColumn = startColumn;
        e.SelectionEndLine = endLine;
        e.SelectionEndColumn = endColumn;
        e.Repaint();
    }

    // Window x of the boundary before `column` of `line` (no horizontal scrolling).
    int ColumnX(int line, int column) const {
        const qel::Editor& e = widget_->Model();
        return e.MarginWidth() - e.LeftColumn * e.CharWidth + e.PrefixWidth(line, column);
    }
    int RowTop(int line) const {
        const qel::Editor& e = widget_->Model();
        return (line - e.TopLine) * e.LineHeight;
    }

    // The viewport as painted now (the caret blinking aside).
    QImage Picture() {
        return widget_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

  private:
    QTemporaryDir dir_;
    qel::Document document_;
    std::unique_ptr<qel::EditorWidget> widget_;
};

// Shows an editor on `document` as the central widget of `window` (which owns it), active
// and focused, so that the window's menu shortcuts are in play as in the IDE.
inline qel::EditorWidget* OpenInWindow(QMainWindow& window, qel::Document& document) {
    auto* editor = new qel::EditorWidget(document);
    window.setCentralWidget(editor);
    window.resize(500, 300);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) qWarning("window not active");
    editor->setFocus();
    return editor;
}

inline QRgb Rgb(std::int32_t colourValue) {
    return qel::ColourFromValue(colourValue).rgb();
}

}  // namespace qeltest
