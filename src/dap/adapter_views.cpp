// The requests that look at (and edit) a stopped chip: threads, frames, variables,
// expressions, memory and disassembly.
#include <algorithm>

#include "common/platform/path_text.h"
#include "common/text.h"
#include "dap/adapter.h"
#include "dap/base64.h"
#include "dap/disassembly.h"
#include "dap/expressions.h"
#include "dap/memory_reference.h"
#include "dap/variables.h"
#include "sim/names.h"
#include "sim/opcodes.h"
#include "sim/view_edit.h"

namespace qel::dap {

namespace {

// Caps on one readMemory count and on one disassemble request's count and offset, so a huge client
// value cannot make a loop run on; 0x10000 covers a whole 64 KB space.
constexpr std::int64_t kMaxMemoryRead = 0x10000;
constexpr std::int64_t kMaxInstructions = 0x10000;

// Only an integer member counts: a missing member, a float or a string gives fallback, so a count
// of 2.5 reads as if none had been given.
std::int64_t IntegerOr(const Json& args, const char* name, std::int64_t fallback) {
    const auto it = args.find(name);
    return it != args.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

// Empty when the member is missing or not a string; callers treat empty as nothing asked for.
std::string StringOr(const Json& args, const char* name) {
    const auto it = args.find(name);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The bytes a space holds: internal RAM as large as this chip's, external RAM and code the full 64
// KB.
std::int64_t SpaceSize(Space where, const sim::Machine& chip) {
    return where == Space::Iram ? chip.IramSize() : 0x10000;
}

// Callers check address against SpaceSize first, so the casts only narrow a value already in
// range; the final return is reached only for a value outside the three spaces.
std::uint8_t ReadByte(const sim::Machine& chip, Space where, std::int64_t address) {
    const auto a = static_cast<std::uint16_t>(address);
    switch (where) {
        case Space::Iram:
            return chip.Iram(static_cast<std::uint8_t>(a));
        case Space::Xram:
            return chip.Xram(a);
        case Space::Code:
            return chip.Code(a);
    }
    return 0;
}

}  // namespace

// Null for a HEX program, which has no text file; Disassemble then gives its instructions no
// location.
Json Adapter::SourceJson() const {
    if (!debuggee_.FromSource()) return nullptr;
    return {{"name", Utf8OfPath(debuggee_.Path().filename())},
            {"path", Utf8OfPath(debuggee_.Path())}};
}

namespace {

// A HEX file has no text a frame could point into: its frames point into its disassembly,
// one line per instruction as the debuggee numbers the program's lines.
constexpr std::int64_t kDisassemblyReference = 1;

}  // namespace

// For a HEX program the frame names the file with a suffix and points to the disassembly by
// reference, which the client fetches with a source request.
Json Adapter::FrameSourceJson() const {
    if (debuggee_.FromSource()) return SourceJson();
    return {{"name", Utf8OfPath(debuggee_.Path().filename()) + " (反汇编)"},
            {"sourceReference", kDisassemblyReference}};
}

// Serves only the disassembly of a HEX program; a source program, or any other reference, is
// refused. The reference may sit inside the source argument or at the top level, and the inner one
// wins.
void Adapter::Source(const Json& request, const Json& args) {
    if (!Ready(request)) return;
    const Json source = args.value("source", Json::object());
    const std::int64_t reference =
        IntegerOr(source, "sourceReference", IntegerOr(args, "sourceReference", 0));
    if (debuggee_.FromSource() || reference != kDisassemblyReference) {
        channel_.Fail(request, "没有这个源文件");
        return;
    }
    std::string text;
    {
        std::unique_lock lock = Hold();
        const sim::Machine& chip = debuggee_.Chip();
        const sim::OperandNames names = sim::ChipOperandNames(debuggee_.Settings().Chip);
        // One text line per program line in order, so text line k is program line k, the same
        // numbering LineCovering gives frames: the address as four hex digits, two blanks, then
        // the decoded instruction.
        for (const ProgramLine& line : debuggee_.Code().Lines) {
            const auto address = static_cast<std::uint16_t>(line.Address);
            text += sim::QelHex(address, 4) + "  " +
                    sim::Disassemble(sim::DecodeAt(chip, address), names) + "\n";
        }
    }
    channel_.Respond(request, {{"content", std::move(text)}, {"mimeType", "text/x-asm"}});
}

// Answers even before a launch, without Ready: there is one thread, id 1, named 8051 only when the
// loaded program's chip is that one.
void Adapter::Threads(const Json& request, const Json&) {
    std::string name = "8052";
    if (debuggee_.Loaded() && debuggee_.Settings().Chip == sim::Chip::I8051) name = "8051";
    channel_.Respond(request, {{"threads", Json::array({{{"id", 1}, {"name", name}}})}});
}

void Adapter::StackTrace(const Json& request, const Json& args) {
    if (!Ready(request)) return;
    Json frames = Json::array();
    {
        std::unique_lock lock = Hold();
        const sim::Machine& chip = debuggee_.Chip();
        const std::vector<sim::CallFrame>& calls = debuggee_.Session().Frames();
        // The routine's label; without one (a HEX file) the place the frame is at, which the
        // routine's entry would misstate.
        auto frame_name = [this](std::uint16_t address, std::uint16_t entry) {
            const std::u16string label = debuggee_.LabelAt(entry);
            return label.empty() ? sim::QelHex(address, 4) : ToUtf8(label);
        };
        auto add = [&](std::uint16_t address, std::uint16_t entry) {
            // The id is the frame's index in the full list, so it stays the same whatever page of
            // frames the client asks for.
            Json frame = {{"id", static_cast<int>(frames.size())},
                          {"name", frame_name(address, entry)},
                          {"line", 0},
                          {"column", 0},
                          {"instructionPointerReference", MemoryReference(Space::Code, address)}};
            // An address no line covers keeps line and column 0 and no source.
            if (const auto line = debuggee_.LineCovering(address)) {
                frame["line"] = ClientLine(*line);
                frame["column"] = 1;
                frame["source"] = FrameSourceJson();
            }
            frames.push_back(std::move(frame));
        };
        // Innermost first: where the chip is, then each call's site back to the start.
        std::uint16_t where = chip.Pc();
        // With two calls on the stack: frame 0 is the pc inside calls[1].Target, frame 1 the call
        // site calls[1].CallAddress inside calls[0].Target, frame 2 the call site
        // calls[0].CallAddress inside the routine at 0.
        for (std::size_t k = calls.size(); k-- > 0;) {
            add(where, calls[k].Target);
            where = calls[k].CallAddress;
        }
        add(where, 0);
    }
    const auto total = static_cast<std::int64_t>(frames.size());
    // Paging: start is held to 0..total, and levels of 0, negative or too many mean the rest. With
    // 3 frames, startFrame 1 and levels 5, levels becomes 2 and frames 1 and 2 go out with
    // totalFrames 3.
    const std::int64_t start = std::clamp<std::int64_t>(IntegerOr(args, "startFrame", 0), 0, total);
    std::int64_t levels = IntegerOr(args, "levels", 0);
    if (levels <= 0 || levels > total - start) levels = total - start;
    Json some = Json::array();
    for (std::int64_t k = start; k < start + levels; ++k)
        some.push_back(frames[static_cast<std::size_t>(k)]);
    channel_.Respond(request, {{"stackFrames", std::move(some)}, {"totalFrames", total}});
}

void Adapter::Scopes(const Json& request, const Json&) {
    if (!Ready(request)) return;
    channel_.Respond(request, ScopesBody());
}

void Adapter::Variables(const Json& request, const Json& args) {
    if (!Ready(request)) return;
    std::optional<Json> body;
    {
        std::unique_lock lock = Hold();
        // An unknown variablesReference (0 when none was given) comes back empty and is refused
        // below.
        body = VariablesBody(static_cast<int>(IntegerOr(args, "variablesReference", 0)), debuggee_);
    }
    if (!body) {
        channel_.Fail(request, "没有这个变量组");
        return;
    }
    channel_.Respond(request, std::move(*body));
}

void Adapter::SetVariable(const Json& request, const Json& args) {
    if (!Ready(request)) return;
    Json body;
    std::string error;
    {
        std::unique_lock lock = Hold();
        const int reference = static_cast<int>(IntegerOr(args, "variablesReference", 0));
        const std::string name = StringOr(args, "name");
        // A refusal carries its own text; when the edit passes that check but SetVariable still
        // returns text, a general message naming the variable replaces it.
        error = SetVariableRefusal(reference, name, StringOr(args, "value"), debuggee_);
        if (error.empty() &&
            !dap::SetVariable(reference, name, StringOr(args, "value"), debuggee_, body).empty()) {
            error = "不能设置 " + name;
        }
    }
    if (!error.empty()) {
        channel_.Fail(request, error);
        return;
    }
    // The response goes out before ChipChanged, and ChipChanged runs only after a successful edit.
    channel_.Respond(request, std::move(body));
    ChipChanged();
}

void Adapter::Evaluate(const Json& request, const Json& args) {
    if (!Ready(request)) return;
    Json body;
    std::string error;
    {
        std::unique_lock lock = Hold();
        // EvaluateExpression fills body and returns empty text on success; any error text goes to
        // the client unchanged.
        error = EvaluateExpression(StringOr(args, "expression"), debuggee_, body);
    }
    if (!error.empty()) {
        channel_.Fail(request, error);
        return;
    }
    channel_.Respond(request, std::move(body));
}

std::optional<MemoryPlace> Adapter::Place(const Json& request, const Json& args) {
    // Fails request itself when the reference is missing or cannot be parsed, so callers only
    // return on nullopt.
    const std::string reference = StringOr(args, "memoryReference");
    auto place = ParseMemoryReference(reference);
    if (!place) {
        channel_.Fail(request, reference.empty() ? "没有内存位置" : "不是内存位置: " + reference);
        return std::nullopt;
    }
    // Any offset beyond the 64 KB spaces is as good as this one, and cannot overflow.
    place->Address += std::clamp<std::int64_t>(IntegerOr(args, "offset", 0), -0x20000, 0x20000);
    return place;
}

void Adapter::ReadMemory(const Json& request, const Json& args) {
    if (!Ready(request)) return;
    const auto place = Place(request, args);
    if (!place) return;
    const std::int64_t start = place->Address;
    // count is held to 0..64 KB; a negative count reads nothing.
    const std::int64_t count =
        std::clamp<std::int64_t>(IntegerOr(args, "count", 0), 0, kMaxMemoryRead);
    std::string bytes;
    std::int64_t unreadable = 0;
    {
        std::unique_lock lock = Hold();
        const sim::Machine& chip = debuggee_.Chip();
        const std::int64_t size = SpaceSize(place->Where, chip);
        // Reading stops at the first address outside the space, and every byte from there to the
        // end counts as unreadable: with internal RAM of 256 bytes, start 250 and count 10 read 6
        // bytes and report 4 unreadable. A negative start makes all count bytes unreadable.
        for (std::int64_t a = start; a < start + count; ++a) {
            if (a < 0 || a >= size) {
                unreadable = start + count - a;
                break;
            }
            bytes += static_cast<char>(ReadByte(chip, place->Where, a));
        }
    }
    // The address reported is start, held at 0 when a negative offset took it below.
    Json body = {{"address", MemoryReference(Space::Code, static_cast<std::uint32_t>(
                                                              std::max<std::int64_t>(start, 0)))},
                 {"data", EncodeBase64(bytes)}};
    if (unreadable > 0) body["unreadableBytes"] = unreadable;
    channel_.Respond(request, std::move(body));
}

void Adapter::WriteMemory(const Json& request, const Json& args) {
    if (!Ready(request)) return;
    const auto place = Place(request, args);
    if (!place) return;
    // Bad base64 fails the whole request before any byte is written.
    const auto data = DecodeBase64(StringOr(args, "data"));
    if (!data) {
        channel_.Fail(request, "data 不是 base64");
        return;
    }
    const std::int64_t start = place->Address;
    const sim::ViewLocation location = place->Where == Space::Iram   ? sim::ViewLocation::Iram
                                       : place->Where == Space::Xram ? sim::ViewLocation::Xram
                                                                     : sim::ViewLocation::Code;
    std::string error;
    std::size_t written = 0;
    {
        std::unique_lock lock = Hold();
        sim::Machine& chip = debuggee_.Chip();
        // Writes one byte at a time and stops at the first error; the bytes before it stay
        // written. The bound 0xFFFF is the same for every space.
        for (std::size_t i = 0; i < data->size() && error.empty(); ++i) {
            const std::int64_t a = start + static_cast<std::int64_t>(i);
            if (a < 0 || a > 0xFFFF) {
                error = "地址 " + std::to_string(a) + " 在存储器之外";
                break;
            }
            const sim::ViewEdit edit = {location, static_cast<std::uint32_t>(a),
                                        static_cast<std::uint8_t>((*data)[i])};
            error = EditRefusal(chip, edit);
            // An edit that passes EditRefusal but whose apply still returns text gets a general
            // message with the address.
            if (error.empty() && !sim::ApplyViewEdit(chip, edit).empty()) {
                error = "不能写入地址 " + sim::QelHex(edit.Address, 4);
            }
            if (error.empty()) ++written;
        }
    }
    // Without allowPartial, or when nothing got written, an error fails the request; bytes written
    // before it still changed the chip, so ChipChanged runs. With allowPartial and 3 of 5 bytes
    // written, the response reports bytesWritten 3.
    if (!error.empty() && (written == 0 || !args.value("allowPartial", false))) {
        channel_.Fail(request, error);
        if (written > 0) ChipChanged();
        return;
    }
    channel_.Respond(request, {{"bytesWritten", written}});
    // Sent only when memory_events_ is set; it repeats the client's own reference and offset with
    // the count actually written.
    if (memory_events_) {
        channel_.Event("memory", {{"memoryReference", StringOr(args, "memoryReference")},
                                  {"offset", IntegerOr(args, "offset", 0)},
                                  {"count", written}});
    }
    ChipChanged();
}

void Adapter::Disassemble(const Json& request, const Json& args) {
    if (!Ready(request)) return;
    const auto place = Place(request, args);
    if (!place) return;
    // Count and offset are clamped to the same 64 KB bound; the offset may be negative, to list
    // instructions before the reference.
    const std::int64_t count =
        std::clamp<std::int64_t>(IntegerOr(args, "instructionCount", 0), 0, kMaxInstructions);
    const std::int64_t offset = std::clamp<std::int64_t>(IntegerOr(args, "instructionOffset", 0),
                                                         -kMaxInstructions, kMaxInstructions);
    Json list = Json::array();
    {
        std::unique_lock lock = Hold();
        const sim::Machine& chip = debuggee_.Chip();
        const sim::OperandNames names = sim::ChipOperandNames(chip.GetChip());
        const Json source = SourceJson();
        for (const InstructionSlot& slot :
             InstructionWindow(debuggee_.InstructionStarts(), place->Address, offset, count)) {
            // A slot InstructionWindow marks invalid goes out as an empty instruction with the
            // hint invalid.
            if (!slot.Valid) {
                list.push_back({{"address", SlotAddress(slot)},
                                {"instruction", ""},
                                {"presentationHint", "invalid"}});
                continue;
            }
            const auto a = static_cast<std::uint16_t>(slot.Address);
            const sim::Instruction in = sim::DecodeAt(chip, a);
            Json instruction = {{"address", MemoryReference(Space::Code, a)},
                                {"instructionBytes", InstructionBytes(in)},
                                {"instruction", sim::Disassemble(in, names)}};
            // symbol names a label at exactly this address.
            if (const std::u16string label = debuggee_.LabelAt(a); !label.empty()) {
                instruction["symbol"] = ToUtf8(label);
            }
            // Location and line only for a source program: for a HEX program SourceJson is null,
            // so its instructions carry neither.
            if (const auto line = debuggee_.LineCovering(a); line && !source.is_null()) {
                instruction["location"] = source;
                instruction["line"] = ClientLine(*line);
            }
            list.push_back(std::move(instruction));
        }
    }
    channel_.Respond(request, {{"instructions", std::move(list)}});
}

}  // namespace qel::dap
