/*
 * Builds the non-modal, always-on-top options dialog from three boxes (font, editor colours,
 * debugger) and a row of buttons, and moves values between those controls and the settings store.
 * ColourSwatch is a clickable label whose caption and background show one of the editor's colour
 * pairs. A click travels through the connection made in AddSwatch to ChooseFor, which asks the
 * current chooser and repaints every swatch that shows the changed colour. LoadFromStore and
 * LoadDefaults only fill the controls; Preview writes every control back key by key and emits
 * SettingsApplied, and Accept is Preview followed by closing. The constructor must build all
 * controls before it calls LoadFromStore, which uses every one of them.
 */
#include "settings/options_window.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/debug_settings.h"
#include "settings/settings_store.h"

namespace qel {

ColourSwatch::ColourSwatch(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    // Without auto-fill the label would not paint the Window role that UpdatePalette sets, so the
    // background colour would not show.
    setAutoFillBackground(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::Box);
    setMinimumSize(110, 24);
    setCursor(Qt::PointingHandCursor);
}

void ColourSwatch::SetTextColour(const QColor& colour) {
    text_ = colour;
    UpdatePalette();
}

void ColourSwatch::SetBackColour(const QColor& colour) {
    back_ = colour;
    UpdatePalette();
}

// Sets both roles in the active, inactive and disabled groups alike, so the swatch shows the same
// pair when the dialog loses focus or is disabled.
void ColourSwatch::UpdatePalette() {
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::WindowText, text_);
        p.setColor(group, QPalette::Window, back_);
    }
    setPalette(p);
}

void ColourSwatch::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Only a left-button release inside the label counts, so pressing and then dragging off the
    // swatch cancels the click; the base handler runs first either way.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit Clicked();
    }
}

namespace {

QColor StoredColour(const QString& key) {
    const QString text = ReadSetting(key, DefaultSettingText(key));
    // A stored text that is not a colour value shows the default, as the editor would
    // after a fresh start.
    const auto value = IntegerValue(text);
    // A key with no default text parses to nothing as well, so such a key falls back to 0 through
    // value_or.
    return ColourFromValue(value ? *value : IntegerValue(DefaultSettingText(key)).value_or(0));
}

// A flag is on only when its text is an integer equal to 1, so "0", "2", text that is no number,
// and an absent key whose default is not 1 all read as off. IntegerValue rounds and accepts other
// spellings, so "&H1" or "1.4" also read as on.
bool StoredFlag(const QString& key) {
    return IntegerValue(ReadSetting(key, DefaultSettingText(key))).value_or(0) == 1;
}

// Writes the colour in the store's integer form (red in the low byte, see ColourValue), so
// StoredColour reads the same colour back.
QString ColourText(const QColor& colour) {
    return QString::number(ColourValue(colour));
}

// Each token colour as the store holds it, or its default.
std::array<QColor, OptionsWindow::kTokenColours> TokenColours(bool defaults) {
    std::array<QColor, OptionsWindow::kTokenColours> colours;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const QString& key = *OptionsWindow::TokenSwatchKeys()[i];
        // With defaults set, as 默认 asks, each key's default text is parsed and the store is not
        // consulted; otherwise StoredColour gives the stored value with its fallbacks.
        colours[i] = defaults ? ColourFromValue(IntegerValue(DefaultSettingText(key)).value_or(0))
                              : StoredColour(key);
    }
    return colours;
}

}  // namespace

const std::array<const QString*, OptionsWindow::kTokenColours>& OptionsWindow::TokenSwatchKeys() {
    // Pointers to the key strings, so the order here fixes which swatch, which default and which
    // store key share an index; the key texts also serve as the swatches' captions in
    // BuildColourFrame.
    static const std::array<const QString*, kTokenColours> keys = {
        &kKeyNumberColour, &kKeyRegisterColour,  &kKeyDeclarationColour,
        &kKeyLabelColour,  &kKeyStructureColour, &kKeyNameColour};
    return keys;
}

OptionsWindow::OptionsWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("选项窗体"));
    setWindowTitle(QStringLiteral("颜色/字体选项"));
    // Non-modal, so the windows behind it keep taking input while it is open.
    setModal(false);
    // The default chooser opens the system colour dialog starting at white; a cancelled dialog
    // returns an invalid colour, which becomes no answer.
    chooser_ = [this]() -> std::optional<QColor> {
        const QColor colour = QColorDialog::getColor(QColor(Qt::white), this);
        if (!colour.isValid()) return std::nullopt;
        return colour;
    };

    QGroupBox* font_frame = BuildFontFrame();
    QGroupBox* colour_frame = BuildColourFrame();
    debug_box_ = new DebugOptionsBox(this);
    // The box calls through chooser_ at the moment of each click rather than copying it now, so a
    // chooser set later with SetColourChooser serves the debugger swatches too.
    debug_box_->SetChooser([this] { return chooser_ ? chooser_() : std::nullopt; });
    QHBoxLayout* buttons = BuildButtons();

    auto* frames = new QHBoxLayout;
    frames->addWidget(font_frame);
    frames->addWidget(colour_frame);
    frames->addWidget(debug_box_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(frames);
    layout->addLayout(buttons);
    // Fixed size: the dialog takes the size its boxes need and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Runs last because it writes into every control built above, debug_box_ included.
    LoadFromStore();
}

QGroupBox* OptionsWindow::BuildFontFrame() {
    auto* frame = new QGroupBox(QStringLiteral("字体选项"), this);
    frame->setObjectName(QStringLiteral("字体框架"));
    // These starting texts are replaced by LoadFromStore before the constructor returns.
    tab_width_ = new QLineEdit(QStringLiteral("4"), frame);
    tab_width_->setObjectName(QStringLiteral("TAB宽度框"));
    bold_ = new QCheckBox(QStringLiteral("粗体"), frame);
    bold_->setObjectName(QStringLiteral("粗体选项"));
    italic_ = new QCheckBox(QStringLiteral("斜体"), frame);
    italic_->setObjectName(QStringLiteral("斜体选项"));
    font_height_ = new QLineEdit(QStringLiteral("12"), frame);
    font_height_->setObjectName(QStringLiteral("字体高度框"));
    font_width_ = new QLineEdit(QStringLiteral("6"), frame);
    font_width_->setObjectName(QStringLiteral("字体宽度框"));

    auto* grid = new QGridLayout(frame);
    grid->addWidget(new QLabel(QStringLiteral("TAB宽度:"), frame), 0, 0);
    grid->addWidget(tab_width_, 0, 1);
    auto* styles = new QHBoxLayout;
    styles->addWidget(bold_);
    styles->addWidget(italic_);
    grid->addLayout(styles, 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("字体高度:"), frame), 2, 0);
    grid->addWidget(font_height_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("字体宽度:"), frame), 3, 0);
    grid->addWidget(font_width_, 3, 1);
    // The empty fifth row takes the spare height, keeping the four rows at the top when the colour
    // box beside it is taller.
    grid->setRowStretch(4, 1);
    return frame;
}

QGroupBox* OptionsWindow::BuildColourFrame() {
    auto* frame = new QGroupBox(QStringLiteral("颜色选项"), this);
    frame->setObjectName(QStringLiteral("颜色框架"));
    auto* grid = new QGridLayout(frame);
    // The six plain swatches fill rows 0 to 5 in columns 0 and 1; the token swatches below reuse
    // rows 0 to 5 in columns 2 and 3, one per token key.
    text_swatch_ = AddSwatch(grid, QStringLiteral("正文颜色"), 0, 0);
    back_swatch_ = AddSwatch(grid, QStringLiteral("背景颜色"), 1, 0);
    comment_swatch_ = AddSwatch(grid, QStringLiteral("注释颜色"), 2, 0);
    selected_text_swatch_ = AddSwatch(grid, QStringLiteral("选择正文"), 3, 0);
    selected_back_swatch_ = AddSwatch(grid, QStringLiteral("选择背景"), 4, 0);
    caret_line_swatch_ = AddSwatch(grid, QStringLiteral("光标背景"), 5, 0);
    // The token colours in a second column, so that the dialog stays low.
    for (std::size_t i = 0; i < kTokenColours; ++i)
        token_swatches_[i] = AddSwatch(grid, *TokenSwatchKeys()[i], static_cast<int>(i), 2);
    return frame;
}

ColourSwatch* OptionsWindow::AddSwatch(QGridLayout* grid, const QString& name, int row,
                                       int column) {
    // Caption and swatch are parented to the grid's frame, so they are deleted with it.
    QWidget* frame = grid->parentWidget();
    auto* swatch = new ColourSwatch(name, frame);
    // Each swatch's object name is its caption plus 框, e.g. 注释颜色框.
    swatch->setObjectName(name + QStringLiteral("框"));
    grid->addWidget(new QLabel(name + QStringLiteral(":"), frame), row, column);
    grid->addWidget(swatch, row, column + 1);
    // The lambda captures the swatch itself, which is how ChooseFor learns which colour was
    // clicked.
    connect(swatch, &ColourSwatch::Clicked, this, [this, swatch] { ChooseFor(swatch); });
    return swatch;
}

QHBoxLayout* OptionsWindow::BuildButtons() {
    defaults_button_ = new QPushButton(QStringLiteral("默认"), this);
    defaults_button_->setObjectName(QStringLiteral("默认"));
    // Turning auto-default off keeps 确定 as the button that Enter presses, even while 默认 or 取消 has
    // focus.
    defaults_button_->setAutoDefault(false);
    ok_button_ = new QPushButton(QStringLiteral("确定"), this);
    ok_button_->setObjectName(QStringLiteral("确定"));
    ok_button_->setDefault(true);
    // 默认 only refills the controls; nothing reaches the store until 确定.
    connect(defaults_button_, &QPushButton::clicked, this, &OptionsWindow::LoadDefaults);
    connect(ok_button_, &QPushButton::clicked, this, &OptionsWindow::Accept);
    // 取消 closes without saving, as Esc and the close box do.
    cancel_button_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_button_->setObjectName(QStringLiteral("取消"));
    cancel_button_->setAutoDefault(false);
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(defaults_button_);
    buttons->addWidget(ok_button_);
    buttons->addWidget(cancel_button_);
    return buttons;
}

// Each swatch shows a pair the editor draws together, e.g. comment text on the background or text
// on the caret line. The text and back swatches show the same pair, as do the two selection
// swatches, so ChooseFor must keep both of each pair in step.
void OptionsWindow::ShowColours(const Colours& c) {
    text_swatch_->SetTextColour(c.Text);
    text_swatch_->SetBackColour(c.Back);
    back_swatch_->SetTextColour(c.Text);
    back_swatch_->SetBackColour(c.Back);
    comment_swatch_->SetTextColour(c.Comment);
    comment_swatch_->SetBackColour(c.Back);
    selected_text_swatch_->SetTextColour(c.SelectedText);
    selected_text_swatch_->SetBackColour(c.SelectedBack);
    selected_back_swatch_->SetTextColour(c.SelectedText);
    selected_back_swatch_->SetBackColour(c.SelectedBack);
    caret_line_swatch_->SetTextColour(c.Text);
    caret_line_swatch_->SetBackColour(c.CaretLine);
    for (std::size_t i = 0; i < kTokenColours; ++i) {
        token_swatches_[i]->SetTextColour(c.Tokens[i]);
        token_swatches_[i]->SetBackColour(c.Back);
    }
}

void OptionsWindow::LoadFromStore() {
    // Text fields take the stored text as it stands, unparsed, so whatever the store holds shows
    // in the box; flags and colours go through StoredFlag and StoredColour.
    tab_width_->setText(ReadSetting(kKeyTabWidth, DefaultSettingText(kKeyTabWidth)));
    italic_->setChecked(StoredFlag(kKeyItalic));
    bold_->setChecked(StoredFlag(kKeyBold));
    font_height_->setText(ReadSetting(kKeyFontHeight, DefaultSettingText(kKeyFontHeight)));
    font_width_->setText(ReadSetting(kKeyFontWidth, DefaultSettingText(kKeyFontWidth)));
    // The arguments follow the field order of Colours (Text, Comment, Back and so on), not the
    // order of the swatches on screen.
    ShowColours({StoredColour(kKeyTextColour), StoredColour(kKeyCommentColour),
                 StoredColour(kKeyBackColour), StoredColour(kKeySelectedTextColour),
                 StoredColour(kKeySelectedBackColour), StoredColour(kKeyCaretLineColour),
                 TokenColours(false)});
    debug_box_->LoadFromStore();
}

void OptionsWindow::LoadDefaults() {
    tab_width_->setText(QString::number(kDefaultTabWidth));
    // The flags are unchecked directly rather than read from their default texts.
    bold_->setChecked(false);
    italic_->setChecked(false);
    font_height_->setText(QString::number(kDefaultFontHeight));
    font_width_->setText(QString::number(kDefaultFontWidth));
    ShowColours({ColourFromValue(kDefaultTextColour), ColourFromValue(kDefaultCommentColour),
                 ColourFromValue(kDefaultBackColour), ColourFromValue(kDefaultSelectedTextColour),
                 ColourFromValue(kDefaultSelectedBackColour),
                 ColourFromValue(kDefaultCaretLineColour), TokenColours(true)});
    debug_box_->LoadDefaults();
}

// Swatches sharing a colour change together. Text colour goes to the three swatches drawn in plain
// text colour. Background goes to every swatch drawn on it, the token swatches included, but not
// to the caret line or selection swatches, which have backgrounds of their own.
void OptionsWindow::ChooseFor(ColourSwatch* swatch) {
    const std::optional<QColor> chosen = chooser_ ? chooser_() : std::nullopt;
    if (!chosen || !chosen->isValid()) return;  // cancelled: nothing changes
    const QColor colour = *chosen;
    if (swatch == text_swatch_) {
        text_swatch_->SetTextColour(colour);
        back_swatch_->SetTextColour(colour);
        caret_line_swatch_->SetTextColour(colour);
    } else if (swatch == back_swatch_) {
        text_swatch_->SetBackColour(colour);
        back_swatch_->SetBackColour(colour);
        comment_swatch_->SetBackColour(colour);
        for (ColourSwatch* token : token_swatches_) token->SetBackColour(colour);
    } else if (swatch == comment_swatch_) {
        comment_swatch_->SetTextColour(colour);
    } else if (swatch == selected_text_swatch_) {
        selected_text_swatch_->SetTextColour(colour);
        selected_back_swatch_->SetTextColour(colour);
    } else if (swatch == selected_back_swatch_) {
        selected_back_swatch_->SetBackColour(colour);
        selected_text_swatch_->SetBackColour(colour);
    } else if (swatch == caret_line_swatch_) {
        caret_line_swatch_->SetBackColour(colour);
    } else {
        swatch->SetTextColour(colour);  // a token colour
    }
}

// Each value is read from the swatch role it stands for (e.g. the background from back_swatch_'s
// BackColour), which is sound while ChooseFor keeps pairs in step. Every WriteSetting opens the
// store and syncs it, and SettingsApplied is emitted only after the debugger box has saved too.
void OptionsWindow::Preview() {
    WriteSetting(kKeyTabWidth, tab_width_->text());
    WriteSetting(kKeyItalic, italic_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    WriteSetting(kKeyBold, bold_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    WriteSetting(kKeyFontHeight, font_height_->text());
    WriteSetting(kKeyFontWidth, font_width_->text());
    WriteSetting(kKeyTextColour, ColourText(text_swatch_->TextColour()));
    WriteSetting(kKeyCommentColour, ColourText(comment_swatch_->TextColour()));
    WriteSetting(kKeySelectedTextColour, ColourText(selected_text_swatch_->TextColour()));
    WriteSetting(kKeyBackColour, ColourText(back_swatch_->BackColour()));
    WriteSetting(kKeySelectedBackColour, ColourText(selected_back_swatch_->BackColour()));
    WriteSetting(kKeyCaretLineColour, ColourText(caret_line_swatch_->BackColour()));
    for (std::size_t i = 0; i < kTokenColours; ++i) {
        WriteSetting(*TokenSwatchKeys()[i], ColourText(token_swatches_[i]->TextColour()));
    }
    debug_box_->Save();
    emit SettingsApplied();
}

// Preview runs first, so the settings are written and SettingsApplied is sent before accept()
// hides the dialog.
void OptionsWindow::Accept() {
    Preview();
    accept();
}

}  // namespace qel
