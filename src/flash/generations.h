// What differs from one boot loader generation to the next: how its status packet reads, the
// rates its dividers can make, and the frames of each step. The session drives any of them
// through the Protocol interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flash/link.h"
#include "flash/models.h"

namespace qel::flash {

// The status packet, read.
struct ChipStatus {
    Generation Gen = Generation::Unknown;
    std::uint16_t ModelId = 0;
    std::uint8_t Bsl = 0;  // BCD, 0x72 = 7.2
    std::string Version;
    double ClockHz = 0;       // 0: the chip does not know (an untrimmed RC oscillator)
    bool InternalRc = false;  // an RC clock the session calibrates (stc15a, stc15, stc8)
    std::vector<std::uint8_t> Payload;
    std::vector<std::string> Words;  // the option bytes in words
};

// Reads the fields every generation shares plus the clock and options of `gen`. Empty when the
// packet is too short for that generation.
std::optional<ChipStatus> ReadStatus(Generation gen, std::span<const std::uint8_t> payload,
                                     std::uint32_t handshakeBaud);

// What the session asks of the transfer.
struct TransferPlan {
    std::uint32_t HandshakeBaud = 2400;
    std::uint32_t TransferBaud = 115200;
    std::optional<std::uint32_t> TrimHz;  // the RC clock wanted (stc15a, stc15, stc8)
    std::uint32_t FlashBytes = 0;
    std::uint32_t EepromBytes = 0;
    bool EraseEeprom = false;
};

class Protocol {
  public:
    virtual ~Protocol() = default;
    virtual SumWidth Sum() const = 0;
    virtual Parity Framing() const = 0;
    virtual std::size_t BlockSize() const = 0;
    // Whether the write acknowledgement carries the block's sum, so the data is checked.
    virtual bool ChecksBlocks() const = 0;
    // The rate the chip's divider really makes for `baud`, or 0 when it cannot be set.
    virtual double ActualBaud(std::uint32_t baud) const = 0;

    // Agrees the transfer rate (calibrating the RC clock on the generations that need it) and
    // leaves the line at that rate. Tries lower rates where a failed test allows it.
    virtual StepResult Connect(Link& link, const TransferPlan& plan) = 0;
    virtual StepResult Erase(Link& link, std::size_t imageBytes) = 0;
    virtual StepResult WriteBlock(Link& link, std::uint32_t address,
                                  std::span<const std::uint8_t> block) = 0;
    // After the last block: the finish frame (where there is one) and the option bytes.
    virtual StepResult Finish(Link& link) = 0;
    virtual StepResult Reset(Link& link) = 0;

    // The clock the chip will run the program at, once calibrated (0 if unchanged).
    virtual std::uint32_t CalibratedHz() const { return 0; }
};

std::unique_ptr<Protocol> MakeProtocol(const ChipStatus& status);

// Rates worth trying: the one asked for, then the standard ones below it down to 9600,
// skipping any the chip's divider misses by more than 3 %.
std::vector<std::uint32_t> CandidateBauds(const Protocol& protocol, std::uint32_t wanted);

}  // namespace qel::flash

namespace qel::flash {

// What the chip sent while the host was pulsing: nothing recognisable yet, the stc15a's
// "ack first" frame, or a status packet in one of the three framings.
struct Detected {
    enum class Kind { None, Ack, Status };
    Kind What = Kind::None;
    FrameFormat Format;
    std::vector<std::uint8_t> Payload;
};
Detected DetectStatus(std::span<const std::uint8_t> received);

// The generation a status packet speaks, from its framing, its first byte, its model and its
// boot loader version; `forced` (-P) only decides for a model not in the table.
struct Identified {
    std::optional<Generation> Gen;  // empty: refused, see Refusal
    std::optional<Model> Known;
    std::string Refusal;  // Chinese
};
Identified Identify(const Detected& status, std::optional<Generation> forced);

}  // namespace qel::flash
