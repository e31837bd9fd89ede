// The options dialog 选项窗体: tab width, font size and style and the editor colours, read
// from the settings store when it opens and written back by 确定. The colour swatches
// preview the editor's combinations (text on background, comment on background, selected
// text on the selection, text on the caret line, each token class on background).
#pragma once

#include <QColor>
#include <QDialog>
#include <QLabel>

#include <array>

#include <functional>
#include <optional>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace qel {

class DebugOptionsBox;

// A label whose caption is drawn in one colour on another; a click asks for a new colour.
class ColourSwatch : public QLabel {
    Q_OBJECT
  public:
    ColourSwatch(const QString& caption, QWidget* parent);

    QColor TextColour() const { return text_; }
    QColor BackColour() const { return back_; }
    void SetTextColour(const QColor& colour);
    void SetBackColour(const QColor& colour);

  signals:
    void Clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void UpdatePalette();

    QColor text_;
    QColor back_;
};

class OptionsWindow : public QDialog {
    Q_OBJECT
  public:
    explicit OptionsWindow(QWidget* parent = nullptr);

    // Asks the user for a colour; nothing when the choice was cancelled. The default shows
    // the system's colour dialog; tests put their own answer here.
    using ColourChooser = std::function<std::optional<QColor>()>;
    void SetColourChooser(ColourChooser chooser) { chooser_ = std::move(chooser); }

    // Fills the controls from the settings store (absent keys give the defaults).
    void LoadFromStore();
    // 默认: the defaults into the controls; nothing is saved.
    void LoadDefaults();
    // 预览: saves the settings and asks the editor to apply them.
    void Preview();
    // 确定: Preview, then close.
    void Accept();

    QLineEdit* TabWidthBox() const { return tab_width_; }
    QLineEdit* FontHeightBox() const { return font_height_; }
    QLineEdit* FontWidthBox() const { return font_width_; }
    QCheckBox* BoldOption() const { return bold_; }
    QCheckBox* ItalicOption() const { return italic_; }
    ColourSwatch* TextSwatch() const { return text_swatch_; }
    ColourSwatch* BackSwatch() const { return back_swatch_; }
    ColourSwatch* CommentSwatch() const { return comment_swatch_; }
    ColourSwatch* SelectedTextSwatch() const { return selected_text_swatch_; }
    ColourSwatch* SelectedBackSwatch() const { return selected_back_swatch_; }
    ColourSwatch* CaretLineSwatch() const { return caret_line_swatch_; }
    // The token colours, in the order of TokenSwatchKeys.
    static constexpr std::size_t kTokenColours = 6;
    static const std::array<const QString*, kTokenColours>& TokenSwatchKeys();
    ColourSwatch* TokenSwatch(std::size_t i) const { return token_swatches_[i]; }
    DebugOptionsBox* DebugOptions() const { return debug_box_; }

  signals:
    // The settings were saved; the editor should read them again.
    void SettingsApplied();

  private:
    struct Colours {
        QColor Text, Comment, Back, SelectedText, SelectedBack, CaretLine;
        std::array<QColor, kTokenColours> Tokens;
    };
    // The parts of the dialog, built by the constructor in this order.
    QGroupBox* BuildFontFrame();
    QGroupBox* BuildColourFrame();
    // A swatch named `name` with its caption in front of it, in grid (of the colour frame)
    // at row and column.
    ColourSwatch* AddSwatch(QGridLayout* grid, const QString& name, int row, int column);
    QHBoxLayout* BuildButtons();
    void ShowColours(const Colours& colours);
    void ChooseFor(ColourSwatch* swatch);

    ColourChooser chooser_;
    QLineEdit* tab_width_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QCheckBox* italic_ = nullptr;
    QLineEdit* font_height_ = nullptr;
    QLineEdit* font_width_ = nullptr;
    ColourSwatch* text_swatch_ = nullptr;
    ColourSwatch* back_swatch_ = nullptr;
    ColourSwatch* comment_swatch_ = nullptr;
    ColourSwatch* selected_text_swatch_ = nullptr;
    ColourSwatch* selected_back_swatch_ = nullptr;
    ColourSwatch* caret_line_swatch_ = nullptr;
    std::array<ColourSwatch*, kTokenColours> token_swatches_{};
    DebugOptionsBox* debug_box_ = nullptr;
    QPushButton* defaults_button_ = nullptr;
    QPushButton* ok_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

}  // namespace qel
