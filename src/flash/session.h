// One download: wait for the chip's boot loader, identify it, switch to the transfer rate,
// erase, write the image, write the option bytes back and reset the chip into the new
// program. The faces (command line, IDE) call RunSession and show what it reports; everything
// it needs from the outside world comes in through SessionIo.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flash/clock.h"
#include "flash/models.h"
#include "flash/port.h"

namespace qel::flash {

// What goes into the flash, from address 0 (gaps already filled by whoever built it).
struct FlashImage {
    std::vector<std::uint8_t> Bytes;
};

enum class PowerLine { None, Dtr, Rts };

struct SessionOptions {
    std::string PortName;
    std::uint32_t HandshakeBaud = 2400;   // -l
    std::uint32_t TransferBaud = 115200;  // -b
    std::chrono::milliseconds Timeout{30000};
    // -P: only consulted where the status packet cannot tell the generation by itself; a
    // generation the packet contradicts is an error, never obeyed blindly.
    std::optional<Generation> ForcedGeneration;
    std::optional<std::uint32_t> TrimKhz;  // --trim: the RC clock to calibrate to (stc15, stc8)
    bool EraseEeprom = false;
    bool InfoOnly = false;  // identify the chip, erase and write nothing
    // --power: before pulsing, the line is asserted for half a second (board off) and then
    // released (board on); PowerInvert is for circuits where asserting it powers the board.
    PowerLine Power = PowerLine::None;
    bool PowerInvert = false;
};

// Opens the port by name. Called again while waiting when the port vanished (boards whose
// adapter loses power together with the chip), so it must be cheap to fail.
struct OpenedPort {
    std::unique_ptr<Port> Opened;  // set on success
    PortError Error;               // set on failure
};
using PortOpener = std::function<OpenedPort(const std::string& name)>;

// The chip as its status packet describes it.
struct ChipInfo {
    std::uint16_t ModelId = 0;
    std::string ModelName;  // "STC89C52RC"; "未知型号 (F0 99)" when not in the table
    Generation Gen = Generation::Stc89;
    std::string BootLoaderVersion;         // "7.2.5C"
    std::uint32_t ClockHz = 0;             // measured from the pulses, or the RC clock set/reported
    bool ClockCalibrated = false;          // true: an internal RC clock (reported or trimmed)
    std::vector<std::string> OptionWords;  // the option bytes in words, Chinese
    std::uint32_t FlashBytes = 0;
    std::uint32_t EepromBytes = 0;
};

// Connected is reported twice: once the chip is identified (Baud 0), and again with the
// transfer rate agreed. Writing comes after every block.
enum class Step { Waiting, Connected, Erasing, Writing, Done };

struct Progress {
    Step Now = Step::Waiting;
    std::optional<ChipInfo> Chip;  // from Connected on
    std::size_t BytesWritten = 0;
    std::size_t BytesTotal = 0;
    std::uint32_t Baud = 0;  // the rate in use on the line
    std::string Message;     // a line for the user, Chinese
};
using ProgressFn = std::function<void(const Progress&)>;
// Asked between frames; true stops the session (before the erase the chip is left as it was).
using CancelFn = std::function<bool()>;

struct SessionIo {
    PortOpener Open;
    Clock* Time = nullptr;  // required
    ProgressFn OnProgress;  // optional
    CancelFn Cancelled;     // optional
};

// How far the written blocks were checked: the chip's sum of each block compared with ours
// ("已校验"), or only the chip's acknowledgement ("已确认").
enum class Verification { None, Acknowledged, Summed };

// Exit statuses shared by every face.
enum class ExitStatus : int {
    Ok = 0,           // written, acknowledged and reset (or --info answered)
    ChipFailed = 1,   // refused, a wrong acknowledgement, or silent after it had answered
    Unusable = 2,     // unsupported model, image too big, port error, bad options
    NoChip = 3,       // nothing answered within the timeout
    Cancelled = 130,  // the user stopped it (as a shell reports Ctrl+C)
};

struct SessionResult {
    ExitStatus Exit = ExitStatus::NoChip;
    std::optional<ChipInfo> Chip;
    bool Erased = false;  // the chip's flash was erased (its old program is gone)
    Verification Verified = Verification::None;
    std::uint32_t Baud = 0;  // the transfer rate used, 0 when never switched
    std::size_t BytesWritten = 0;
    std::string Message;  // Chinese; after an erase every failure ends with the re-download advice
    bool Ok() const { return Exit == ExitStatus::Ok; }
};

// Said on every failure or cancel after the erase.
inline constexpr std::string_view kErasedNotWritten = "芯片已擦除, 程序未完整写入, 请重新下载";

SessionResult RunSession(const SessionOptions& options, const FlashImage& image, SessionIo& io);

}  // namespace qel::flash
