/*
 * Drives one download through Session::Run in a fixed order. Run first checks that the image fits
 * 64 KB, then waits for the boot loader's status packet, identifies the generation and reads the
 * status. It then checks the options against the chip and connects at the transfer rate; Transfer
 * erases, writes the blocks, writes the option bytes and resets the chip. Every path that ends the
 * session goes through Finish, which stores the exit status and message in result_, appends the
 * erased-not-written advice while result_.Erased is set, and closes the port. Helpers return an
 * optional SessionResult: an empty one means carry on, and a value is the finished result to
 * return at once.
 */
#include "flash/session.h"

#include <algorithm>
#include <cstdio>

#include "flash/generations.h"
#include "flash/link.h"

namespace qel::flash {

namespace {

using std::chrono::milliseconds;

// Each wait for an answer to a 0x7F pulse lasts this long, so pulses go out roughly every 30 ms.
constexpr milliseconds kPulseEvery{30};
// The pause between attempts to open a port that is missing.
constexpr milliseconds kReopenEvery{200};
// How long the power line keeps the board off.
constexpr milliseconds kPowerOff{500};
// Once received exceeds 4096 bytes, it is cut down to its last 2048, which bounds the buffer while
// keeping recent bytes.
constexpr std::size_t kKeepReceived = 4096;
// The 8051's 64 KB code space. It is the upper limit for any image and the flash size assumed for
// an unknown model.
constexpr std::size_t kAddressSpace = 65536;

// Formats into a 256-byte buffer; snprintf truncates any longer text.
std::string Format(const char* format, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// Holds one download's state. The referenced options, image and io must outlive it, which
// RunSession ensures by running a temporary. port_ is owned here and closed by Finish.
class Session {
  public:
    Session(const SessionOptions& options, const FlashImage& image, SessionIo& io)
        : options_(options), image_(image), io_(io), clock_(*io.Time) {}

    SessionResult Run();

  private:
    SessionResult Finish(ExitStatus exit, std::string message);
    SessionResult Fail(const StepResult& step, const std::string& during);
    void Report(Step step, std::string message);
    bool Cancelled() const { return io_.Cancelled && io_.Cancelled(); }

    std::optional<SessionResult> OpenPort(std::chrono::steady_clock::time_point deadline);
    std::optional<SessionResult> CyclePower();
    std::optional<SessionResult> WaitForStatus(Detected& status);
    std::optional<SessionResult> CheckBeforeErase(const ChipStatus& status);
    SessionResult Transfer(Protocol& protocol, Link& link);

    const SessionOptions& options_;
    const FlashImage& image_;
    SessionIo& io_;
    Clock& clock_;
    std::unique_ptr<Port> port_;
    // result_ accumulates across the steps and is what Finish returns; total_ is the image size
    // before padding.
    SessionResult result_;
    std::size_t total_ = 0;
};

void Session::Report(Step step, std::string message) {
    if (!io_.OnProgress) return;
    Progress progress;
    progress.Now = step;
    progress.Chip = result_.Chip;
    progress.BytesWritten = result_.BytesWritten;
    progress.BytesTotal = total_;
    progress.Baud = result_.Baud;
    progress.Message = std::move(message);
    io_.OnProgress(progress);
}

SessionResult Session::Finish(ExitStatus exit, std::string message) {
    result_.Exit = exit;
    // Any failure or cancel after the erase has begun gets the re-download advice appended after
    // "; ".
    if (exit != ExitStatus::Ok && result_.Erased) {
        message += "; ";
        message += kErasedNotWritten;
    }
    result_.Message = std::move(message);
    // Only success reports Done; a failure is told only through the returned result.
    if (exit == ExitStatus::Ok) Report(Step::Done, result_.Message);
    if (port_) port_->Close();
    return result_;
}

SessionResult Session::Fail(const StepResult& step, const std::string& during) {
    // The outcome decides the exit status: PortFailed is Unusable, and any other non-cancel
    // outcome is blamed on the chip. during names the step and is put before the detail.
    switch (step.Result) {
        case Outcome::Cancelled:
            return Finish(ExitStatus::Cancelled, result_.Erased ? "已取消" : "已取消, 芯片未改动");
        case Outcome::PortFailed:
            return Finish(ExitStatus::Unusable, during + "时" + step.Detail);
        default:
            return Finish(ExitStatus::ChipFailed, during + "时" + step.Detail);
    }
}

std::optional<SessionResult> Session::OpenPort(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Cancel is checked on every attempt, so it takes effect within kReopenEvery while the
        // port is missing.
        if (Cancelled()) return Finish(ExitStatus::Cancelled, "已取消, 芯片未改动");
        OpenedPort opened = io_.Open(options_.PortName);
        if (opened.Opened) {
            port_ = std::move(opened.Opened);
            return std::nullopt;
        }
        // A port that is gone may come back when the board is powered again.
        if (opened.Error.Kind != PortErrorKind::NotFound) {
            return Finish(ExitStatus::Unusable, opened.Error.Message);
        }
        // NotFound is retried until the deadline shared with the pulse wait; any other open error
        // ends the session at once.
        if (clock_.Now() >= deadline) {
            return Finish(ExitStatus::Unusable, opened.Error.Message.empty()
                                                    ? "找不到串口 " + options_.PortName
                                                    : opened.Error.Message);
        }
        clock_.SleepFor(kReopenEvery);
    }
}

std::optional<SessionResult> Session::CyclePower() {
    if (options_.Power == PowerLine::None) return std::nullopt;
    ModemLine line = options_.Power == PowerLine::Dtr ? ModemLine::Dtr : ModemLine::Rts;
    // Asserting the line cuts the board's power unless the circuit is the inverted kind.
    bool off = !options_.PowerInvert;
    // The line is set to off, held for kPowerOff, then set to the opposite value. If the first
    // SetLine fails, both the sleep and the second call are skipped. Example: Dtr without invert
    // asserts DTR, then releases it.
    PortError error = port_->SetLine(line, off);
    if (!error) {
        clock_.SleepFor(kPowerOff);
        error = port_->SetLine(line, !off);
    }
    if (error) return Finish(ExitStatus::Unusable, "无法控制电源线: " + error.Message);
    return std::nullopt;
}

std::optional<SessionResult> Session::WaitForStatus(Detected& status) {
    // One deadline covers opening, reopening and pulsing, so the whole wait is bounded by Timeout.
    auto deadline = clock_.Now() + options_.Timeout;
    Report(Step::Waiting, "请给单片机重新上电 (断电后再通电)…");
    if (auto failed = OpenPort(deadline)) return failed;
    if (PortError error = port_->Configure(options_.HandshakeBaud, Parity::None)) {
        return Finish(ExitStatus::Unusable, error.Message);
    }
    if (auto failed = CyclePower()) return failed;
    std::vector<std::uint8_t> received;
    const std::uint8_t pulse[] = {0x7F};
    while (clock_.Now() < deadline) {
        if (Cancelled()) return Finish(ExitStatus::Cancelled, "已取消, 芯片未改动");
        // Each pass writes one 0x7F and reads for kPulseEvery into received. The read happens only
        // if the write succeeded.
        PortError error = port_->Write(pulse);
        if (!error) error = port_->Read(received, kPulseEvery);
        // The port vanished in the middle of the wait. It is dropped, reopened within the same
        // deadline and configured again; received keeps what it had.
        if (error.Kind == PortErrorKind::NotFound) {
            port_->Close();
            port_.reset();
            if (auto failed = OpenPort(deadline)) return failed;
            if (PortError again = port_->Configure(options_.HandshakeBaud, Parity::None)) {
                return Finish(ExitStatus::Unusable, again.Message);
            }
            continue;
        }
        if (error) return Finish(ExitStatus::Unusable, error.Message);
        if (received.size() > kKeepReceived) {
            // Example: at 4100 bytes, the first 2052 are erased and 2048 remain.
            received.erase(received.begin(), received.end() - kKeepReceived / 2);
        }
        // The whole buffer is scanned again on every pass, so a packet split across reads is found
        // once it is complete.
        status = DetectStatus(received);
        if (status.What == Detected::Kind::Status) return std::nullopt;
        if (status.What == Detected::Kind::Ack) {
            // The 6.x STC15 loader says hello first and wants it echoed before its status.
            received.clear();
            // The hello's payload is framed with a two-byte sum and sent back. received was
            // cleared first, so the same hello is not detected again.
            std::vector<std::uint8_t> ack = EncodeFrame(status.Payload, SumWidth::Two);
            if (PortError sent = port_->Write(ack))
                return Finish(ExitStatus::Unusable, sent.Message);
        }
    }
    // The division truncates: 30000 ms prints 30 seconds, and 1500 ms prints 1.
    return Finish(ExitStatus::NoChip,
                  Format("%lld 秒内没有芯片应答; 请检查串口、接线, 并在等待时给单片机重新上电",
                         static_cast<long long>(options_.Timeout.count() / 1000)));
}

// Copies the status fields and takes the name and sizes from the model table. A model missing from
// the table is named by the two bytes of its id in hex, gets the full 64 KB of flash and keeps an
// EEPROM size of 0.
ChipInfo Describe(const ChipStatus& status, const Identified& identified) {
    ChipInfo info;
    info.ModelId = status.ModelId;
    info.Gen = status.Gen;
    info.BootLoaderVersion = status.Version;
    info.ClockHz = static_cast<std::uint32_t>(status.ClockHz);
    info.ClockCalibrated = status.InternalRc;
    info.OptionWords = status.Words;
    if (identified.Known) {
        info.ModelName = std::string(identified.Known->Name);
        info.FlashBytes = identified.Known->FlashBytes;
        info.EepromBytes = identified.Known->EepromBytes;
    } else {
        info.ModelName = Format("未知型号 (%02X %02X)", status.ModelId >> 8, status.ModelId & 0xFF);
        info.FlashBytes = kAddressSpace;
    }
    return info;
}

// The fields every status packet shares, for a chip no generation here can read further.
ChipStatus NamedOnly(const std::vector<std::uint8_t>& payload, const Model& model) {
    ChipStatus status;
    status.Gen = model.Gen;
    status.ModelId = model.Id;
    status.Bsl = payload[17];
    // The version is byte 17 split into nibbles, high then low, so 0x72 gives "7.2".
    status.Version = Format("%d.%d", payload[17] >> 4, payload[17] & 0x0F);
    return status;
}

std::optional<SessionResult> Session::CheckBeforeErase(const ChipStatus& status) {
    const ChipInfo& chip = *result_.Chip;
    // Both STC89 generations are refused for --erase-eeprom before anything is sent, so the chip
    // stays untouched.
    bool oldStc89 = status.Gen == Generation::Stc89 || status.Gen == Generation::Stc89A;
    if (options_.EraseEeprom && oldStc89) {
        return Finish(
            ExitStatus::Unusable,
            chip.ModelName + " 的引导程序不能单独擦除 EEPROM, 请去掉 --erase-eeprom; 芯片未改动");
    }
    if (options_.TrimKhz && !status.InternalRc) {
        return Finish(ExitStatus::Unusable, chip.ModelName + " 用外部晶振, 不能用 --trim 设定时钟");
    }
    // Identifying the chip writes nothing, so it needs no clock to write with.
    if (status.InternalRc && status.ClockHz == 0 && !options_.TrimKhz && !options_.InfoOnly) {
        return Finish(
            ExitStatus::Unusable,
            chip.ModelName + " 的内部时钟尚未校准, 请用 --trim 指定频率 (kHz), 例如 --trim 11059");
    }
    // With InfoOnly nothing will be written, so the image checks are skipped.
    if (options_.InfoOnly) return std::nullopt;
    if (image_.Bytes.empty()) return Finish(ExitStatus::Unusable, "程序是空的, 没有可下载的内容");
    // This checks the chip's own flash size, not the 64 KB limit Run already checked: a 9000-byte
    // image for an 8192-byte chip stops here, and the chip is left untouched.
    if (image_.Bytes.size() > chip.FlashBytes) {
        return Finish(ExitStatus::Unusable,
                      Format("程序有 %zu 字节, 超出 %s 的程序空间 (%u 字节); 芯片未改动",
                             image_.Bytes.size(), chip.ModelName.c_str(), chip.FlashBytes));
    }
    return std::nullopt;
}

SessionResult Session::Transfer(Protocol& protocol, Link& link) {
    if (Cancelled()) return Finish(ExitStatus::Cancelled, "已取消, 芯片未改动");
    Report(Step::Erasing, "正在擦除…");
    result_.Erased = true;  // from the moment the command leaves, the old program may be gone
    if (StepResult r = protocol.Erase(link, total_); !r.ok()) return Fail(r, "擦除");

    std::size_t block = protocol.BlockSize();
    std::vector<std::uint8_t> data(image_.Bytes);
    // Pads with 0xFF to a whole number of blocks. With a block of 128, 1000 bytes become 1024, so
    // every chunk is a full block.
    data.resize((data.size() + block - 1) / block * block, 0xFF);
    for (std::size_t at = 0; at < data.size(); at += block) {
        if (Cancelled()) return Finish(ExitStatus::Cancelled, "已取消");
        std::span<const std::uint8_t> chunk(data.data() + at, block);
        if (StepResult r = protocol.WriteBlock(link, static_cast<std::uint32_t>(at), chunk);
            !r.ok()) {
            return Fail(r, Format("写入地址 %04zX ", at));
        }
        // Progress counts unpadded bytes: in the example above, the last block reports 1000, not
        // 1024.
        result_.BytesWritten = std::min(at + block, total_);
        Report(Step::Writing, "正在写入…");
    }
    if (Cancelled()) return Finish(ExitStatus::Cancelled, "已取消");
    if (StepResult r = protocol.Finish(link); !r.ok()) return Fail(r, "写选项字节");
    // Verified is set only after Finish succeeds; it is Summed when the protocol checks block
    // sums.
    result_.Verified = protocol.ChecksBlocks() ? Verification::Summed : Verification::Acknowledged;
    if (StepResult r = protocol.Reset(link); !r.ok()) return Fail(r, "复位芯片");
    link.Line().Drain();
    result_.Erased = false;  // the new program is complete: nothing to warn about
    const char* checked = result_.Verified == Verification::Summed ? "已校验" : "已确认";
    return Finish(ExitStatus::Ok,
                  Format("下载完成: %zu 字节, 波特率 %u, %s", total_, result_.Baud, checked));
}

SessionResult Session::Run() {
    // The size limit is checked before the port is touched, so an oversize image fails at once;
    // with InfoOnly the image is ignored.
    if (!options_.InfoOnly && image_.Bytes.size() > kAddressSpace) {
        return Finish(ExitStatus::Unusable,
                      Format("程序有 %zu 字节, 超出 8051 的 64 KB 程序空间", image_.Bytes.size()));
    }
    total_ = image_.Bytes.size();
    Detected detected;
    // detected is filled only when WaitForStatus returns empty.
    if (auto failed = WaitForStatus(detected)) return *failed;

    Identified identified = Identify(detected, options_.ForcedGeneration);
    if (!identified.Gen) {
        // Still say what the chip is, so --info names even a model it cannot program.
        if (identified.Known)
            result_.Chip = Describe(NamedOnly(detected.Payload, *identified.Known), identified);
        return Finish(ExitStatus::Unusable, identified.Refusal + "; 芯片未改动");
    }
    std::optional<ChipStatus> status =
        ReadStatus(*identified.Gen, detected.Payload, options_.HandshakeBaud);
    // An empty status means the payload was too short for the generation.
    if (!status) return Finish(ExitStatus::ChipFailed, "芯片的状态包太短, 无法识别; 芯片未改动");
    result_.Chip = Describe(*status, identified);
    Report(Step::Connected, "已连接 " + result_.Chip->ModelName);
    if (auto failed = CheckBeforeErase(*status)) return *failed;

    std::unique_ptr<Protocol> protocol = MakeProtocol(*status);
    Link link(*port_, clock_, io_.Cancelled);
    link.SetSum(protocol->Sum());
    if (options_.InfoOnly) {
        // Leave the boot loader so the chip runs its program again.
        if (StepResult r = link.Configure(options_.HandshakeBaud, protocol->Framing()); r.ok()) {
            protocol->Reset(link);
        }
        return Finish(ExitStatus::Ok, "已识别 " + result_.Chip->ModelName + ", 未写入任何内容");
    }
    if (StepResult r = link.Configure(options_.HandshakeBaud, protocol->Framing()); !r.ok()) {
        return Fail(r, "设置串口");
    }
    TransferPlan plan;
    plan.HandshakeBaud = options_.HandshakeBaud;
    plan.TransferBaud = options_.TransferBaud;
    // --trim is given in kHz and the plan wants Hz: 11059 becomes 11059000.
    if (options_.TrimKhz) plan.TrimHz = *options_.TrimKhz * 1000;
    plan.FlashBytes = result_.Chip->FlashBytes;
    plan.EepromBytes = result_.Chip->EepromBytes;
    plan.EraseEeprom = options_.EraseEeprom;
    if (StepResult r = protocol->Connect(link, plan); !r.ok()) return Fail(r, "切换波特率");
    // The rate is taken from the link after Connect, not from the option.
    result_.Baud = link.Baud();
    // A nonzero calibrated frequency replaces the reported clock in the chip info.
    if (std::uint32_t hz = protocol->CalibratedHz()) result_.Chip->ClockHz = hz;
    Report(Step::Connected, Format("波特率 %u", result_.Baud));
    return Transfer(*protocol, link);
}

}  // namespace

SessionResult RunSession(const SessionOptions& options, const FlashImage& image, SessionIo& io) {
    // Time and Open are used without further checks later, so a missing one returns Unusable
    // before a Session is built. OnProgress and Cancelled are checked at each use instead.
    if (!io.Time || !io.Open) {
        SessionResult result;
        result.Exit = ExitStatus::Unusable;
        result.Message = "内部错误: 下载会话缺少串口或时钟";
        return result;
    }
    return Session(options, image, io).Run();
}

}  // namespace qel::flash
