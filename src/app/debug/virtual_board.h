// 虚拟硬件: the board around the chip. Eight LEDs and eight buttons on each port (an LED is
// lit when its pin is low, as with LEDs wired to VCC; a switch reverses that), a seven-segment
// digit on a chosen port (segments a..g and the point on bits 0..7, lit when low for a common
// anode, when high for a common cathode), and a serial terminal: what the program sends on
// TXD as GBK text and in hex, and typed text sent to RXD as GBK bytes at the program's baud,
// Enter adding the chosen line ending. Beside them, the speed of runs and the crystal and
// chip of the program. The board's choices are remembered from one session to the next; the
// crystal and the chip are the program's own (the debugger keeps them with its file).
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/debug/debug_controller.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qel::app::debug {

// One LED (a round lamp) or one seven-segment digit, painted from a level.
class Lamp : public QWidget {
    Q_OBJECT
  public:
    explicit Lamp(QWidget* parent);
    void SetLit(bool lit);
    bool Lit() const { return lit_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool lit_ = false;
};

class SevenSegment : public QWidget {
    Q_OBJECT
  public:
    explicit SevenSegment(QWidget* parent);
    // Bit n set: segment n lit (a, b, c, d, e, f, g, point).
    void SetSegments(std::uint8_t segments);
    std::uint8_t Segments() const { return segments_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::uint8_t segments_ = 0;
};

class VirtualBoard : public QWidget {
    Q_OBJECT
  public:
    VirtualBoard(DebugController& controller, QWidget* parent);

    // Reads the ports and the transmit log again; with no chip every lamp is dark.
    void Refresh();
    // After a reset: the buttons' levels go to the chip again; the terminal and the text
    // waiting for RXD are emptied.
    void Restart();
    // For a new program: as Restart, and no switch stays latched from the last one.
    void StartProgram();
    // Reads the speed setting again (the options dialog may have changed it).
    void ApplySettings();

    Lamp* Led(int port, int bit) const { return leds_[static_cast<std::size_t>(port * 8 + bit)]; }
    QPushButton* Button(int port, int bit) const {
        return buttons_[static_cast<std::size_t>(port * 8 + bit)];
    }
    QCheckBox* ReverseLeds() const { return reverse_; }
    QCheckBox* Switches() const { return switches_; }
    QComboBox* DigitPort() const { return digit_port_; }
    QCheckBox* CommonCathode() const { return cathode_; }
    QComboBox* SpeedBox() const { return speed_; }
    QComboBox* CrystalBox() const { return crystal_; }
    QComboBox* ChipBox() const { return chip_; }
    // Shows the program's crystal (MHz) and chip (8051 or 8052) without announcing a choice.
    void ShowMachine(double crystal_mhz, int chip);
    // The crystal typed or chosen, when it is a frequency the debugger takes (0.1..100 MHz).
    std::optional<double> ChosenCrystal() const;
    int ChosenChip() const;
    QComboBox* LineEndingBox() const { return line_ending_; }
    SevenSegment* Digit() const { return digit_; }
    QPlainTextEdit* Terminal() const { return terminal_; }
    QPlainTextEdit* TerminalHex() const { return terminal_hex_; }
    QLineEdit* SendBox() const { return send_box_; }
    // Sends text to RXD as GBK bytes.
    void Send(const QString& text);
    // What Enter in the send box does: the text and the chosen line ending.
    void SendLine(const QString& text);

  signals:
    // The user chose another crystal or chip for the program.
    void MachineChosen();
    // The user typed a crystal the debugger cannot take: why.
    void CrystalRefused(const QString& why);

  private:
    // The parts of the board, built by the constructor in this order.
    QGridLayout* BuildPorts();
    void AddPin(QGridLayout* grid, int port, int bit);
    void BuildPortOptions();
    void BuildDigit();
    void BuildSpeed();
    void BuildTerminal();
    void LayOut(QGridLayout* grid);
    void OnCrystalEntered();
    // Once the stored choices are shown, each change of one is kept.
    void KeepChoicesFromNowOn();
    void SetPin(int port, int bit, bool low);
    void ApplyPins();
    void SendBytes(const std::string& bytes);
    void ReleaseSwitches();
    void LoadChoices();
    void KeepChoices() const;

    DebugController& controller_;
    std::array<Lamp*, 32> leds_{};
    std::array<QPushButton*, 32> buttons_{};
    // The levels the buttons drive onto each port (a bit is 0 while its button holds it low).
    std::array<std::uint8_t, 4> driven_{0xFF, 0xFF, 0xFF, 0xFF};
    QCheckBox* reverse_ = nullptr;
    QCheckBox* switches_ = nullptr;
    QComboBox* digit_port_ = nullptr;
    QCheckBox* cathode_ = nullptr;
    QComboBox* speed_ = nullptr;
    QComboBox* crystal_ = nullptr;
    QString crystal_shown_;  // the crystal's text as last taken, to see a real change
    QComboBox* chip_ = nullptr;
    QComboBox* line_ending_ = nullptr;
    SevenSegment* digit_ = nullptr;
    QPlainTextEdit* terminal_ = nullptr;
    QPlainTextEdit* terminal_hex_ = nullptr;
    QLineEdit* send_box_ = nullptr;
    std::size_t shown_bytes_ = 0;
    // What still has to reach RXD (the part of the script the chip has not taken yet).
    std::vector<std::uint8_t> script_;
};

}  // namespace qel::app::debug
