/*
 * Simulates a microcontroller boot loader on the far end of a serial Line. While powered off it
 * only counts 7F pulses until enough arrive; after power-on the first pulse boots it at the host's
 * current rate, and later bytes are parsed into pulses or framed commands (46 B9 6A, length,
 * payload, checksum, 16). Each frame's length, end byte, checksum and arrival baud are checked
 * before the payload goes to the generation class's onFrame. TestedSwitchChip covers loaders that
 * test a rate with 8F and switch with 8E; SwitchedChip covers those that switch with 01 and
 * confirm with 05. In both families each command must arrive in its Stage. The first broken rule
 * is logged as a violation, after which the chip ignores all input.
 */
#include "chip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "oscillator.h"

namespace pretend {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The value erase leaves in flash. Writes can only AND bits into it.
constexpr std::uint8_t kErased = 0xFF;

// Sync bytes: the first one after power-on boots the chip, later ones go to onPulse. None of them
// is 46, so a pulse can never be mistaken for a frame start.
bool isPulse(std::uint8_t byte) {
    return byte == 0x7F || byte == 0xFE || byte == 0x92;
}

// Only the low byte of the total is kept, for example 80 + 90 gives 10.
std::uint8_t sum8(const std::uint8_t* data, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += data[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

// Writes big-endian into bytes that must already exist. For example 0x1234 with width 2 gives 12
// 34, and bits above the width are dropped.
void putBig(Bytes& bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
}

// Reads `width` bytes big-endian. A width of at most 4 fits the result.
std::uint32_t getBig(const Bytes& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

// Rounds to the nearest int, with halves going away from zero.
int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

// Tolerance is relative to the wanted value: 0.015 of 11.0592 MHz allows about ±165.9 kHz.
bool within(double actual, double wanted, double fraction) {
    return std::fabs(actual - wanted) <= wanted * fraction;
}

std::string mhz(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f MHz", hz / 1e6);
    return text;
}

}  // namespace

// `digits` is a minimum width with upper-case digits. Sixteen chars hold any 32-bit value.
std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// With an empty path no file is opened, and line() then writes nothing.
Log::Log(const std::string& path) {
    if (!path.empty()) out_.open(path);
}

void Log::line(const std::string& text) {
    if (!out_.is_open()) return;
    out_ << text << '\n';
    // Flushed after every line, so the file holds each line as soon as it is logged.
    out_.flush();
}

// flash_ starts as the configured image, and its size bounds every erase and write.
Chip::Chip(Config config, Line& line, Log& log)
    : config_(std::move(config)), flash_(config_.image), line_(line), log_(log) {}

bool Chip::finished() const {
    // After a violation the chip stays, silent, as a real one that lost track would: the host
    // must see silence, not a port that went away.
    if (power_ != Power::Running) return false;
    // With no greeting the chip is finished as soon as it runs. With a greeting it needs
    // greetingCount sends, and a count of 0 never finishes.
    if (config_.greeting.empty()) return true;
    return config_.greetingCount > 0 && greetingsSent_ >= config_.greetingCount;
}

std::string Chip::summary() const {
    // "written" is nextAddress_, the end of the contiguous bytes written so far.
    std::string text = "erased " + std::to_string(erasedBytes_) + " written " +
                       std::to_string(nextAddress_) + " blocks " + std::to_string(blocksWritten_);
    text += stage_ == Stage::Reset ? " reset" : " no-reset";
    return text;
}

void Chip::onBytes(const std::vector<std::uint8_t>& bytes) {
    // Once a violation is recorded, every byte is dropped.
    if (violation_) return;
    for (std::uint8_t byte : bytes) {
        // A byte that powers the chip on is consumed here, and only the bytes after it in the same
        // chunk are queued.
        if (power_ == Power::Off) {
            onPowerOffByte(byte);
            continue;
        }
        // A silenced chip drops input but still counts as powered.
        if (silent_) continue;
        input_.push_back(byte);
    }
    if (power_ != Power::Off) parse();
}

void Chip::onPowerOffByte(std::uint8_t byte) {
    // Only 7F counts toward power-on; any other byte sent while off is lost.
    if (byte != 0x7F) return;
    ++pulsesBeforePower_;
    // Chatter goes out on odd pulses (the 1st, 3rd and so on) at the host's rate.
    if (config_.chatter && pulsesBeforePower_ % 2 == 1) {
        // What the old program prints on its own, at its own rate: noise the host must not
        // take for the chip.
        const std::string text = "old program says hi\r\n";
        line_.send(Bytes(text.begin(), text.end()), line_.hostBaud());
    }
    // With powerOnPulses 3, the third 7F powers the chip on; the next pulse boots it.
    if (pulsesBeforePower_ < config_.powerOnPulses) return;
    power_ = Power::On;
    note("power on after " + std::to_string(pulsesBeforePower_) + " pulses");
}

void Chip::parse() {
    // Stops when input runs out, a violation or silence sets in, or takeFrame waits for more
    // bytes.
    while (!input_.empty() && !violation_ && !silent_) {
        const std::uint8_t first = input_.front();
        if (power_ == Power::Running) {
            input_.clear();  // the new program reads nothing
            return;
        }
        if (isPulse(first)) {
            input_.erase(input_.begin());
            // The first pulse fixes the handshake rate at whatever rate the host uses, accepts
            // only that rate, and calls onBoot.
            if (!booted_) {
                booted_ = true;
                handshakeBaud_ = line_.hostBaud();
                chipBaud_ = handshakeBaud_;
                expectBauds({handshakeBaud_});
                note("boot at " + std::to_string(handshakeBaud_) + " baud");
                onBoot();
                continue;
            }
            onPulse();
            continue;
        }
        // Between frames only pulses or a 46 start are allowed.
        if (first != 0x46) {
            fail("主机在帧之间发来字节 " + hex(first));
            return;
        }
        if (!takeFrame()) return;
    }
}

bool Chip::takeFrame() {
    // Five bytes (46 B9 6A and the two length bytes) are needed before the length can be read.
    if (input_.size() < 5) return false;
    if (input_[1] != 0xB9 || input_[2] != 0x6A) {
        fail("帧头错误: " + hex(input_[0]) + " " + hex(input_[1]) + " " + hex(input_[2]));
        return false;
    }
    // The length counts from 6A to the closing 16. A one-byte payload with a one-byte sum gives
    // length 6, total 8: 46 B9 6A 00 06 80 SS 16.
    const std::size_t length = (input_[3] << 8) | input_[4];
    const std::size_t minimum = 3 + 1 + checksumBytes_ + 1;
    // The minimum leaves room for a command byte, so payload[0] always exists below.
    if (length < minimum || length > 2048) {
        fail("帧长度不合理: " + std::to_string(length));
        return false;
    }
    const std::size_t total = 2 + length;
    if (input_.size() < total) return false;
    Bytes frameBytes(input_.begin(), input_.begin() + total);
    input_.erase(input_.begin(), input_.begin() + total);
    if (frameBytes.back() != 0x16) {
        fail("帧尾不是 16");
        return false;
    }
    // The sum covers index 2 up to the checksum. In the 8-byte example, sumAt is 6 and bytes 2 to
    // 5 are added.
    const std::size_t sumAt = total - 1 - checksumBytes_;
    unsigned sum = 0;
    for (std::size_t i = 2; i < sumAt; ++i) sum += frameBytes[i];
    const unsigned mask = checksumBytes_ == 2 ? 0xFFFF : 0xFF;
    if ((sum & mask) != getBig(frameBytes, sumAt, checksumBytes_)) {
        fail("帧校验和错误 (命令 " + hex(frameBytes[5]) + ")");
        return false;
    }
    // The payload runs from the command byte at index 5 to the checksum.
    Bytes payload(frameBytes.begin() + 5, frameBytes.begin() + sumAt);
    // The rate is checked only after the frame is whole, so the refusal can name the command.
    if (!baudAccepted(payload)) {
        fail("命令 " + hex(payload[0]) + " 到达时主机在 " + std::to_string(line_.hostBaud()) +
             " 波特, 这一步应在 " + std::to_string(accepted_.front()) + " 波特");
        return false;
    }
    note("frame " + hex(payload[0]) + " len " + std::to_string(payload.size()) + " at " +
         std::to_string(line_.hostBaud()));
    onFrame(payload);
    return true;
}

bool Chip::baudAccepted(const std::vector<std::uint8_t>& payload) const {
    // An empty list (set after an 01 switch) accepts any rate.
    if (accepted_.empty()) return true;
    const int host = line_.hostBaud();
    const int after = rateRightAfter(payload);
    // -1 from rateRightAfter accepts any rate; a positive value also accepts that command's own
    // target rate.
    if (after < 0 || nearBaud(host, after)) return true;
    for (int baud : accepted_) {
        if (nearBaud(host, baud)) return true;
    }
    return false;
}

void Chip::tick() {
    if (violation_ || power_ != Power::Running || config_.greeting.empty()) return;
    if (config_.greetingCount > 0 && greetingsSent_ >= config_.greetingCount) return;
    // A program that prints while nobody reads would fill the line; the real one would just
    // lose the bytes.
    if (line_.pendingForHost() > 256) return;
    // Sent at the greeting's own rate, whatever rate the host listens at.
    line_.send(Bytes(config_.greeting.begin(), config_.greeting.end()), config_.greetingBaud);
    ++greetingsSent_;
}

std::vector<std::uint8_t> Chip::frame(const std::vector<std::uint8_t>& payload) const {
    // Replies use 68 where the host uses 6A. Length and checksum are computed the same way,
    // starting from index 2.
    Bytes bytes = {0x46, 0xB9, 0x68, 0, 0};
    const std::size_t length = payload.size() + 3 + checksumBytes_ + 1;
    putBig(bytes, 3, static_cast<std::uint32_t>(length), 2);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    unsigned sum = 0;
    for (std::size_t i = 2; i < bytes.size(); ++i) sum += bytes[i];
    bytes.resize(bytes.size() + checksumBytes_);
    // putBig keeps only the checksum width of the running sum.
    putBig(bytes, bytes.size() - checksumBytes_, sum, checksumBytes_);
    bytes.push_back(0x16);
    return bytes;
}

void Chip::reply(const std::vector<std::uint8_t>& payload) {
    sendRaw(frame(payload));
}

void Chip::replyAt(const std::vector<std::uint8_t>& payload, int baud) {
    // If the host has not reached `baud`, this is only noted and the reply goes out anyway.
    if (!line_.waitForBaud(baud, 2000)) {
        note("host did not move to " + std::to_string(baud) + " baud (it is at " +
             std::to_string(line_.hostBaud()) + ")");
    }
    line_.send(frame(payload), baud);
}

void Chip::replyGarbled(const std::vector<std::uint8_t>& payload) {
    // Sent at a rate of 1, which cannot match the host's rate, so the host receives the frame
    // garbled.
    line_.send(frame(payload), 1);
}

void Chip::sendRaw(const std::vector<std::uint8_t>& bytes) {
    line_.send(bytes, chipBaud_);
}

void Chip::fail(const std::string& message) {
    // Only the first violation is kept and logged.
    if (violation_) return;
    violation_ = message;
    log_.line("VIOLATION " + message);
}

void Chip::eraseFlash(std::size_t bytes) {
    // The erase is clamped to the flash size. Bytes beyond erasedBytes_ keep their image contents
    // and refuse writes.
    erasedBytes_ = std::min(bytes, flash_.size());
    std::fill(flash_.begin(), flash_.begin() + static_cast<std::ptrdiff_t>(erasedBytes_), kErased);
    note("erased " + std::to_string(erasedBytes_) + " bytes");
    stage_ = Stage::Erased;
}

void Chip::slowErase() {
    if (config_.eraseDelayMs <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(config_.eraseDelayMs));
}

bool Chip::writeBlock(std::size_t address, const std::uint8_t* data, std::size_t size) {
    // Each block must start where the previous one ended.
    if (address != nextAddress_) {
        fail("写入地址 " + hex(static_cast<std::uint32_t>(address), 4) + " 不接续, 应为 " +
             hex(static_cast<std::uint32_t>(nextAddress_), 4));
        return false;
    }
    if (address + size > flash_.size()) {
        fail("写入超出闪存 (" + std::to_string(flash_.size()) + " 字节)");
        return false;
    }
    // Writes must stay inside the erased part, so a block straddling the erased end is refused.
    if (address + size > erasedBytes_) {
        fail("写入未擦除的闪存, 地址 " + hex(static_cast<std::uint32_t>(address), 4));
        return false;
    }
    // Flash programming only clears bits.
    for (std::size_t i = 0; i < size; ++i) flash_[address + i] &= data[i];
    nextAddress_ = address + size;
    ++blocksWritten_;
    stage_ = Stage::Writing;
    return true;
}

void Chip::ackBlock(std::vector<std::uint8_t> payload, bool carriesSum) {
    // writeBlock has already counted this block, so index is the 0-based number of the block just
    // written.
    const int index = blocksWritten_ - 1;
    if (config_.writeDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(config_.writeDelayMs));
    }
    // Silent: from faultBlock on, the chip answers nothing and drops its queue for good.
    if (config_.fault == Fault::Silent && index >= config_.faultBlock) {
        note("fault: silent from block " + std::to_string(index));
        silent_ = true;
        input_.clear();
        return;
    }
    // NoAck: only this one block goes unanswered; later blocks are acknowledged.
    if (config_.fault == Fault::NoAck && index == config_.faultBlock) {
        note("fault: no acknowledgement for block " + std::to_string(index));
        return;
    }
    if (config_.fault != Fault::BadSum || index != config_.faultBlock) {
        reply(payload);
        return;
    }
    note("fault: bad sum for block " + std::to_string(index));
    // An ack that carries the data sum gets a wrong sum inside a valid frame. Otherwise the last
    // checksum byte, just before 16, has its low bit flipped so the frame itself fails.
    if (carriesSum) {
        payload.back() = static_cast<std::uint8_t>(payload.back() ^ 0x5A);
        reply(payload);
        return;
    }
    Bytes bytes = frame(payload);
    bytes[bytes.size() - 2] ^= 0x01;
    sendRaw(bytes);
}

bool Chip::requireStage(std::uint8_t command, Stage low, Stage high) {
    // Stages are compared in declaration order, with both bounds inclusive.
    if (stage_ >= low && stage_ <= high) return true;
    fail("命令 " + hex(command) + " 顺序错误 (阶段 " + std::to_string(static_cast<int>(stage_)) +
         ")");
    return false;
}

void Chip::reset() {
    stage_ = Stage::Reset;
    power_ = Power::Running;
    // A running chip discards input in parse, so whatever followed the reset command is dropped.
    input_.clear();
    note("reset: " + summary());
}

namespace {

// ---------------------------------------------------------------------------------------------
// The older boot loaders: the host tests a rate (8F), the chip answers at it, then the switch
// (8E), answered at the new rate.
class TestedSwitchChip : public Chip {
  public:
    using Chip::Chip;

  protected:
    // The rate the chip's UART runs at for this request.
    virtual int requestedBaud(const Bytes& payload) const = 0;
    // By default the test and switch answers echo the request; the default blocks are 128 bytes,
    // acknowledged with 80.
    virtual Bytes testAnswer(const Bytes& payload) const { return payload; }
    virtual Bytes switchAnswer(const Bytes& payload) const { return payload; }
    virtual int blockSize() const { return 128; }
    virtual std::uint8_t writeAck() const { return 0x80; }

    std::uint16_t modelId() const { return config_.model.id; }

    void onBaudTest(const Bytes& payload) {
        if (!requireStage(payload[0], Stage::Handshake, Stage::Handshake)) return;
        const int baud = requestedBaud(payload);
        note("baud test " + std::to_string(baud));
        // Either way the host goes back to the handshake rate, for the switch or for another
        // test at a lower rate.
        expectBauds({handshakeBaud_});
        // For a refused rate the answer goes out garbled, so the host must try another rate.
        if (refused(baud)) {
            replyGarbled(testAnswer(payload));
            return;
        }
        replyAt(testAnswer(payload), baud);
    }

    // 82 (reset) is accepted at any rate. 8F and 8E are also accepted at the rate they request;
    // any other command must arrive at a rate in accepted_.
    int rateRightAfter(const Bytes& payload) const override {
        if (payload == Bytes{0x82}) return -1;
        if (payload[0] != 0x8F && payload[0] != 0x8E) return 0;
        return requestedBaud(payload);
    }

    void onBaudSwitch(const Bytes& payload) {
        if (!requireStage(payload[0], Stage::Handshake, Stage::Handshake)) return;
        const int baud = requestedBaud(payload);
        if (refused(baud)) {
            replyGarbled(switchAnswer(payload));
            return;
        }
        // The answer goes out at the new rate, and from then on the chip's UART stays there.
        replyAt(switchAnswer(payload), baud);
        chipBaud_ = baud;
        stage_ = Stage::Switched;
        expectBauds({baud});
        note("switched to " + std::to_string(baud));
    }

    bool checkId(const Bytes& payload, std::size_t at) {
        // The model ID is read big-endian at `at`, so at 5 it reads payload[5] and payload[6].
        if (payload.size() >= at + 2 && getBig(payload, at, 2) == modelId()) return true;
        fail("命令 " + hex(payload[0]) + " 中的型号不对");
        return false;
    }

    // 00 00 00 ADDR_H ADDR_L SIZE_H SIZE_L DATA, answered with the data's sum.
    void onWrite(const Bytes& payload) {
        if (!requireStage(payload[0], Stage::Erased, Stage::Writing)) return;
        if (payload.size() < 7) {
            fail("写入帧太短");
            return;
        }
        // The address is at [3..4], the size at [5..6] and the data from index 7. The size must
        // equal blockSize() and match the bytes actually sent.
        const std::size_t size = getBig(payload, 5, 2);
        if (size != static_cast<std::size_t>(blockSize()) || payload.size() != 7 + size) {
            fail("写入块大小 " + std::to_string(size) + ", 数据 " +
                 std::to_string(payload.size() - 7) + " 字节, 应为 " + std::to_string(blockSize()));
            return;
        }
        if (!writeBlock(getBig(payload, 3, 2), payload.data() + 7, size)) return;
        // The ack carries sum8 of the data, so carriesSum lets a BadSum fault corrupt that byte.
        ackBlock({writeAck(), sum8(payload.data() + 7, size)}, true);
    }

    // Erase with a count of 256-byte blocks at payload[3].
    void onCountedErase(const Bytes& payload, Bytes answer) {
        if (!requireStage(payload[0], Stage::Switched, Stage::Switched)) return;
        if (payload.size() < 7) {
            fail("擦除帧太短");
            return;
        }
        // payload[3] counts 256-byte blocks and must be even. For example 0x20 gives 32 blocks,
        // which erases 8192 bytes.
        const std::size_t blocks = payload[3];
        if (blocks % 2 != 0) {
            fail("擦除块数 " + std::to_string(blocks) + " 未按 512 字节对齐");
            return;
        }
        eraseFlash(blocks * 256);
        slowErase();
        reply(answer);
    }

    // The commands every generation here shares; the rest go to onCommand, false when unknown.
    void onFrame(const Bytes& payload) final {
        // The subclass sees each command first and can take over a shared one; Stc89 answers 82
        // before resetting.
        if (onCommand(payload)) return;
        switch (payload[0]) {
            case 0x8F:
                // Subclasses that require a 50 start refuse 8F and 8E until it has arrived.
                if (handshakeStarted(payload)) onBaudTest(payload);
                return;
            case 0x8E:
                if (handshakeStarted(payload)) onBaudSwitch(payload);
                return;
            case 0x00:
                onWrite(payload);
                return;
            // The shared reset sends no answer.
            case 0x82:
                reset();
                return;
            default:
                fail("未知命令 " + hex(payload[0]));
        }
    }
    virtual bool onCommand(const Bytes& payload) = 0;
    virtual bool handshakeStarted(const Bytes& payload) {
        (void)payload;
        return true;
    }

    // 80 00 00 36 01 ID0 ID1 after the switch, answered 80.
    void onPing(const Bytes& payload) {
        if (!requireStage(0x80, Stage::Switched, Stage::Switched)) return;
        if (checkId(payload, 5)) reply({0x80});
    }

    // 50 00 00 36 01 ID0 ID1 opens the handshake on the later boot loaders; answered 8F.
    void onStart(const Bytes& payload) {
        if (!requireStage(0x50, Stage::Handshake, Stage::Handshake)) return;
        if (!checkId(payload, 5)) return;
        // Sets the flag that started() checks before 8F and 8E are allowed.
        started_ = true;
        reply({0x8F});
    }

    bool started(const Bytes& payload) {
        if (started_) return true;
        fail("握手未以 50 开始 (收到 " + hex(payload[0]) + ")");
        return false;
    }

    // 00 and the chip's unique ID.
    Bytes uidAnswer() const {
        Bytes answer = {0x00};
        const Bytes id = uid();
        answer.insert(answer.end(), id.begin(), id.end());
        return answer;
    }

    void onWriteFinish() {
        if (!requireStage(0x69, Stage::Writing, Stage::Writing)) return;
        reply({0x8D});
    }

    bool started_ = false;

    Bytes uid() const {
        // Uses status bytes 31 to 37 when the status is long enough, otherwise a fixed 7-byte ID.
        if (status_.size() >= 38) return Bytes(status_.begin() + 31, status_.begin() + 38);
        return {0x0A, 0x00, 0x00, 0x28, 0x02, 0xC4, 0xEB};
    }

    // 8 counters at [1:17] timing the pulses: clock = baud × counter × 12 / 7.
    void putCounters(int count, int divider) {
        // counter = clock × 7 / (divider × baud). At 11.0592 MHz, divider 12 and 9600 baud this is
        // 77414400 / 115200 = 672.
        const int counter = rounded(config_.clockHz * 7 / (divider * handshakeBaud_));
        // Counters fill offsets 1, 3, 5 and so on; a count of 8 covers bytes 1 to 16.
        for (int i = 0; i < count; ++i) putBig(status_, 1 + 2 * i, counter, 2);
    }
};

class Stc89Chip : public TestedSwitchChip {
  public:
    Stc89Chip(Config config, Line& line, Log& log) : TestedSwitchChip(config, line, log) {
        checksumBytes_ = 1;
    }

  private:
    // Bit 0 of status byte 19 clear selects the smaller dividers, 16 and 6.
    bool sixT() const { return (status_[19] & 0x01) == 0; }

    int requestedBaud(const Bytes& payload) const override {
        const int brt = static_cast<int>(getBig(payload, 1, 2));
        // With bit 0 set at 11.0592 MHz, brt 0xFFDC leaves 36, and 11059200 / (32 × 36) = 9600.
        return rounded(config_.clockHz / ((sixT() ? 16 : 32) * (65536 - brt)));
    }

    void sendStatus() override {
        status_ = recordedStatus(Generation::Stc89, config_.model.id);
        putCounters(8, sixT() ? 6 : 12);
        // This boot loader leaves out the frame's 46 B9 start on its status packet.
        Bytes bytes = frame(status_);
        // Drops 46 B9, so the packet starts at 68.
        bytes.erase(bytes.begin(), bytes.begin() + 2);
        sendRaw(bytes);
    }

    bool onCommand(const Bytes& payload) override {
        switch (payload[0]) {
            case 0x80:
                onPing(payload);
                return true;
            case 0x84:
                onErase(payload);
                return true;
            case 0x8D:
                onOptions(payload);
                return true;
            case 0x50:
                // 50 is answered with a fixed block that echoes option byte status[19].
                reply({0x10, 0xC0, 0x16, status_[19], 0xFF, 0xF1, 0x03, 0xFF, 0x43, 0x43, 0xFC});
                return true;
            case 0x82:
                // Unlike the shared reset, this one answers 80 first.
                reply({0x80});
                reset();
                return true;
            default:
                return false;
        }
    }

    void onErase(const Bytes& payload) {
        if (!requireStage(0x84, Stage::Switched, Stage::Switched)) return;
        // Exactly 84, a block count, and six 33 bytes.
        if (payload.size() != 8 || std::count(payload.begin() + 2, payload.end(), 0x33) != 6) {
            fail("擦除帧应为 84 BLKS 33 33 33 33 33 33");
            return;
        }
        // One size only: the whole flash goes.
        eraseFlash(flash_.size());
        slowErase();
        reply({0x80});
    }

    void onOptions(const Bytes& payload) {
        if (!requireStage(0x8D, Stage::Erased, Stage::Writing)) return;
        // The options must echo status[19] unchanged at payload[1].
        if (payload.size() != 5 || payload[1] != status_[19]) {
            fail("选项字节应原样写回 " + hex(status_[19]));
            return;
        }
        stage_ = Stage::Options;
        reply(payload);
    }
};

class Stc12aChip : public TestedSwitchChip {
  public:
    Stc12aChip(Config config, Line& line, Log& log) : TestedSwitchChip(config, line, log) {
        checksumBytes_ = 1;
    }

  protected:
    int requestedBaud(const Bytes& payload) const override {
        if (payload.size() < 3) return 0;
        // baud = clock / (16 × (256 − payload[2])). At 11.0592 MHz, DC leaves 36, giving 19200;
        // the divisor is never below 16.
        return rounded(config_.clockHz / (16 * (256 - payload[2])));
    }

    void sendStatus() override {
        status_ = recordedStatus(config_.generation, config_.model.id);
        putCounters(8, 12);
        reply(status_);
    }

  private:
    bool onCommand(const Bytes& payload) override {
        switch (payload[0]) {
            case 0x80:
                onPing(payload);
                return true;
            case 0x84:
                onCountedErase(payload, {0x80});
                return true;
            case 0x8D:
                onOptions(payload);
                return true;
            case 0x50:
                reply({0x10, 0xC0, 0x16, 0xF7, 0xFF, 0xBF, 0x03, 0xFF, 0x58, 0x44});
                return true;
            default:
                return false;
        }
    }

    // The recorded session's options frame is 8D and 32 bytes.
    void onOptions(const Bytes& payload) {
        if (!requireStage(0x8D, Stage::Erased, Stage::Writing)) return;
        // Command byte plus 32 option bytes makes 33.
        if (payload.size() != 33) {
            fail("选项帧应为 8D 加 32 字节");
            return;
        }
        stage_ = Stage::Options;
        reply({0x80});
    }
};

class Stc12Chip : public Stc12aChip {
  public:
    Stc12Chip(Config config, Line& line, Log& log) : Stc12aChip(config, line, log) {
        // The same protocol as Stc12a except for two-byte checksums and the overrides below.
        checksumBytes_ = 2;
    }

  private:
    Bytes testAnswer(const Bytes& payload) const override {
        Bytes answer = payload;
        // The test answer is the request plus 04; the switch answer is the same bytes with 84 as
        // command.
        answer.push_back(0x04);
        return answer;
    }
    Bytes switchAnswer(const Bytes& payload) const override {
        Bytes answer = testAnswer(payload);
        answer[0] = 0x84;
        return answer;
    }
    std::uint8_t writeAck() const override { return 0x00; }

    bool handshakeStarted(const Bytes& payload) override { return started(payload); }

    bool onCommand(const Bytes& payload) override {
        switch (payload[0]) {
            case 0x50:
                onStart(payload);
                return true;
            case 0x84:
                onCountedErase(payload, uidAnswer());
                return true;
            case 0x69:
                // 69 must carry the model ID at 5 before the write finish is checked.
                if (checkId(payload, 5)) onWriteFinish();
                return true;
            case 0x8D: {
                if (!requireStage(0x8D, Stage::Erased, Stage::Writing)) return true;
                stage_ = Stage::Options;
                Bytes answer = {0x50};
                // Answered with 50 and every status byte from index 23 on.
                answer.insert(answer.end(), status_.begin() + 23, status_.end());
                reply(answer);
                return true;
            }
            default:
                return false;
        }
    }
};

// STC15 with boot loader 6.x: an ack to re-ack before the status, 65 calibration, 8E switch.
class Stc15aChip : public TestedSwitchChip {
  public:
    Stc15aChip(Config config, Line& line, Log& log) : TestedSwitchChip(config, line, log) {
        checksumBytes_ = 2;
    }

  private:
    // After the boot pulse onBoot sends 80. The host must answer with an 80 frame (WaitAck), and
    // the next pulse sends the status (WaitPulse).
    enum class Boot { WaitAck, WaitPulse, Done };
    Boot boot_ = Boot::WaitAck;
    Bytes calibration_;

    int blockSize() const override { return 64; }
    std::uint8_t writeAck() const override { return 0x00; }

    void onBoot() override { reply({0x80}); }

    void sendStatus() override {
        status_ = recordedStatus(Generation::Stc15a, config_.model.id);
        putCounters(4, 12);
        reply(status_);
    }

    void onPulse() override {
        if (boot_ == Boot::WaitPulse) {
            boot_ = Boot::Done;
            sendStatus();
            return;
        }
        // After that, each prepared calibration answer goes out once, on the next pulse.
        if (calibration_.empty()) return;
        reply(calibration_);
        calibration_.clear();
    }

    int counterFor(std::uint8_t tr0, std::uint8_t tr1) const {
        // Like putCounters, with the clock taken from the trim pair instead of the configured
        // clock.
        return rounded(stc15aFrequency(tr0, tr1) * 7 / (12 * handshakeBaud_));
    }

    // 8E TR0 TR1 BDIV A1 64 FC 00 IAP 20 FF 00: the divider counts from 115200 at 11.0592 MHz
    // or from 230400 at 22.1184 MHz, on the clock the trim gives.
    int requestedBaud(const Bytes& payload) const override {
        // A wrong size or a zero divider gives 0, which also avoids dividing by zero.
        if (payload.size() != 12 || payload[3] == 0) return 0;
        const bool high = payload[6] == 0xB8;
        // For example divider 2 on the low table at exactly 11.0592 MHz gives 57600; other trims
        // scale this in proportion.
        const double nominal = (high ? 230400.0 : 115200.0) / payload[3];
        const double reference = high ? 22118400.0 : 11059200.0;
        return rounded(nominal * stc15aFrequency(payload[1], payload[2]) / reference);
    }

    Bytes switchAnswer(const Bytes& payload) const override {
        Bytes answer = payload;
        answer[0] = 0x84;
        answer.push_back(0x00);
        return answer;
    }

    void onCalibration(const Bytes& payload) {
        if (!requireStage(0x65, Stage::Handshake, Stage::Handshake)) return;
        // Twelve header bytes plus four per challenge, with the count at [11]; three challenges
        // make 24 bytes.
        if (payload.size() < 12 || payload.size() != 12 + 4u * payload[11]) {
            fail("校准帧长度与挑战数不符");
            return;
        }
        calibration_ = payload;
        for (std::size_t at = 12; at < payload.size(); at += 4) {
            // Each challenge's trim pair is at at and at+1, and its counter is written at at+2.
            putBig(calibration_, at + 2, counterFor(payload[at], payload[at + 1]), 2);
        }
    }

    bool handshakeStarted(const Bytes& payload) override { return started(payload); }

    bool onCommand(const Bytes& payload) override {
        if (boot_ == Boot::WaitAck) {
            // The first frame must be exactly 80; a mismatch is a violation, though the boot state
            // still moves on.
            if (payload != Bytes{0x80}) fail("主机应先回 80");
            boot_ = Boot::WaitPulse;
            return true;
        }
        switch (payload[0]) {
            case 0x50:
                onStart(payload);
                return true;
            case 0x65:
                onCalibration(payload);
                return true;
            case 0x84:
                if (!requireStage(0x84, Stage::Switched, Stage::Switched)) return true;
                // Always erases the whole flash, whatever the request holds.
                eraseFlash(flash_.size());
                slowErase();
                reply(uidAnswer());
                return true;
            case 0x69:
                onWriteFinish();
                return true;
            case 0x8D:
                if (!requireStage(0x8D, Stage::Erased, Stage::Writing)) return true;
                stage_ = Stage::Options;
                // Answered with 50 and status bytes 23 to 27.
                reply({0x50, status_[23], status_[24], status_[25], status_[26], status_[27]});
                return true;
            default:
                return false;
        }
    }
};

// ---------------------------------------------------------------------------------------------
// The newer boot loaders (stc89a, stc15, stc8): 01 switch answered at the old rate, 05 ping at
// the new one, 03 erase, 22/02 writes, 04 options. Some put a two-byte tag after the address.
class SwitchedChip : public Chip {
  public:
    SwitchedChip(Config config, Line& line, Log& log) : Chip(config, line, log) {
        checksumBytes_ = 2;
    }

  protected:
    // A tag sits right after the address in tagged pings, erases, writes and options.
    Bytes tag_;  // 46 B9, 5A A5 or nothing
    // A one-byte payload holding resetCommand_ resets the chip; optionSize_ is the length of the
    // 04 block; finishAllowed_ enables 07.
    std::uint8_t resetCommand_ = 0x82;
    std::size_t optionSize_ = 64;
    bool finishAllowed_ = true;

    // The rates the chip's UART may run at after this 01 request.
    virtual std::vector<int> switchRates(const Bytes& payload) const = 0;
    virtual void checkOptions(const Bytes& block) = 0;
    // The default of 0 makes any 00 calibration a violation.
    virtual double calibrationFrequency(std::uint8_t first, std::uint8_t second) const {
        (void)first;
        (void)second;
        return 0;
    }

    void onPulse() override {
        if (calibration_.empty()) return;
        reply(calibration_);
        calibration_.clear();
    }

    void onFrame(const Bytes& payload) override {
        switch (payload[0]) {
            case 0x00:
                onCalibration(payload);
                return;
            case 0x01:
                onSwitch(payload);
                return;
            case 0x05:
                onPing(payload);
                return;
            case 0x03:
                onErase(payload);
                return;
            case 0x22:
            case 0x32:
            case 0x02:
                onWrite(payload);
                return;
            case 0x07:
                onFinish(payload);
                return;
            case 0x04:
                onOptions(payload);
                return;
            default:
                break;
        }
        // Tried after the switch, so a reset command that matches a listed case is handled as that
        // case.
        if (payload[0] == resetCommand_ && payload.size() == 1) {
            reset();
            return;
        }
        fail("未知命令 " + hex(payload[0]));
    }

    int rateRightAfter(const Bytes& payload) const override {
        // Reset is accepted at any rate; every other command only at a rate in accepted_.
        return payload == Bytes{resetCommand_} ? -1 : 0;
    }

  private:
    Bytes calibration_;
    std::vector<int> pendingRates_;

    Bytes withTag(Bytes head) const {
        if (tag_.empty()) return head;
        head.insert(head.end(), tag_.begin(), tag_.end());
        return head;
    }

    bool hasTag(const Bytes& payload, std::size_t at) const {
        // Without a tag there is nothing to check.
        if (tag_.empty()) return true;
        return payload.size() >= at + tag_.size() &&
               std::equal(tag_.begin(), tag_.end(), payload.begin() + at);
    }

    // 00 CNT + (first, second) pairs; the answer is 00 CNT + one count per pair, counted from the
    // host's pulses with the clock the pair gives (clock = count × baud / 2); pairs past CNT
    // are 0.
    void onCalibration(const Bytes& payload) {
        if (!requireStage(0x00, Stage::Handshake, Stage::Handshake)) return;
        if (payload.size() < 4 || payload.size() % 2 != 0) {
            fail("校准帧长度错误");
            return;
        }
        calibration_ = payload;
        // Slot 0 is the pair at bytes 2 and 3, and count = hz × 2 / baud: 24 MHz at 2400 baud
        // gives 20000. Counts are capped at 0xFFFF.
        for (std::size_t at = 2, slot = 0; at < payload.size(); at += 2, ++slot) {
            const double hz = calibrationFrequency(payload[at], payload[at + 1]);
            const int count = slot < payload[1] ? rounded(hz * 2 / handshakeBaud_) : 0;
            // Checked for every pair, including those past CNT.
            if (hz <= 0) {
                fail("这一代芯片没有 RC 校准");
                return;
            }
            putBig(calibration_, at, static_cast<std::uint32_t>(std::min(count, 0xFFFF)), 2);
        }
    }

    void onSwitch(const Bytes& payload) {
        if (!requireStage(0x01, Stage::Handshake, Stage::Handshake)) return;
        pendingRates_ = switchRates(payload);
        // An empty rate list is malformed: nothing is answered and the stage stays Handshake.
        if (pendingRates_.empty()) return;
        std::string rates;
        for (int rate : pendingRates_) rates += " " + std::to_string(rate);
        note("switch requested:" + rates);
        reply({0x01});  // at the old rate; the chip moves afterwards
        // An empty list accepts the 05 at whatever rate the host picks.
        expectBauds({});
    }

    void onPing(const Bytes& payload) {
        // A garbled answer clears the pending rates, so the host must send a new 01 before another
        // 05.
        if (pendingRates_.empty()) {
            fail("05 之前没有切换波特率");
            return;
        }
        const int host = hostBaud();
        int heard = 0;
        for (int rate : pendingRates_) {
            // The last rate that matches and is not refused wins.
            if (nearBaud(host, rate) && !refused(rate)) heard = rate;
        }
        if (heard == 0) {
            // At the wrong rate the chip hears noise, and the host hears noise back; it should
            // go back to the handshake rate and try a lower one.
            note("cannot hear the host at " + std::to_string(host) + " baud");
            replyGarbled({0x05});
            pendingRates_.clear();
            expectBauds({handshakeBaud_});
            return;
        }
        // The expected ping is 05 alone untagged, or 05 00 00 followed by the tag.
        if (payload != withTag(tag_.empty() ? Bytes{0x05} : Bytes{0x05, 0x00, 0x00})) {
            fail("05 帧格式错误");
            return;
        }
        chipBaud_ = heard;
        stage_ = Stage::Switched;
        pendingRates_.clear();
        expectBauds({heard});
        note("switched to " + std::to_string(heard));
        reply({0x05});
    }

    void onErase(const Bytes& payload) {
        if (!requireStage(0x03, Stage::Switched, Stage::Switched)) return;
        // Untagged: 03 X; tagged: 03 X 00 and the tag. X may be 0 or 1, and both erase the whole
        // flash.
        const bool sizeOk = tag_.empty() ? payload.size() == 2 : payload.size() == 3 + tag_.size();
        if (!sizeOk || payload[1] > 1 ||
            (!tag_.empty() && (payload[2] != 0 || !hasTag(payload, 3)))) {
            fail("03 擦除帧格式错误");
            return;
        }
        note(payload[1] == 1 ? "erase code and EEPROM" : "erase code");
        eraseFlash(flash_.size());
        slowErase();
        // The answer carries the model ID big-endian followed by fixed bytes.
        Bytes answer = {0x03,
                        static_cast<std::uint8_t>(config_.model.id >> 8),
                        static_cast<std::uint8_t>(config_.model.id),
                        0xC5,
                        0xF2,
                        0x06,
                        0x7C,
                        0x14};
        reply(answer);
    }

    void onWrite(const Bytes& payload) {
        if (!requireStage(payload[0], Stage::Erased, Stage::Writing)) return;
        const bool first = blocksWritten_ == 0;
        // The first block must use 22, or 32 under the 46 B9 tag. Any other write command counts
        // as a later block.
        const bool firstCommand =
            payload[0] == 0x22 || (payload[0] == 0x32 && tag_ == Bytes{0x46, 0xB9});
        if (first != firstCommand) {
            fail(first ? "第一块应以 22 写入" : "后续块应以 02 写入");
            return;
        }
        // The address is at [1..2], then the tag, then 64 or 128 data bytes.
        const std::size_t dataAt = 3 + tag_.size();
        if (payload.size() <= dataAt || !hasTag(payload, 3)) {
            fail("写入帧格式错误");
            return;
        }
        const std::size_t size = payload.size() - dataAt;
        if (size != 64 && size != 128) {
            fail("写入块 " + std::to_string(size) + " 字节, 应为 64 或 128");
            return;
        }
        if (!writeBlock(getBig(payload, 1, 2), payload.data() + dataAt, size)) return;
        // A fixed ack without a data sum, so a BadSum fault corrupts the frame checksum instead.
        ackBlock({0x02, 0x54}, false);
    }

    void onFinish(const Bytes& payload) {
        if (!finishAllowed_) {
            fail("这一代芯片没有 07 命令");
            return;
        }
        if (!requireStage(0x07, Stage::Writing, Stage::Writing)) return;
        if (payload != withTag({0x07, 0x00, 0x00})) {
            fail("07 帧格式错误");
            return;
        }
        reply({0x07, 0x54});
    }

    void onOptions(const Bytes& payload) {
        if (!requireStage(0x04, Stage::Erased, Stage::Writing)) return;
        const std::size_t blockAt = 3 + tag_.size();
        // Exactly 04 00 00, the tag, and optionSize_ bytes.
        if (payload.size() != blockAt + optionSize_ || payload[1] != 0 || payload[2] != 0 ||
            !hasTag(payload, 3)) {
            fail("04 选项帧应为 04 00 00 加 " + std::to_string(optionSize_) + " 字节");
            return;
        }
        checkOptions(Bytes(payload.begin() + static_cast<std::ptrdiff_t>(blockAt), payload.end()));
        if (broken()) return;
        stage_ = Stage::Options;
        reply({0x04, 0x54});
    }
};

class Stc89aChip : public SwitchedChip {
  public:
    Stc89aChip(Config config, Line& line, Log& log) : SwitchedChip(config, line, log) {
        // Tag 46 B9, reset command FF, a one-byte option block, and no 07.
        tag_ = {0x46, 0xB9};
        resetCommand_ = 0xFF;
        optionSize_ = 1;
        finishAllowed_ = false;
    }

  private:
    void sendStatus() override {
        status_ = recordedStatus(Generation::Stc89a, config_.model.id);
        // One counter: clock = 12 × counter × baud.
        putBig(status_, 13, rounded(config_.clockHz / (12 * handshakeBaud_)), 2);
        reply(status_);
    }

    std::vector<int> switchRates(const Bytes& payload) const override {
        if (payload.size() != 4) return {};
        const int brt = static_cast<int>(getBig(payload, 1, 2));
        // The same 32 × (65536 − brt) divider as Stc89's larger one.
        return {rounded(config_.clockHz / (32 * (65536 - brt)))};
    }

    void checkOptions(const Bytes& block) override {
        // The option byte must echo status[1].
        if (block[0] != status_[1]) fail("选项字节应原样写回 " + hex(status_[1]));
    }
};

class Stc15Chip : public SwitchedChip {
  public:
    Stc15Chip(Config config, Line& line, Log& log) : SwitchedChip(config, line, log) {
        const Bytes status = recordedStatus(Generation::Stc15, config_.model.id);
        // Tagged with 5A A5 only when recorded status byte 17 is at least 72; otherwise untagged.
        if (status[17] >= 0x72) tag_ = {0x5A, 0xA5};
    }

  private:
    void sendStatus() override {
        status_ = recordedStatus(Generation::Stc15, config_.model.id);
        const std::uint32_t clock =
            config_.uncalibrated ? 0xFFFFFFFF : static_cast<std::uint32_t>(config_.clockHz);
        putBig(status_, 8, clock, 4);
        reply(status_);
    }

    double calibrationFrequency(std::uint8_t trim, std::uint8_t range) const override {
        return stc15Frequency(trim, range);
    }

    // 01 PT0 PT1 BAUD_H BAUD_L UT1 UT0 IAP: the programming clock from the trim PT, and the
    // timer counting it whole (a software UART) or in fours (a hardware one).
    std::vector<int> switchRates(const Bytes& payload) const override {
        if (payload.size() != 8) return {};
        const double hz = stc15Frequency(payload[1], payload[2]);
        const int reload = 65536 - static_cast<int>(getBig(payload, 3, 2));
        if (reload <= 0) return {};
        // Two candidates, hardware then software UART: 22.1184 MHz with reload 48 gives 115200 and
        // 460800.
        return {rounded(hz / (4 * reload)), rounded(hz / reload)};
    }

    // The clock the user asked for sits at [23], [25], [27], [29]; the trim in [59], its range
    // + 3F in [60].
    void checkOptions(const Bytes& block) override {
        const std::uint32_t wanted =
            (block[23] << 24) | (block[25] << 16) | (block[27] << 8) | block[29];
        // The range is stored plus 3F, so 3F is subtracted before use.
        const double hz = stc15Frequency(block[59], static_cast<std::uint8_t>(block[60] - 0x3F));
        note("options: clock " + mhz(wanted) + ", trim gives " + mhz(hz));
        // The trimmed clock must lie within 1.5% of the clock asked for.
        if (!within(hz, wanted, 0.015)) {
            fail("写入的微调值让时钟为 " + mhz(hz) + ", 不是选项中的 " + mhz(wanted));
        }
    }
};

class Stc8Chip : public SwitchedChip {
  public:
    Stc8Chip(Config config, Line& line, Log& log) : SwitchedChip(config, line, log) {
        // Tag 5A A5, reset command FF, a 40-byte option block.
        tag_ = {0x5A, 0xA5};
        resetCommand_ = 0xFF;
        optionSize_ = 40;
    }

  private:
    void sendStatus() override {
        status_ = recordedStatus(Generation::Stc8, config_.model.id);
        const std::uint32_t clock =
            config_.uncalibrated ? 0xFFFFFFFF : static_cast<std::uint32_t>(config_.clockHz);
        // The clock field sits at [1..4], all ones when uncalibrated.
        putBig(status_, 1, clock, 4);
        reply(status_);
    }

    double calibrationFrequency(std::uint8_t trim, std::uint8_t fine) const override {
        return stc8Frequency(trim, fine);
    }

    // Programming always runs at 24 MHz, whatever the trim.
    std::vector<int> switchRates(const Bytes& payload) const override {
        if (payload.size() != 8) return {};
        const int reload = 65536 - static_cast<int>(getBig(payload, 3, 2));
        if (reload <= 0) return {};
        // For example reload 52 gives 24e6 / 208 ≈ 115384.6, rounded to 115385.
        return {rounded(24e6 / (4 * reload))};
    }

    // Clock at [24:28], trim and fine adjust at [28], [29], divider at [30].
    void checkOptions(const Bytes& block) override {
        const std::uint32_t wanted = getBig(block, 24, 4);
        // A divider of 0 is taken as 1.
        const int divider = block[30] == 0 ? 1 : block[30];
        const double hz = stc8Frequency(block[28], block[29]) / divider;
        note("options: clock " + mhz(wanted) + ", trim gives " + mhz(hz));
        if (!within(hz, wanted, 0.015)) {
            fail("写入的微调值让时钟为 " + mhz(hz) + ", 不是选项中的 " + mhz(wanted));
        }
    }
};

}  // namespace

std::unique_ptr<Chip> makeChip(const Config& config, Line& line, Log& log) {
    switch (config.generation) {
        case Generation::Stc89:
            return std::make_unique<Stc89Chip>(config, line, log);
        case Generation::Stc89a:
            return std::make_unique<Stc89aChip>(config, line, log);
        case Generation::Stc12a:
            return std::make_unique<Stc12aChip>(config, line, log);
        case Generation::Stc12:
            return std::make_unique<Stc12Chip>(config, line, log);
        case Generation::Stc15a:
            return std::make_unique<Stc15aChip>(config, line, log);
        case Generation::Stc15:
            return std::make_unique<Stc15Chip>(config, line, log);
        case Generation::Stc8:
            return std::make_unique<Stc8Chip>(config, line, log);
    }
    // An enum value outside the listed cases yields nullptr.
    return nullptr;
}

}  // namespace pretend
