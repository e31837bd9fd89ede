/*
 * Reads a launch request's arguments into settings, then loads the program they name into a fresh
 * machine and debug session and indexes it, so that addresses map to lines, labels and instruction
 * starts. A QEL source is compiled in memory; any other file is parsed as a HEX image and cut into
 * one line per decoded instruction. On success Load replaces session and machine together and then
 * rebuilds the indexes, so LineCovering, LabelAt and the instruction starts describe the program
 * just loaded. TakeOutput hands out the serial bytes sent since its last call, decoded from GBK.
 */
#include "dap/debuggee.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "common/platform/path_text.h"
#include "common/source_file.h"
#include "common/text.h"
#include "common/text_codec.h"
#include "driver/driver.h"
#include "sim/hex.h"
#include "sim/names.h"
#include "sim/opcodes.h"
#include "sim/stimulus.h"

namespace qel::dap {

namespace {

// The size of the code space; the line and instruction-start indexes keep one entry per code
// address.
constexpr std::size_t kCodeSize = 0x10000;
// A QEL source of the most lines with long comments, or the HEX of 64 KB, stays far below.
constexpr std::uintmax_t kMaxProgramFile = 64u << 20;

// The extension is compared without case, so .QEL is a source too; every other file is read as
// HEX.
bool IsQelSource(const std::filesystem::path& path) {
    std::string extension = Utf8OfPath(path.extension());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".qel";
}

// A QEL source compiled in memory; "" or why not, compiled false when the compiler refused it.
std::string CompileSource(const std::filesystem::path& path, Program& program, bool& compiled) {
    Document document;
    TextEncoding encoding{};
    std::string error;
    if (!ReadSourceFile(path, document, encoding, error)) return error;
    CompileResult result = CompileDocument(document, FromUtf8(Utf8OfPath(path)));
    // compiled stays true when reading the file failed, so only a refusal by the compiler marks
    // it; the message then lists each problem on a line of its own.
    compiled = result.Succeeded;
    if (!result.Succeeded) {
        std::string text = "程序有编译错误: " + Utf8OfPath(path);
        for (const std::u16string& problem : result.Problems) text += "\n" + ToUtf8(problem);
        return text;
    }
    program = std::move(result.Code);
    return "";
}

// A HEX file as a program: no names of its own (the chip's come from its table), and one
// line per instruction from address 0 to the last byte that is not FFH (the session steps,
// and the views show code, by line).
std::string ReadHexProgram(const std::filesystem::path& path, Program& program) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "无法读取 " + Utf8OfPath(path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const sim::HexImage image = sim::ParseHex(bytes.str());
    if (!image.Ok()) return "不是有效的 HEX 文件: " + Utf8OfPath(path);
    program = Program{};
    std::size_t end = image.Bytes.size();
    while (end > 0 && image.Bytes[end - 1] == 0xFF) --end;
    for (std::size_t a = 0; a < end;) {
        const std::span<const std::uint8_t> rest(image.Bytes.data() + a, image.Bytes.size() - a);
        // Each instruction's length is capped at the end of the code space, so the last one cannot
        // reach past 64 KB.
        const std::size_t length = std::min<std::size_t>(
            sim::Decode(rest, static_cast<std::uint16_t>(a)).Length, kCodeSize - a);
        ProgramLine line;
        line.Address = static_cast<std::int32_t>(a);
        line.Bytes.assign(image.Bytes.begin() + static_cast<std::ptrdiff_t>(a),
                          image.Bytes.begin() + static_cast<std::ptrdiff_t>(a + length));
        program.Lines.push_back(std::move(line));
        a += length;
    }
    return "";
}

// "P3.2=0@1000" as the machine's pin event.
std::optional<sim::PinEvent> ParsePinSetting(const std::string& text) {
    return sim::ParsePin(text);
}

std::string ReadStrings(const nlohmann::json& value, const char* name,
                        std::vector<std::string>& out) {
    if (value.is_string()) {
        out.push_back(value.get<std::string>());
        return "";
    }
    if (!value.is_array()) return std::string(name) + " 应是文本的列表";
    for (const auto& item : value) {
        if (!item.is_string()) return std::string(name) + " 应是文本的列表";
        out.push_back(item.get<std::string>());
    }
    return "";
}

}  // namespace

// Fills a local copy and moves it into settings only at the end, so a rejected request leaves
// settings as they were; an empty return means accepted.
std::string ReadLaunchSettings(const nlohmann::json& args, LaunchSettings& settings) {
    if (!args.is_object()) return "启动请求缺少参数";
    LaunchSettings s;
    const auto program = args.find("program");
    if (program == args.end() || !program->is_string() || program->get<std::string>().empty()) {
        return "启动请求缺少 \"program\": QEL 源文件或 HEX 文件";
    }
    s.Program = program->get<std::string>();
    if (const auto chip = args.find("chip"); chip != args.end()) {
        // chip may come as the number 8051 or as text; any other type gives an empty name and is
        // refused.
        const std::string name = chip->is_number_integer() ? std::to_string(chip->get<long long>())
                                 : chip->is_string()       ? chip->get<std::string>()
                                                           : "";
        if (name != "8051" && name != "8052") return "\"chip\" 只能是 8051 或 8052";
        s.Chip = name == "8051" ? sim::Chip::I8051 : sim::Chip::I8052;
    }
    if (const auto xtal = args.find("xtal"); xtal != args.end()) {
        std::optional<double> hz;
        if (xtal->is_number()) hz = xtal->get<double>();
        if (xtal->is_string()) {
            if (const auto n = sim::ParseQelNumber(xtal->get<std::string>())) hz = *n;
        }
        // Refuses zero, negatives and NaN (the test *hz > 0 is false for NaN), and anything above
        // 1 GHz.
        if (!hz || !(*hz > 0) || *hz > 1e9) return "\"xtal\" 应是以 Hz 为单位的频率";
        s.Xtal = *hz;
    }
    if (const auto entry = args.find("stopOnEntry"); entry != args.end()) {
        if (!entry->is_boolean()) return "\"stopOnEntry\" 只能是 true 或 false";
        s.StopOnEntry = entry->get<bool>();
    }
    if (const auto uart = args.find("uartIn"); uart != args.end()) {
        if (!uart->is_string()) return "\"uartIn\" 应是文本";
        s.UartIn = uart->get<std::string>();
        std::string error;
        // uartIn is checked here by parsing its escapes; Load parses it again and relies on this
        // check.
        if (!sim::ParseText(*s.UartIn, error)) {
            return "\"uartIn\" 的转义有误 (可用 \\n \\r \\t \\\\ \\xNN)";
        }
    }
    if (const auto pins = args.find("pins"); pins != args.end()) {
        if (std::string error = ReadStrings(*pins, "\"pins\"", s.Pins); !error.empty()) {
            return error;
        }
        for (const std::string& pin : s.Pins) {
            // Each pin is parsed here only to check it; Load parses the list again without a test.
            if (!ParsePinSetting(pin))
                return "\"pins\" 的 " + pin + " 应写作 P3.2=0 或 P3.2=1@机器周期";
        }
    }
    settings = std::move(s);
    return "";
}

Debuggee::Debuggee() = default;
Debuggee::~Debuggee() = default;

std::string Debuggee::Load(const LaunchSettings& settings, bool* does_not_compile) {
    std::error_code failed;
    // A path with its root is kept as the client gave it, so that the stack frames name the
    // file as the client does (Windows would add the current drive to "/folder/file").
    std::filesystem::path path = PathFromUtf8(settings.Program);
    // When absolute fails it leaves path empty, and the text as given is used instead.
    if (!path.has_root_directory()) path = std::filesystem::absolute(path, failed);
    if (path.empty()) path = PathFromUtf8(settings.Program);
    // A pipe or a device would never end; no program is that large.
    if (!std::filesystem::is_regular_file(path, failed)) return Utf8OfPath(path) + " 不是文件";
    if (std::filesystem::file_size(path, failed) > kMaxProgramFile) {
        return Utf8OfPath(path) + " 太大, 不是程序";
    }
    Program program;
    const bool source = IsQelSource(path);
    bool compiled = true;
    if (std::string error =
            source ? CompileSource(path, program, compiled) : ReadHexProgram(path, program);
        !error.empty()) {
        // compiled is false only when the compiler refused the source, which lets the caller tell
        // that case from a file that could not be read.
        if (does_not_compile != nullptr) *does_not_compile = !compiled;
        return error;
    }
    auto machine = std::make_unique<sim::Machine>(settings.Chip);
    std::vector<sim::PinEvent> pins;
    // Load expects settings already checked by ReadLaunchSettings: each parsed pin and the parsed
    // uartIn are dereferenced without a test.
    for (const std::string& pin : settings.Pins) pins.push_back(*ParsePinSetting(pin));
    machine->SchedulePins(pins);
    if (settings.UartIn) {
        std::string error;
        const auto bytes = sim::ParseText(*settings.UartIn, error);
        machine->SetReceiveScript(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    }
    // The old session goes before the machine it drives.
    session_.reset();
    machine_ = std::move(machine);
    session_ = std::make_unique<sim::DebugSession>(*machine_);
    session_->Load(program);
    settings_ = settings;
    from_source_ = source;
    path_ = std::move(path);
    // A new load starts the output count over, then Index rebuilds the maps for the new program
    // and machine.
    sent_ = 0;
    Index();
    return "";
}

void Debuggee::Index() {
    const Program& program = Code();
    // covering_ holds line index + 1 per address, 0 for none; addresses wrap at 64 KB, and the
    // first line to claim a byte keeps it.
    covering_.assign(kCodeSize, 0);
    std::vector<std::uint8_t> line_start(kCodeSize, 0);
    for (std::size_t k = 0; k < program.Lines.size(); ++k) {
        const ProgramLine& line = program.Lines[k];
        for (std::size_t i = 0; i < line.Bytes.size(); ++i) {
            const std::size_t a = (static_cast<std::size_t>(line.Address) + i) & 0xFFFF;
            if (covering_[a] == 0) covering_[a] = static_cast<std::int32_t>(k) + 1;
        }
        // Only a line with code marks a start; an empty line covers nothing.
        if (!line.Bytes.empty()) line_start[static_cast<std::size_t>(line.Address) & 0xFFFF] = 1;
    }
    labels_.clear();
    // Only labels whose value lies in the code space are indexed; when two share an address,
    // emplace keeps the first.
    for (const ProgramSymbol& s : program.Symbols) {
        if (s.Kind == SymbolKind::Label && s.Value >= 0 && s.Value <= 0xFFFF) {
            labels_.emplace(static_cast<std::uint16_t>(s.Value), s.Name);
        }
    }
    // Instructions run from each line start to the end of the line's code; elsewhere one
    // after another, picking up again at the next line start they would run over.
    starts_.clear();
    for (std::size_t a = 0; a < kCodeSize;) {
        starts_.push_back(static_cast<std::uint16_t>(a));
        std::size_t next = a + sim::DecodeAt(*machine_, static_cast<std::uint16_t>(a)).Length;
        for (std::size_t b = a + 1; b < next && b < kCodeSize; ++b) {
            // A decoded instruction is cut short at a line start inside it that belongs to another
            // line: a 3-byte decode at 0x0F, with another line starting at 0x10, gives the starts
            // 0x0F and 0x10.
            if (line_start[b] != 0 && covering_[b] != covering_[a]) {
                next = b;
                break;
            }
        }
        a = next;
    }
}

std::optional<std::int32_t> Debuggee::LineCovering(std::uint16_t address) const {
    // Empty before any load and for an address no line covers; otherwise the 0-based line.
    if (covering_.empty() || covering_[address] == 0) return std::nullopt;
    return covering_[address] - 1;
}

std::u16string Debuggee::LabelAt(std::uint16_t address) const {
    const auto it = labels_.find(address);
    return it == labels_.end() ? std::u16string() : it->second;
}

std::string Debuggee::TakeOutput() {
    if (!Loaded()) return {};
    const std::vector<std::uint8_t>& log = machine_->TransmitLog();
    // Should the log ever be shorter than what was handed out, counting resumes at its end.
    if (log.size() < sent_) sent_ = log.size();
    // A GBK lead byte waits for its trail byte.
    std::size_t end = sent_;
    while (end < log.size()) {
        // A byte from 81H to FEH leads a two-byte GBK character; when its trail byte is not in the
        // log yet, the loop stops before it and a later call picks it up.
        const std::size_t width = log[end] >= 0x81 && log[end] <= 0xFE ? 2 : 1;
        if (end + width > log.size()) break;
        end += width;
    }
    // Nothing new, or only a waiting lead byte: empty text.
    if (end == sent_) return {};
    const std::string_view bytes(reinterpret_cast<const char*>(log.data()) + sent_, end - sent_);
    std::u16string text;
    AppendDecoded(bytes, TextEncoding::Gbk, gbk_, text);
    // sent_ moves only past whole characters.
    sent_ = end;
    return ToUtf8(text);
}

}  // namespace qel::dap
