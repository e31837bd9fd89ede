// The debugger's settings, in the same store and section as the editor's: the chip, the
// crystal frequency, and the colours of the execution line and of breakpoint dots. The
// options dialog shows them in a box of their own (DebugOptionsBox).
#pragma once

#include <QGroupBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;

namespace qel {

class ColourSwatch;

inline const QString kKeyChip = QStringLiteral("芯片");
inline const QString kKeyCrystal = QStringLiteral("晶振");
inline const QString kKeyExecutionLineColour = QStringLiteral("执行行颜色");
inline const QString kKeyBreakpointColour = QStringLiteral("断点颜色");

inline constexpr int kDefaultChip = 8052;
inline constexpr double kDefaultCrystalMHz = 12.0;
inline constexpr std::int32_t kDefaultExecutionLineColour = 13172680;  // 200, 255, 200
inline constexpr std::int32_t kDefaultBreakpointColour = 255;          // red

struct DebugSettings {
    int Chip = kDefaultChip;  // 8051 or 8052
    double CrystalMHz = kDefaultCrystalMHz;
    std::int32_t ExecutionLineColour = kDefaultExecutionLineColour;
    std::int32_t BreakpointColour = kDefaultBreakpointColour;
};

// Reads the four settings; a missing or unusable text gives the default (a chip other than
// 8051 is an 8052; a crystal outside 0.1..100 MHz is 12 MHz).
DebugSettings ReadDebugSettings();

// The options dialog's box for the four settings.
class DebugOptionsBox : public QGroupBox {
    Q_OBJECT
  public:
    explicit DebugOptionsBox(QWidget* parent);

    void LoadFromStore();
    void LoadDefaults();
    void Save() const;
    // Asks for a colour for one of the two swatches (the dialog's chooser).
    void SetChooser(std::function<std::optional<QColor>()> chooser) {
        chooser_ = std::move(chooser);
    }

    QComboBox* ChipBox() const { return chip_; }
    QComboBox* CrystalBox() const { return crystal_; }
    ColourSwatch* ExecutionLineSwatch() const { return execution_line_; }
    ColourSwatch* BreakpointSwatch() const { return breakpoint_; }

  private:
    void Show(const DebugSettings& settings);

    std::function<std::optional<QColor>()> chooser_;
    QComboBox* chip_ = nullptr;
    QComboBox* crystal_ = nullptr;
    ColourSwatch* execution_line_ = nullptr;
    ColourSwatch* breakpoint_ = nullptr;
};

}  // namespace qel
