/*
 * Reads the debugger's global settings with a fallback for each missing or unusable value, and
 * maps run speeds and line endings to their display names by list position. The option box shows
 * the settings as two fixed and editable combo boxes, a speed list and two colour swatches.
 * Clicking a swatch asks the caller's chooser for a colour, and Save writes the boxes back as
 * text. ReadDebugSettings checks that text again on the next load.
 */
#include "settings/debug_settings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "settings/options_window.h"
#include "settings/settings_store.h"

namespace qel {

namespace {

// A stored value that is not an integer falls back as well.
std::int32_t StoredColour(const QString& key, std::int32_t fallback) {
    return IntegerValue(ReadSetting(key, QString::number(fallback))).value_or(fallback);
}

}  // namespace

DebugSettings ReadDebugSettings() {
    DebugSettings s;
    // Any stored chip other than 8051, including text that does not parse, reads as 8052.
    s.Chip = IntegerValue(ReadSetting(kKeyChip, QString::number(kDefaultChip))).value_or(0) == 8051
                 ? 8051
                 : 8052;
    const double mhz = LeadingNumber(ReadSetting(kKeyCrystal, QString::number(kDefaultCrystalMHz)));
    // A crystal outside 0.1 to 100 MHz falls back to the default.
    s.CrystalMHz = mhz >= 0.1 && mhz <= 100.0 ? mhz : kDefaultCrystalMHz;
    s.ExecutionLineColour = StoredColour(kKeyExecutionLineColour, kDefaultExecutionLineColour);
    s.BreakpointColour = StoredColour(kKeyBreakpointColour, kDefaultBreakpointColour);
    // An unknown speed name falls back to the default speed.
    s.Speed = RunSpeedFromName(ReadSetting(kKeyRunSpeed, RunSpeedName(kDefaultRunSpeed)))
                  .value_or(kDefaultRunSpeed);
    return s;
}

QStringList RunSpeedNames() {
    return {QStringLiteral("实时"), QStringLiteral("1/10"), QStringLiteral("1/100"),
            QStringLiteral("动画"), QStringLiteral("全速")};
}

QString RunSpeedName(sim::RunSpeed speed) {
    // The list position is the enum's value in both directions, so the names must stay in enum
    // order; an index past the list gives an empty name.
    return RunSpeedNames().value(static_cast<int>(speed));
}

std::optional<sim::RunSpeed> RunSpeedFromName(const QString& name) {
    // Surrounding spaces are ignored; otherwise the name must match exactly.
    const qsizetype index = RunSpeedNames().indexOf(name.trimmed());
    if (index < 0) return std::nullopt;
    return static_cast<sim::RunSpeed>(index);
}

QStringList LineEndingNames() {
    return {QStringLiteral("无"), QStringLiteral("CR"), QStringLiteral("LF"),
            QStringLiteral("CR LF")};
}

LineEnding ReadLineEnding() {
    const qsizetype index =
        LineEndingNames().indexOf(ReadSetting(kKeyEnterSends, QStringLiteral("CR LF")).trimmed());
    // An unknown name is read as CR LF, the same as the default.
    return index < 0 ? LineEnding::CrLf : static_cast<LineEnding>(index);
}

QByteArray LineEndingBytes(LineEnding ending) {
    switch (ending) {
        // No line ending sends no bytes: the break falls through to the empty return.
        case LineEnding::None:
            break;
        case LineEnding::Cr:
            return QByteArrayLiteral("\r");
        case LineEnding::Lf:
            return QByteArrayLiteral("\n");
        case LineEnding::CrLf:
            return QByteArrayLiteral("\r\n");
    }
    return {};
}

bool ReadFlag(const QString& key, bool fallback) {
    // Any nonzero integer is on; text that does not parse gives the fallback.
    return IntegerValue(ReadSetting(key, fallback ? QStringLiteral("1") : QStringLiteral("0")))
               .value_or(fallback ? 1 : 0) != 0;
}

void WriteFlag(const QString& key, bool on) {
    WriteSetting(key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

DebugOptionsBox::DebugOptionsBox(QWidget* parent) : QGroupBox(QStringLiteral("调试选项"), parent) {
    setObjectName(QStringLiteral("调试框架"));
    chip_ = new QComboBox(this);
    chip_->setObjectName(QStringLiteral("芯片框"));
    chip_->addItems({QStringLiteral("8051"), QStringLiteral("8052")});
    crystal_ = new QComboBox(this);
    crystal_->setObjectName(QStringLiteral("晶振框"));
    // The crystal box is editable, so any text can be typed and saved; the range is checked only
    // when it is read.
    crystal_->setEditable(true);
    crystal_->addItems({QStringLiteral("12"), QStringLiteral("11.0592")});
    // Each file keeps its own chip and crystal; these are what a file without them gets.
    const QString per_file =
        QStringLiteral("打开的文件改用这个值并随文件保存; 没有保存值的文件以它为默认值");
    chip_->setToolTip(per_file);
    crystal_->setToolTip(per_file);
    speed_ = new QComboBox(this);
    speed_->setObjectName(QStringLiteral("运行速度框"));
    speed_->addItems(RunSpeedNames());
    execution_line_ = new ColourSwatch(kKeyExecutionLineColour, this);
    execution_line_->setObjectName(kKeyExecutionLineColour + QStringLiteral("框"));
    breakpoint_ = new ColourSwatch(kKeyBreakpointColour, this);
    breakpoint_->setObjectName(kKeyBreakpointColour + QStringLiteral("框"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("芯片:"), this), 0, 0);
    grid->addWidget(chip_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("晶振 (MHz):"), this), 1, 0);
    grid->addWidget(crystal_, 1, 1);
    grid->addWidget(new QLabel(kKeyRunSpeed + u':', this), 2, 0);
    grid->addWidget(speed_, 2, 1);
    grid->addWidget(new QLabel(kKeyExecutionLineColour + u':', this), 3, 0);
    grid->addWidget(execution_line_, 3, 1);
    grid->addWidget(new QLabel(kKeyBreakpointColour + u':', this), 4, 0);
    grid->addWidget(breakpoint_, 4, 1);
    grid->setRowStretch(5, 1);

    for (ColourSwatch* swatch : {execution_line_, breakpoint_}) {
        // Nothing changes when no chooser is set or it returns no valid colour. The breakpoint
        // swatch takes the choice as its text colour and the execution line as its back colour,
        // the same roles that Save reads.
        connect(swatch, &ColourSwatch::Clicked, this, [this, swatch] {
            const std::optional<QColor> chosen = chooser_ ? chooser_() : std::nullopt;
            if (!chosen || !chosen->isValid()) return;
            if (swatch == breakpoint_) {
                swatch->SetTextColour(*chosen);
            } else {
                swatch->SetBackColour(*chosen);
            }
        });
    }
    // Loaded last, once every widget the values go into exists.
    LoadFromStore();
}

void DebugOptionsBox::Show(const DebugSettings& s) {
    // The chip box is not editable, so a number matching neither item leaves the selection
    // unchanged.
    chip_->setCurrentText(QString::number(s.Chip));
    crystal_->setCurrentText(QString::number(s.CrystalMHz, 'g', 10));
    // The combo's row is the speed's enum value, matching the order of RunSpeedNames.
    speed_->setCurrentIndex(static_cast<int>(s.Speed));
    // The editor's own text and background colours, with their defaults, complete the two
    // previews.
    const QColor text = ColourFromValue(
        IntegerValue(ReadSetting(kKeyTextColour, DefaultSettingText(kKeyTextColour)))
            .value_or(kDefaultTextColour));
    const QColor back = ColourFromValue(
        IntegerValue(ReadSetting(kKeyBackColour, DefaultSettingText(kKeyBackColour)))
            .value_or(kDefaultBackColour));
    // The execution line shows text on its colour; a breakpoint is a dot of its colour on
    // the editor's background.
    execution_line_->SetTextColour(text);
    execution_line_->SetBackColour(ColourFromValue(s.ExecutionLineColour));
    breakpoint_->SetTextColour(ColourFromValue(s.BreakpointColour));
    breakpoint_->SetBackColour(back);
}

void DebugOptionsBox::LoadFromStore() {
    Show(ReadDebugSettings());
}

void DebugOptionsBox::LoadDefaults() {
    // Shows the defaults of DebugSettings without writing them; the store changes only on Save.
    Show(DebugSettings{});
}

void DebugOptionsBox::Save() const {
    WriteSetting(kKeyChip, chip_->currentText());
    WriteSetting(kKeyCrystal, crystal_->currentText());
    // The speed is stored by its shown name, which RunSpeedFromName maps back.
    WriteSetting(kKeyRunSpeed, speed_->currentText());
    WriteSetting(kKeyExecutionLineColour,
                 QString::number(ColourValue(execution_line_->BackColour())));
    WriteSetting(kKeyBreakpointColour, QString::number(ColourValue(breakpoint_->TextColour())));
}

}  // namespace qel
