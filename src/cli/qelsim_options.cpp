/*
 * Holds qelsim's help text and turns its argument list into Options. ParseOptions walks the
 * arguments once. It widens short forms and treats anything not starting with '-', or anything
 * after --, as the single program. Each known option takes its value inline after '=' or from the
 * next argument, and Apply then validates and stores it. The parse stops at the first problem and
 * returns its sentence. ReportOptions rescans the same arguments leniently, so that --junit,
 * --json, --name, --until, --expect and the program are known even when ParseOptions failed
 * part-way.
 */
#include "cli/qelsim_options.h"

#include <array>
#include <cctype>

namespace qel::qelsim {

const char kHelp[] =
    "用法: qelsim [选项] 程序\n"
    "      qelsim --dap          (调试适配器: 在标准输入输出上讲调试适配器协议, 供 VS Code 用)\n"
    "\n"
    "在 8051/8052 模拟器里运行程序 (Intel HEX 文件, 或在内存中编译的 QEL 源文件), 停下后\n"
    "检查机器的状态, 用退出状态和报告告诉脚本与 CI 结果. 没有 .HEX 或 .QEL 扩展名的文件按\n"
    "开头的字节判断类型. 内部和外部 RAM 开始时清零.\n"
    "\n"
    "程序在下列情况停下: 到达 --until 的地址 (在该处的指令执行之前, 第一条指令除外);\n"
    "停机 (无中断可来时跳到自身, 掉电, 或无中断允许时的空闲; 串口正在发送的帧先发完,\n"
    "除非它的波特率时钟已停); 未定义的指令 (A5H); 周期上限.\n"
    "\n"
    "结束时在标准输出写一行摘要, 如 \"停机于 0005H (第 7 行): 3 条指令, 5 个机器周期,\n"
    "0.000005 秒\" 或 \"到达 --until done (004CH): ...\"; 有 --uart-baud 时再加一行对方收到的\n"
    "字节数和帧错误数. 有 --json 时改写 JSON 对象.\n"
    "\n"
    "选项:\n"
    "  --chip 8051|8052       芯片 (默认 8052: 256 字节内部 RAM 和定时器 2)\n"
    "  --until 位置[#N]       在位置 (0100H, 十进制或 QEL 源文件的标号) 的指令之前停下;\n"
    "                         #N 表示第 N 次到达时 (如中断处理程序的第二次进入); 可重复.\n"
    "                         给了 --until 而停在别处是一个失败的期望\n"
    "  --max-cycles N         最多运行 N 个机器周期 (默认 100000000, 最大 2^64-1);\n"
    "                         在指令之间检查, 一条跨过上限的指令会做完, 连同随后的中断\n"
    "                         调用最多超出 5 个周期 (MUL 之后进入中断)\n"
    "  --xtal HZ              晶振频率 (默认 12000000): 决定报告的时间, 也决定程序的波特率\n"
    "                         与 --uart-baud 的对方是否对得上\n"
    "  --pin P3.2=0[@周期]    从那个机器周期起 (从 0 数起, 缺省 0) 由外部驱动输入引脚;\n"
    "                         电平在该周期的 S5P2 被采样. 可重复\n"
    "  --uart-in 文本         REN 置位后一帧接一帧到达 RXD 的字节, 波特率跟随程序的设置\n"
    "                         (转义 \\n \\r \\t \\\\ \\xNN)\n"
    "  --uart-baud N          串口对方固定以 N 波特收发: --uart-in 的字节以 N 波特一帧接\n"
    "                         一帧发出; TXD 上的帧由对方从起始位的下降沿起按 N 波特在每位\n"
    "                         的中间采样, 停止位为 0 即帧错误. UART 期望检查对方收到的文本,\n"
    "                         其中有帧错误的字节算不成立. 容差约 ±5% (12 MHz 的 8929 波特\n"
    "                         对 9600 不行, 11.0592 MHz 可以); 运行结束时没发完的帧算截断,\n"
    "                         不算收到; 详见 qelsim(1)\n"
    "  --uart-encoding gbk|utf-8\n"
    "                         UART 期望和 --uart-in 里带引号的文字按哪种编码变成字节\n"
    "                         (默认 gbk, 与 GBK 源文件编译出的程序发送的字节相同)\n"
    "  --set 位置=值          运行前设置\n"
    "  --expect 位置=值       停下时检查; 另有 cycles=N, cycles<=N, time<=0.5ms,\n"
    "                         stop=until|halt|cycles|error, UART=\"文本\", UART^=\"开头\".\n"
    "                         stop=... 指定运行应当怎样停下, 这样停下就算正常 (退出状态 0):\n"
    "                         stop=cycles 到周期上限, stop=error 停在未定义的指令上 (无法\n"
    "                         运行的程序仍是 2)\n"
    "  --json                 把最后的状态作为一个 JSON 对象写到标准输出 (无法运行时也是,\n"
    "                         带 error); 每个期望是 {what, op, want, got, ok}\n"
    "  --junit 文件           写 JUnit XML 报告: 运行本身和每个 --expect 各是一个测试用例;\n"
    "                         无法运行时期望的用例标为 skipped\n"
    "  --name 名字            报告中测试套件和用例的名字 (默认为程序的路径)\n"
    "  --trace 文件           第一行是表头 \"# 周期 地址 行 指令 改变的寄存器\" (以制表符\n"
    "                         分隔), 之后每条指令一行, 依次是这几项 (特殊功能寄存器和位\n"
    "                         用名字, 如 MOV SBUF,A); 进入中断另写一行: 周期, 中断入口, -,\n"
    "                         中断 T0 (INT0/T0/INT1/T1/串口/T2), 新的 SP\n"
    "  --vcd 文件             把端口引脚, TXD/RXD 和定时器溢出标志写成 VCD 波形\n"
    "                         (机器周期分辨率, 时间单位 1 ns, 按晶振计算, 到停下的时刻为止)\n"
    "  --dap                  (单独使用) 作为调试适配器运行, 见上\n"
    "  -h, --help             显示本帮助并退出\n"
    "  -V, --version          显示版本并退出\n"
    "  --                     之后的参数是程序文件名, 即使以 - 开头\n"
    "\n"
    "位置: A B R0..R7 SP DPTR PSW PC, SFR 名, 内部 RAM 地址 (30H; 8052 上 80H 以上是间接\n"
    "寻址的高 128 字节 RAM, 所以 90H 不是 P1, P1 要写名字), X:地址 (外部 RAM),\n"
    "C:地址 (代码), 位 (P1.0, 20H.3, CY, TI, 位变量), QEL 源文件的字节变量, UART (TXD 上\n"
    "发出的文本). P0..P3 读引脚 (锁存器与外部电平的与), 与程序的 MOV A,P1 相同.\n"
    "\n"
    "退出状态 (几种情况同时出现时取最严重的: 2, 3, 1, 0):\n"
    "  0  停在 --until (没给 --until 时停机, 或 stop=... 指定的停法), 每个期望都成立\n"
    "  1  有期望不成立, 或给了 --until 却停在别处 (停机, 掉电)\n"
    "  2  无法运行 (参数, 文件, 编译错误) 或停在未定义的指令上\n"
    "  3  先到了周期上限\n";

const char kUsageHint[] = "用法: qelsim [选项] 程序 (qelsim --help 显示详细说明)";

namespace {

// Whether an option consumes a value. Nothing options are flags handled inline in ParseOptions;
// Value options go through Apply.
enum class Takes : std::uint8_t { Nothing, Value };

struct OptionName {
    const char* Name;
    Takes Kind;
};

// The array's size must equal the number of entries. --dap is not listed, so it is accepted only
// by main as the sole argument; anywhere else it is an unknown option.
constexpr std::array<OptionName, 18> kOptions = {{
    {"--chip", Takes::Value},
    {"--until", Takes::Value},
    {"--max-cycles", Takes::Value},
    {"--xtal", Takes::Value},
    {"--pin", Takes::Value},
    {"--uart-in", Takes::Value},
    {"--uart-baud", Takes::Value},
    {"--uart-encoding", Takes::Value},
    {"--set", Takes::Value},
    {"--expect", Takes::Value},
    {"--json", Takes::Nothing},
    {"--junit", Takes::Value},
    {"--name", Takes::Value},
    {"--trace", Takes::Value},
    {"--vcd", Takes::Value},
    {"--help", Takes::Nothing},
    {"--version", Takes::Nothing},
    {"--", Takes::Nothing},
}};

// Exact, case-sensitive match by linear search; abbreviations are not recognized.
const OptionName* Known(std::string_view name) {
    for (const OptionName& o : kOptions) {
        if (name == o.Name) return &o;
    }
    return nullptr;
}

// "-h" and "-V" are the short forms.
std::string LongForm(const std::string& arg) {
    // Only the exact arguments -h and -V are widened. -hV or -h=1 stay as given and are then
    // reported as unknown.
    if (arg == "-h") return "--help";
    if (arg == "-V") return "--version";
    return arg;
}

// Validates and stores one option's value, returning "" or a sentence. The repeatable options
// --until, --pin, --set and --expect append their raw text for later parsing. Every other option
// overwrites, so the last one given wins. A name not matched here is silently ignored, which is
// why only Value options are passed in.
std::string Apply(const std::string& name, const std::string& v, Options& o) {
    if (name == "--chip") {
        if (v != "8051" && v != "8052") return "--chip 只能是 8051 或 8052, 不能是 \"" + v + "\"";
        o.Chip = v == "8051" ? sim::Chip::I8051 : sim::Chip::I8052;
    } else if (name == "--until") {
        o.Until.push_back(v);
    } else if (name == "--max-cycles") {
        const auto n = ParseCount(v);
        if (!n)
            return "--max-cycles 要一个 0 到 18446744073709551615 之间的数, 不能是 \"" + v + "\"";
        o.MaxCycles = *n;
    } else if (name == "--xtal") {
        const auto n = ParseCount(v);
        // A crystal of 0 Hz is refused; the count is stored as a double.
        if (!n || *n == 0) return "--xtal 要一个以 Hz 为单位的频率, 不能是 \"" + v + "\"";
        o.Xtal = static_cast<double>(*n);
    } else if (name == "--pin") {
        o.Pins.push_back(v);
    } else if (name == "--uart-in") {
        o.UartIn = v;
    } else if (name == "--uart-baud") {
        const auto n = ParseCount(v);
        // 0 is refused here, although Options uses 0 to mean the far side follows the program, so
        // that meaning is reached only by leaving the option out.
        if (!n || *n == 0 || *n > 100'000'000) {
            return "--uart-baud 要一个 1 到 100000000 之间的波特率, 不能是 \"" + v + "\"";
        }
        o.UartBaud = *n;
    } else if (name == "--uart-encoding") {
        // Only these four spellings are accepted; mixed case such as Utf-8 is not.
        if (v != "gbk" && v != "GBK" && v != "utf-8" && v != "UTF-8") {
            return "--uart-encoding 只能是 gbk 或 utf-8, 不能是 \"" + v + "\"";
        }
        o.UartEncoding = v == "gbk" || v == "GBK" ? TextEncoding::Gbk : TextEncoding::Utf8;
    } else if (name == "--set") {
        o.Sets.push_back(v);
    } else if (name == "--expect") {
        o.Expects.push_back(v);
    } else if (name == "--junit") {
        // --junit, --trace and --vcd need a non-empty file name, while --name accepts an empty
        // one.
        if (v.empty()) return "--junit 要一个文件名";
        o.Junit = v;
    } else if (name == "--name") {
        o.Name = v;
    } else if (name == "--trace") {
        if (v.empty()) return "--trace 要一个文件名";
        o.Trace = v;
    } else if (name == "--vcd") {
        if (v.empty()) return "--vcd 要一个文件名";
        o.Vcd = v;
    }
    return "";
}

}  // namespace

std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string arg = LongForm(args[i]);
        // Positional arguments are everything after --, an empty argument, any word not starting
        // with '-', and a lone -. A second positional argument is an error.
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!o.Program.empty()) return "只能运行一个程序, 却给出了 " + o.Program + " 和 " + arg;
            o.Program = arg;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        // Inline values are split only for long options. --until=done gives the name --until and
        // the value done, and --set=30H=5 keeps 30H=5 because the split is at the first '='.
        if (const std::size_t eq = arg.find('=');
            eq != std::string::npos && arg.starts_with("--")) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const OptionName* known = Known(name);
        if (known == nullptr) return "未知选项 \"" + name + "\"";
        if (known->Kind == Takes::Nothing) {
            // A flag given a value, such as --json=1, is an error.
            if (value) return name + " 不带值";
            if (name == "--") options_done = true;
            if (name == "--json") o.Json = true;
            if (name == "--help") o.Help = true;
            if (name == "--version") o.Version = true;
            // --help or --version ends the parse at once with success, before later arguments are
            // checked and without requiring a program.
            if (o.Help || o.Version) return "";
            continue;
        }
        if (!value) {
            // A value option without an inline value takes the next argument whatever it looks
            // like, so --name --json sets the name to "--json".
            if (i + 1 == args.size()) return name + " 后面缺少值";
            value = args[++i];
        }
        if (std::string error = Apply(name, *value, o); !error.empty()) return error;
    }
    if (o.Program.empty()) return "没有给出程序";
    return "";
}

// ParseOptions runs first for the fields it manages to set before any error. Until and Expects are
// then cleared because the rescan below collects them again from every argument, and would
// otherwise duplicate what ParseOptions stored.
Options ReportOptions(const std::vector<std::string>& args) {
    Options o;
    ParseOptions(args, o);
    o.Until.clear();
    o.Expects.clear();
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string arg = args[i];
        // The first positional argument names the program unless ParseOptions already set it;
        // later ones are ignored instead of failing.
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            if (o.Program.empty()) o.Program = arg;
            continue;
        }
        // Here '=' is split in any argument, and short forms are not widened.
        const std::size_t eq = arg.find('=');
        const std::string name = eq != std::string::npos ? arg.substr(0, eq) : arg;
        const OptionName* known = Known(name);
        // Unknown options and flags are skipped without consuming a value; among them, only -- and
        // --json have an effect.
        if (known == nullptr || known->Kind == Takes::Nothing) {
            options_done = options_done || arg == "--";
            o.Json = o.Json || arg == "--json";
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];  // a value, even one that reads "--junit"
        }
        // An empty --junit value is ignored, so an earlier good one is kept, while --name
        // overwrites even with an empty value.
        if (name == "--junit" && !value.empty()) o.Junit = value;
        if (name == "--name") o.Name = value;
        if (name == "--until") o.Until.push_back(value);
        if (name == "--expect") o.Expects.push_back(value);
    }
    return o;
}

}  // namespace qel::qelsim
