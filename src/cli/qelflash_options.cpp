/*
 * Parses qelflash's arguments into Options. Long options take their value after "=" or as the next
 * argument; short ones take it attached or as the next argument. One argument that is not an
 * option is the program file, and "--" ends the options. Each value is checked as it is applied,
 * and the combination is checked once all are read. The result is "" or one message; --help and
 * --version end parsing at once.
 */
#include "cli/qelflash_options.h"

#include <array>
#include <cmath>
#include <string_view>

namespace qel::qelflash {

const char kHelp[] =
    "用法: qelflash [选项] [-p 串口] 程序\n"
    "       qelflash --list-ports\n"
    "       qelflash -p 串口 --monitor 波特率\n"
    "\n"
    "通过串口把程序 (Intel HEX 文件, 在内存中编译的 QEL 源文件, 或 .bin 二进制映像) 写入\n"
    "STC 单片机的 Flash. 先给出命令, 再给单片机上电: 芯片的引导程序只在上电后的一小段时间\n"
    "里应答. 不给 -p 时使用唯一的 USB 串口; 没有或有多个时列出它们并退出.\n"
    "\n"
    "选项:\n"
    "  -p, --port 串口         串口 (Linux: /dev/ttyUSB0; Windows: COM3)\n"
    "  -b, --baud N            传输波特率 (默认 115200); 在芯片时钟下误差超过 3% 或测试\n"
    "                          不通过时依次换用更低的标准波特率, 最低 9600\n"
    "  -l, --handshake-baud N  握手波特率 (默认 2400)\n"
    "      --timeout 秒        最多等待单片机上电应答的时间 (默认 30)\n"
    "  -P, --protocol 系列     芯片的协议: stc89 stc89a stc12a stc12 stc15a stc15 stc8;\n"
    "                          只在状态包本身分辨不出时才用到\n"
    "      --power dtr|rts     用 DTR 或 RTS 控制板子的电源, 自动断电再通电\n"
    "      --power-invert      该控制线有效时断电 (与 --power 一起用)\n"
    "      --trim KHZ          把内部 RC 时钟校准到 KHZ (stc15, stc8; 默认芯片报告的频率)\n"
    "      --erase-eeprom      同时擦除 EEPROM\n"
    "      --info              只读取芯片信息, 不擦除也不写入\n"
    "      --list-ports        列出串口和它们是什么, 然后退出\n"
    "      --json              每个事件写一行 JSON 到标准输出, 最后一行是结果;\n"
    "                          标准输入上的一行 cancel 或标准输入关闭会取消下载\n"
    "      --no-parity         不用校验位通信 (用于不支持偶校验的虚拟串口)\n"
    "      --monitor 波特率    写入后留在串口上作为串口终端, 直到 Ctrl+C: 显示收到的\n"
    "                          文本 (不是文本的字节显示为 [1B]), 输入的行发给单片机;\n"
    "                          不给程序时只打开终端\n"
    "      --monitor-encoding gbk|utf-8\n"
    "                          串口终端的文字编码 (默认 gbk)\n"
    "  -h, --help              显示本帮助并退出\n"
    "  -V, --version           显示版本并退出\n"
    "  --                      之后的参数是程序文件名, 即使以 - 开头\n"
    "\n"
    "Ctrl+C 在两帧之间停止下载: 擦除之前芯片保持原样; 擦除之后芯片里没有完整的程序,\n"
    "需要重新下载.\n"
    "\n"
    "退出状态:\n"
    "  0  已写入, 已确认, 单片机已复位 (--info: 已读到芯片信息)\n"
    "  1  芯片拒绝, 应答不对, 或芯片应答后不再响应\n"
    "  2  参数, 文件或串口有问题, 不支持的型号, 或程序太大\n"
    "  3  等待超时, 没有芯片应答\n"
    "  130  被 Ctrl+C 或 cancel 取消\n";

const char kUsageHint[] = "用法: qelflash [选项] [-p 串口] 程序 (qelflash --help 显示详细说明)";

namespace {

enum class Takes : std::uint8_t { Nothing, Value };

struct OptionName {
    const char* Name;
    char Short;
    Takes Kind;
};

// One table serves both long and short lookups; a Short of 0 means the option has no short form.
// "--" is an entry of its own so it passes the unknown-option check.
constexpr std::array<OptionName, 18> kOptions = {{
    {"--port", 'p', Takes::Value},
    {"--baud", 'b', Takes::Value},
    {"--handshake-baud", 'l', Takes::Value},
    {"--timeout", 0, Takes::Value},
    {"--protocol", 'P', Takes::Value},
    {"--power", 0, Takes::Value},
    {"--power-invert", 0, Takes::Nothing},
    {"--trim", 0, Takes::Value},
    {"--erase-eeprom", 0, Takes::Nothing},
    {"--info", 0, Takes::Nothing},
    {"--list-ports", 0, Takes::Nothing},
    {"--json", 0, Takes::Nothing},
    {"--no-parity", 0, Takes::Nothing},
    {"--monitor", 0, Takes::Value},
    {"--monitor-encoding", 0, Takes::Value},
    {"--help", 'h', Takes::Nothing},
    {"--version", 'V', Takes::Nothing},
    {"--", 0, Takes::Nothing},
}};

// Exact match only: abbreviations such as "--bau" are unknown.
const OptionName* ByName(std::string_view name) {
    for (const OptionName& o : kOptions) {
        if (name == o.Name) return &o;
    }
    return nullptr;
}

const OptionName* ByShort(char letter) {
    for (const OptionName& o : kOptions) {
        if (o.Short == letter) return &o;
    }
    return nullptr;
}

// The rates a serial port and the boot loaders both know.
constexpr std::array<std::uint32_t, 8> kRates = {1200,  2400,  4800,  9600,
                                                 19200, 38400, 57600, 115200};

// Digits only: no sign, spaces or separators. At most 9 digits, so the value stays below 10^9 and
// the uint32 cannot overflow. "007" gives 7.
std::optional<std::uint32_t> ParseNumber(const std::string& text, std::uint32_t max) {
    if (text.empty() || text.size() > 9) return {};
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return {};
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > max) return {};
    return value;
}

// Only exact members of kRates are accepted: "300" and "115201" are rejected.
std::optional<std::uint32_t> ParseRate(const std::string& text) {
    const auto value = ParseNumber(text, 10'000'000);
    if (!value) return {};
    for (const std::uint32_t rate : kRates) {
        if (rate == *value) return value;
    }
    return {};
}

std::string RateProblem(const std::string& name, const std::string& value) {
    return name + " 要一个标准波特率 (1200 2400 4800 9600 19200 38400 57600 115200), 不能是 \"" +
           value + "\"";
}

// Seconds as "30", "2.5" or "500ms".
std::optional<std::chrono::milliseconds> ParseSeconds(std::string text) {
    // "500ms" gives 500 ms; "2.5" and "2.5s" give 2500 ms; "1." gives 1000 ms. ".5", "1.2.3" and a
    // bare "ms" are rejected before stod, so stod always sees a parseable number. Anything that
    // rounds below 1 ms, such as "0.0004", is rejected. The upper limit is one hour.
    double scale = 1000;
    if (text.ends_with("ms")) {
        scale = 1;
        text.resize(text.size() - 2);
    } else if (text.ends_with("s")) {
        text.pop_back();
    }
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return {};
    if (text.front() == '.' || text.find('.') != text.rfind('.')) return {};
    const double ms = std::stod(text) * scale;
    if (!(ms >= 1) || ms > 3'600'000) return {};
    return std::chrono::milliseconds(static_cast<long long>(std::llround(ms)));
}

std::string ApplyProtocol(const std::string& v, Options& o) {
    const auto generation = flash::ParseGeneration(v);
    if (!generation) {
        return "-P 只能是 stc89 stc89a stc12a stc12 stc15a stc15 stc8 之一, 不能是 \"" + v + "\"";
    }
    o.Session.ForcedGeneration = *generation;
    return "";
}

// A repeated option keeps its last value. Error messages name -b and -l by their short forms but
// --monitor by its long one. "utf8" is accepted as well as "utf-8".
std::string ApplyValue(const std::string& name, const std::string& v, Options& o) {
    if (name == "--port") {
        if (v.empty()) return "-p 要一个串口名";
        o.Port = v;
    } else if (name == "--baud" || name == "--handshake-baud" || name == "--monitor") {
        const auto rate = ParseRate(v);
        if (!rate)
            return RateProblem(name == "--baud" ? "-b" : name == "--monitor" ? name : "-l", v);
        if (name == "--baud") o.Session.TransferBaud = *rate;
        if (name == "--handshake-baud") o.Session.HandshakeBaud = *rate;
        if (name == "--monitor") o.MonitorBaud = *rate;
    } else if (name == "--timeout") {
        const auto timeout = ParseSeconds(v);
        if (!timeout) return "--timeout 要 0.001 到 3600 之间的秒数, 不能是 \"" + v + "\"";
        o.Session.Timeout = *timeout;
    } else if (name == "--protocol") {
        return ApplyProtocol(v, o);
    } else if (name == "--power") {
        if (v != "dtr" && v != "rts") return "--power 只能是 dtr 或 rts, 不能是 \"" + v + "\"";
        o.Session.Power = v == "dtr" ? flash::PowerLine::Dtr : flash::PowerLine::Rts;
    } else if (name == "--trim") {
        const auto khz = ParseNumber(v, 100'000);
        if (!khz || *khz < 1000)
            return "--trim 要 1000 到 100000 之间的 kHz 数, 不能是 \"" + v + "\"";
        o.Session.TrimKhz = *khz;
    } else if (name == "--monitor-encoding") {
        if (v != "gbk" && v != "utf-8" && v != "utf8") {
            return "--monitor-encoding 只能是 gbk 或 utf-8, 不能是 \"" + v + "\"";
        }
        o.MonitorEncoding = v == "gbk" ? flash::MonitorEncoding::Gbk : flash::MonitorEncoding::Utf8;
    }
    return "";
}

// A name that matches none, "--" included, changes nothing; repeating a flag is harmless.
void ApplyFlag(const std::string& name, Options& o) {
    if (name == "--power-invert") o.Session.PowerInvert = true;
    if (name == "--erase-eeprom") o.Session.EraseEeprom = true;
    if (name == "--info") o.Session.InfoOnly = true;
    if (name == "--list-ports") o.ListPorts = true;
    if (name == "--json") o.Json = true;
    if (name == "--no-parity") o.NoParity = true;
    if (name == "--help") o.Help = true;
    if (name == "--version") o.Version = true;
}

// What the options say together, once all are read.
std::string CheckTogether(const Options& o) {
    // --list-ports skips every combination check, so a stray program or --info beside it is
    // accepted. No file, no --info and no --monitor gives "没有给出程序".
    if (o.ListPorts) return "";
    const bool powerInvert = o.Session.PowerInvert && o.Session.Power == flash::PowerLine::None;
    if (powerInvert) return "--power-invert 要和 --power 一起用";
    if (o.Session.InfoOnly && !o.File.empty()) return "--info 只读取芯片信息, 不能同时给出程序";
    if (o.File.empty() && !o.Session.InfoOnly && !o.MonitorBaud) return "没有给出程序";
    return "";
}

}  // namespace

// A lone "-", an empty argument and everything after "--" are taken as the program file; an empty
// one is rejected. A second file is rejected.
std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            if (!o.File.empty()) return "只能写入一个程序, 却给出了 " + o.File + " 和 " + arg;
            if (arg.empty()) return "程序文件名是空的";
            o.File = arg;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        const OptionName* known = nullptr;
        if (arg.starts_with("--")) {
            if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
            }
            known = ByName(name);
        } else {
            // Short flags cannot be combined: "-hV" is unknown because -h takes no value.
            // "-p/dev/ttyUSB0" takes the attached value.
            known = ByShort(arg[1]);
            if (known != nullptr && arg.size() > 2) {
                if (known->Kind == Takes::Nothing) return "未知选项 \"" + arg + "\"";
                value = arg.substr(2);
            }
        }
        if (known == nullptr) return "未知选项 \"" + name + "\"";
        name = known->Name;
        if (known->Kind == Takes::Nothing) {
            if (value) return name + " 不带值";
            if (name == "--") options_done = true;
            ApplyFlag(name, o);
            // Stops at once, so later arguments and CheckTogether are never checked.
            if (o.Help || o.Version) return "";
            continue;
        }
        if (!value) {
            // The next argument is taken verbatim even if it looks like an option: "-p --json"
            // makes the port "--json".
            if (i + 1 == args.size()) return arg + " 后面缺少值";
            value = args[++i];
        }
        if (std::string error = ApplyValue(name, *value, o); !error.empty()) return error;
    }
    return CheckTogether(o);
}

}  // namespace qel::qelflash
