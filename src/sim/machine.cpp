// The machine's interface: loading, reset, inspection, running, snapshots. The work itself is
// in the files of each part (execute, timers, serial, interrupts, ports, history).
#include "sim/machine.h"

#include <algorithm>

#include "sim/hex.h"
#include "sim/machine_impl.h"

namespace qel::sim {

// --- Snapshot ------------------------------------------------------------------------------

Snapshot::Snapshot() : state_(std::make_unique<MachineState>()) {}
// The copy gets its own MachineState built from the other's, so changing one snapshot never shows
// in the other.
Snapshot::Snapshot(const Snapshot& other)
    : state_(std::make_unique<MachineState>(*other.state_)), transmitted_(other.transmitted_) {}
Snapshot& Snapshot::operator=(const Snapshot& other) {
    if (this != &other) {
        *state_ = *other.state_;
        transmitted_ = other.transmitted_;
    }
    return *this;
}
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;
Snapshot::~Snapshot() = default;
// Compares the pointed-to states, not the pointers, along with the transmit logs.
bool Snapshot::operator==(const Snapshot& other) const {
    return *state_ == *other.state_ && transmitted_ == other.transmitted_;
}

// --- Reset ---------------------------------------------------------------------------------

void Machine::Impl::Reset() {
    // Core and every SFR go to zero first; the ports and SP are then set over that, so any SFR not
    // named here resets to 00H.
    s.Core = CoreState{};
    s.Sfr.fill(0);
    for (std::uint8_t port : {sfr::P0, sfr::P1, sfr::P2, sfr::P3}) SfrRef(port) = 0xFF;
    SfrRef(sfr::SP) = 0x07;
    transmitted.clear();
    receive_errors.clear();
    txd_edges.clear();
    flow.clear();
    history.clear();
    changes.clear();
    error.clear();
    // The pin schedule is replayed from cycle 0; LastP3 and LastP1 are taken only after that, so
    // they hold the pin levels the machine has at reset.
    ForgetQuiet();
    ApplyPinEvents(0);
    s.Core.LastP3 = PinLevels(3);
    s.Core.LastP1 = PinLevels(1);
}

// --- Machine -------------------------------------------------------------------------------

Machine::Machine(Chip chip) : impl_(std::make_unique<Impl>()) {
    impl_->chip = chip;
    impl_->Reset();
}
// Copies the whole Impl: code memory, breakpoints, logs and schedules as well as the running
// state.
Machine::Machine(const Machine& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
Machine& Machine::operator=(const Machine& other) {
    if (this != &other) *impl_ = *other.impl_;
    return *this;
}
Machine::Machine(Machine&&) noexcept = default;
Machine& Machine::operator=(Machine&&) noexcept = default;
Machine::~Machine() = default;

Chip Machine::GetChip() const {
    return impl_->chip;
}
int Machine::IramSize() const {
    return impl_->chip == Chip::I8052 ? 256 : 128;
}

void Machine::LoadImage(std::span<const std::uint8_t> image) {
    // Fills with FFH first, then copies at most 64 KB; a 10-byte image replaces 0000H..0009H and
    // leaves the rest FFH. Bytes past 0x10000 are ignored.
    std::fill(impl_->code.begin(), impl_->code.end(), 0xFF);
    std::copy_n(image.begin(), std::min<std::size_t>(image.size(), 0x10000), impl_->code.begin());
    Reset();
}

void Machine::LoadProgram(const qel::Program& program) {
    LoadImage(program.Image());
}

std::string Machine::LoadHex(std::string_view text) {
    // On a parse error the message is returned before LoadImage, so code memory and state stay as
    // they were.
    HexImage image = ParseHex(text);
    if (!image.Ok()) return image.Error;
    LoadImage(image.Bytes);
    return "";
}

void Machine::Reset() {
    impl_->Reset();
}

void Machine::ClearMemory() {
    // Clears history and changes directly instead of going through SetHistory, so ForgetQuiet is
    // not called and the logging settings stay.
    impl_->s.Iram.fill(0);
    std::fill(impl_->s.Xram.begin(), impl_->s.Xram.end(), 0);
    impl_->history.clear();
    impl_->changes.clear();
}

std::uint64_t Machine::Cycles() const {
    return impl_->s.Core.Cycles;
}
std::uint64_t Machine::Instructions() const {
    return impl_->s.Core.Instructions;
}

std::uint16_t Machine::Pc() const {
    return impl_->s.Core.Pc;
}
void Machine::SetPc(std::uint16_t pc) {
    impl_->s.Core.Pc = pc;
    // Calling SetHistory with the current settings drops the backwards log while keeping logging
    // on or off and the depth unchanged.
    SetHistory(impl_->logging, impl_->history_depth);
}
std::uint8_t Machine::A() const {
    return impl_->Acc();
}
std::uint8_t Machine::B() const {
    return impl_->SfrRaw(sfr::B);
}
std::uint8_t Machine::Psw() const {
    return impl_->ReadSfr(sfr::PSW);
}
std::uint8_t Machine::Sp() const {
    return impl_->SfrRaw(sfr::SP);
}
std::uint16_t Machine::Dptr() const {
    return impl_->DptrValue();
}
std::uint8_t Machine::R(int n) const {
    // n & 7 wraps the index: R(9) reads R1 of the selected bank.
    return impl_->Reg(n & 7);
}
void Machine::SetR(int n, std::uint8_t value) {
    // Bank() gives the bank's base in internal RAM; writing through SetIram drops the backwards
    // log like any other setter.
    SetIram(static_cast<std::uint8_t>(impl_->Bank() + (n & 7)), value);
}

std::uint8_t Machine::Code(std::uint16_t address) const {
    return impl_->code[address];
}
std::uint8_t Machine::Iram(std::uint8_t address) const {
    // On the 8051 addresses 80H and above read 0 and writes to them are ignored.
    return address < IramSize() ? impl_->s.Iram[address] : 0;
}
void Machine::SetIram(std::uint8_t address, std::uint8_t value) {
    if (address >= IramSize()) return;
    impl_->s.Iram[address] = value;
    SetHistory(impl_->logging, impl_->history_depth);
}
std::uint8_t Machine::Sfr(std::uint8_t address) const {
    // Below 80H this reads 0 rather than internal RAM; Direct covers both ranges.
    return address < 0x80 ? 0 : impl_->ReadSfr(address);
}
void Machine::SetSfr(std::uint8_t address, std::uint8_t value) {
    if (address < 0x80) return;
    impl_->SfrRef(address) = value;
    SetHistory(impl_->logging, impl_->history_depth);
}
std::uint8_t Machine::Direct(std::uint8_t address) const {
    return impl_->ReadDirect(address);
}
void Machine::SetDirect(std::uint8_t address, std::uint8_t value) {
    if (address < 0x80) {
        SetIram(address, value);
    } else {
        SetSfr(address, value);
    }
}
bool Machine::Bit(std::uint8_t address) const {
    return impl_->ReadBit(address);
}
void Machine::SetBit(std::uint8_t address, bool value) {
    // The old byte is read raw (a port's latch, not its pins), so setting one port bit does not
    // copy outside pin levels into the latch. For bit 93H the mask is 08H.
    const std::uint8_t byte = Impl::BitByte(address);
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (address & 7));
    const std::uint8_t old = byte < 0x80 ? impl_->s.Iram[byte] : impl_->SfrRaw(byte);
    SetDirect(byte, static_cast<std::uint8_t>(value ? old | mask : old & ~mask));
}
std::uint8_t Machine::Xram(std::uint16_t address) const {
    return impl_->s.Xram[address];
}
void Machine::SetXram(std::uint16_t address, std::uint8_t value) {
    impl_->s.Xram[address] = value;
    SetHistory(impl_->logging, impl_->history_depth);
}

std::uint8_t Machine::PortLatch(int port) const {
    // Port n's SFR lies at 80H + 16n: port 2 gives A0H, which is sfr::P2.
    return impl_->SfrRaw(static_cast<std::uint8_t>(sfr::P0 + 16 * (port & 3)));
}
std::uint8_t Machine::PortExternal(int port) const {
    return impl_->s.Core.External[port & 3];
}
void Machine::SetPortExternal(int port, std::uint8_t levels) {
    impl_->s.Core.External[port & 3] = levels;
    SetHistory(impl_->logging, impl_->history_depth);
}
void Machine::SetPinExternal(int port, int bit, bool level) {
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit & 7));
    const std::uint8_t old = PortExternal(port);
    SetPortExternal(port, static_cast<std::uint8_t>(level ? old | mask : old & ~mask));
}
std::uint8_t Machine::PortPins(int port) const {
    return impl_->PinLevels(port & 3);
}

void Machine::SchedulePins(std::span<const PinEvent> events) {
    std::vector<PinEvent>& schedule = impl_->pin_schedule;
    // Events already applied stay applied; the new ones join those still to come.
    const auto done = static_cast<std::ptrdiff_t>(impl_->s.Core.PinPos);
    schedule.insert(schedule.end(), events.begin(), events.end());
    std::stable_sort(schedule.begin() + done, schedule.end(),
                     [](const PinEvent& a, const PinEvent& b) { return a.Cycle < b.Cycle; });
    impl_->ForgetQuiet();
    impl_->ApplyPinEvents(impl_->s.Core.Cycles);
}

const std::vector<std::uint8_t>& Machine::TransmitLog() const {
    return impl_->transmitted;
}
void Machine::SetReceiveScript(std::vector<std::uint8_t> bytes) {
    impl_->receive_script = std::move(bytes);
    // The script's progress restarts from the first byte, and reception starts at once if the
    // receiver is already enabled.
    impl_->s.Core.RxPos = 0;
    impl_->s.Core.RxBits = 0;
    impl_->s.Core.RxFarStarted = false;
    impl_->s.Core.RxTicks = 0;
    impl_->ForgetQuiet();
    impl_->StartReceiveIfReady();
}
std::size_t Machine::Received() const {
    return impl_->s.Core.RxPos;
}

RunResult Machine::Step() {
    Impl& m = *impl_;
    // A failed machine never executes again; the second check reports a failure caused by this
    // step, and Failed takes priority over Halted.
    if (m.s.Core.Failed) return {StopReason::Error, m.error};
    m.Step();
    if (m.s.Core.Failed) return {StopReason::Error, m.error};
    if (m.s.Core.Halted) return {StopReason::Halt, ""};
    return {};
}

RunResult Machine::Run(const RunLimits& limits) {
    // The template flag selects the loop that calls after_step; here it is off and no callback is
    // passed.
    return impl_->Run<false>(limits, nullptr, nullptr);
}
RunResult Machine::RunWatched(const RunLimits& limits, void (*after_step)(void*), void* context) {
    return impl_->Run<true>(limits, after_step, context);
}

std::uint64_t Machine::BankRegisters() const {
    const Impl& m = *impl_;
    const std::uint8_t* bank = &m.s.Iram[m.Bank()];  // a trace reads this every step
    std::uint64_t word = 0;
    // R7 is shifted in first, so R0 ends in the low byte: R0 = 01H and R1 = 02H give 0201H in the
    // low word.
    for (int n = 7; n >= 0; --n) word = word << 8 | bank[n];
    return word;
}

std::uint64_t Machine::PinsAndFlags() const {
    const Impl& m = *impl_;
    std::uint64_t word = 0;
    // Port 3 is shifted in first so P0 lands in bits 0-7.
    for (int port = 3; port >= 0; --port) word = word << 8 | m.PinLevels(port);
    word |= static_cast<std::uint64_t>(m.SfrRaw(sfr::TCON)) << 32;
    // On the 8051 bits 40-47 stay 0.
    if (m.chip == Chip::I8052) word |= static_cast<std::uint64_t>(m.SfrRaw(sfr::T2CON)) << 40;
    // While the serial port is idle both lines read high: 3 sets bit 0 (RXD) and bit 1 (TXD).
    const std::uint8_t lines = m.SerialActive() ? SerialLines() : 3;
    return word | static_cast<std::uint64_t>(lines) << 48;
}

void Machine::SetBreakpoint(std::uint16_t address, bool on) {
    impl_->breakpoints[address] = on ? 1 : 0;
}
void Machine::ClearBreakpoints() {
    std::fill(impl_->breakpoints.begin(), impl_->breakpoints.end(), 0);
}
bool Machine::Failed() const {
    return impl_->s.Core.Failed;
}
bool Machine::Halted() const {
    // A failed machine also counts as halted.
    return impl_->s.Core.Halted || impl_->s.Core.Failed;
}

Snapshot Machine::Save() const {
    Snapshot snapshot;
    *snapshot.state_ = impl_->s;
    snapshot.transmitted_ = impl_->transmitted;
    return snapshot;
}

void Machine::Restore(const Snapshot& snapshot) {
    impl_->s = *snapshot.state_;
    impl_->ForgetQuiet();
    impl_->transmitted = snapshot.transmitted_;
    // The framing-error list is cut back to the count in the restored state; it is only ever
    // shortened here, never rebuilt.
    if (impl_->receive_errors.size() > impl_->s.Core.RxFramingErrors) {
        impl_->receive_errors.resize(impl_->s.Core.RxFramingErrors);
    }
    impl_->history.clear();
    impl_->changes.clear();
}

void Machine::SetHistory(bool on, std::size_t depth) {
    impl_->ForgetQuiet();  // every setter of the state comes through here
    impl_->logging = on;
    // A depth of 0 becomes 1.
    impl_->history_depth = std::max<std::size_t>(depth, 1);
    impl_->history.clear();
    impl_->changes.clear();
}
std::size_t Machine::HistorySize() const {
    return impl_->history.size();
}
bool Machine::StepBack() {
    return impl_->Undo();
}

void Machine::SetFlowRecording(bool on) {
    impl_->recording_flow = on;
    impl_->flow.clear();
}
const std::vector<FlowEvent>& Machine::FlowEvents() const {
    return impl_->flow;
}
void Machine::ClearFlowEvents() {
    impl_->flow.clear();
}

std::string_view StopName(StopReason reason) {
    switch (reason) {
        case StopReason::None:
            return "";
        case StopReason::Breakpoint:
            return "until";
        case StopReason::CycleLimit:
            return "cycles";
        case StopReason::Halt:
            return "halt";
        case StopReason::StopRequested:
            return "stopped";
        case StopReason::Error:
            return "error";
        case StopReason::Returned:
            return "returned";
    }
    // Reached only for a value outside the enum's named members.
    return "";
}

}  // namespace qel::sim
