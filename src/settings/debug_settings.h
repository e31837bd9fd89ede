// The debugger's settings, in the same store and section as the editor's: the chip, the
// crystal frequency, the speed of runs, and the colours of the execution line and of
// breakpoint dots. The options dialog shows them in a box of their own (DebugOptionsBox).
// The virtual board's choices are kept under keys of their own here too.
#pragma once

#include <QGroupBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "sim/run_pacer.h"

class QComboBox;

namespace qel {

class ColourSwatch;

inline const QString kKeyChip = QStringLiteral("芯片");
inline const QString kKeyCrystal = QStringLiteral("晶振");
inline const QString kKeyExecutionLineColour = QStringLiteral("执行行颜色");
inline const QString kKeyBreakpointColour = QStringLiteral("断点颜色");
inline const QString kKeyRunSpeed = QStringLiteral("运行速度");
// The board's choices, remembered from one session to the next.
inline const QString kKeyLedsLitHigh = QStringLiteral("LED高电平亮");
inline const QString kKeyButtonsLatch = QStringLiteral("按钮作开关");
inline const QString kKeyDigitPort = QStringLiteral("数码管端口");
inline const QString kKeyCommonCathode = QStringLiteral("共阴极");
inline const QString kKeyEnterSends = QStringLiteral("回车发送");
// Whether the editor shows the code column (addresses, bytes and cycles).
inline const QString kKeyCodeColumn = QStringLiteral("机器码与周期");

inline constexpr int kDefaultChip = 8052;
inline constexpr double kDefaultCrystalMHz = 12.0;
inline constexpr std::int32_t kDefaultExecutionLineColour = 13172680;  // 200, 255, 200
inline constexpr std::int32_t kDefaultBreakpointColour = 255;          // red
inline constexpr sim::RunSpeed kDefaultRunSpeed = sim::RunSpeed::RealTime;

struct DebugSettings {
    int Chip = kDefaultChip;  // 8051 or 8052
    double CrystalMHz = kDefaultCrystalMHz;
    std::int32_t ExecutionLineColour = kDefaultExecutionLineColour;
    std::int32_t BreakpointColour = kDefaultBreakpointColour;
    sim::RunSpeed Speed = kDefaultRunSpeed;
};

// Reads the settings; a missing or unusable text gives the default (a chip other than
// 8051 is an 8052; a crystal outside 0.1..100 MHz is 12 MHz; an unknown speed is 实时).
DebugSettings ReadDebugSettings();

// The speeds as the settings store them and the lists show them, slowest last but one:
// "实时", "1/10", "1/100", "动画", "全速" (in the order of sim::RunSpeed).
QStringList RunSpeedNames();
QString RunSpeedName(sim::RunSpeed speed);
std::optional<sim::RunSpeed> RunSpeedFromName(const QString& name);

// What Enter in the serial terminal sends after the text.
enum class LineEnding { None, Cr, Lf, CrLf };
// "无", "CR", "LF", "CR LF" (in the order of LineEnding).
QStringList LineEndingNames();
LineEnding ReadLineEnding();  // CR LF unless the store says otherwise
QByteArray LineEndingBytes(LineEnding ending);

// A yes/no choice kept as "0" or "1".
bool ReadFlag(const QString& key, bool fallback);
void WriteFlag(const QString& key, bool on);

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
    QComboBox* SpeedBox() const { return speed_; }
    ColourSwatch* ExecutionLineSwatch() const { return execution_line_; }
    ColourSwatch* BreakpointSwatch() const { return breakpoint_; }

  private:
    void Show(const DebugSettings& settings);

    std::function<std::optional<QColor>()> chooser_;
    QComboBox* chip_ = nullptr;
    QComboBox* crystal_ = nullptr;
    QComboBox* speed_ = nullptr;
    ColourSwatch* execution_line_ = nullptr;
    ColourSwatch* breakpoint_ = nullptr;
};

}  // namespace qel
