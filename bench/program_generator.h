// A random but reproducible QEL program, written three ways: as QEL source, as as31
// assembly and as sdas8051 assembly. The three texts stand for the same code bytes at the
// same addresses, so a compile of the QEL text and an assembly of either assembly text can
// be timed side by side and their images compared byte for byte.
//
//   qelbench::GeneratorOptions options;
//   options.statements = 30000;
//   qelbench::GeneratedProgram program = qelbench::GenerateProgram(options);
//   // program.qel, program.as31, program.sdas; program.code_bytes is the image size.
//
// The mix is the everyday part of the language: moves, adds, logic operations,
// increments and decrements, bit moves, pushes and pops, data bytes and words, a label
// every 50 statements with calls and jumps to them, and short structures with loops,
// breaks and conditions (whose relative jumps are resolved in the compiler's last pass).
// The statement kinds are chosen so that the byte-for-byte meaning is unique; the
// density of code (bytes per statement) is steered to a target, 48 KB for 30,000
// statements by default.
//
// Header only, so the generator program and the benchmarks share it without a library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace qelbench {

struct GeneratorOptions {
    int statements = 30000;
    std::uint64_t seed = 1;
    // Target size of the code image; 0 chooses 49152 bytes per 30,000 statements.
    int code_bytes = 0;
    // Pad the QEL source to exactly this many lines with comment and declaration lines
    // spread through the program (0: no padding). The assembly texts carry the same
    // comments and the same names as equates.
    int total_lines = 0;
};

struct GeneratedProgram {
    std::string qel;   // CR LF line ends, ASCII only
    std::string as31;  // LF line ends
    std::string sdas;  // LF line ends
    int statements = 0;
    int code_bytes = 0;
    int qel_lines = 0;
    int labels = 0;
    int structures = 0;
};

namespace detail {

// splitmix64: the same sequence on every platform and standard library (the standard
// distributions are not specified bit for bit).
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    // lo .. hi inclusive
    int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }

  private:
    std::uint64_t state_;
};

// One assembly line in a neutral form: text pieces and numbers, rendered per dialect
// (as31 writes 0C8h, sdas8051 writes 0xC8).
struct Piece {
    std::string text;
    int number = -1;  // >= 0: a number to render; text is then empty
    int digits = 2;
};

struct AsmLine {
    std::vector<Piece> pieces;
};

inline Piece N(int value, int digits = 2) {
    return Piece{"", value, digits};
}
inline Piece T(std::string text) {
    return Piece{std::move(text), -1, 2};
}

inline std::string Render(const AsmLine& line, bool sdas) {
    std::string out;
    for (const Piece& p : line.pieces) {
        if (p.number < 0) {
            out += p.text;
            continue;
        }
        char buffer[16];
        if (sdas) {
            std::snprintf(buffer, sizeof buffer, "0x%0*X", p.digits, p.number);
        } else {
            std::snprintf(buffer, sizeof buffer, "0%0*Xh", p.digits, p.number);
        }
        out += buffer;
    }
    return out;
}

inline std::string Hex(int value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// A QEL numeric constant for an immediate operand, in one of the literal forms.
inline std::string QelConstant(Random& random, int value) {
    switch (random.Below(3)) {
        case 0:
            return "#" + std::to_string(value);
        case 1:
            return "#0" + Hex(value, 2) + "H";
        default: {
            std::string bits;
            for (int b = 7; b >= 0; --b) bits += ((value >> b) & 1) ? '1' : '0';
            return "#" + bits + "B";
        }
    }
}

constexpr int kByteVariables = 32;  // v00..v31 at 30H..4FH
constexpr int kBits = 8;            // bt0..bt7 at bit addresses 00H..07H
constexpr int kLabelEvery = 50;

struct Statement {
    std::string qel;
    std::vector<AsmLine> code;
    int bytes = 0;
};

class Generator {
  public:
    explicit Generator(const GeneratorOptions& options) : options_(options), random_(options.seed) {
        target_bytes_ =
            options.code_bytes > 0
                ? options.code_bytes
                : static_cast<int>(static_cast<long long>(options.statements) * 49152 / 30000);
        labels_ = (options.statements + kLabelEvery - 1) / kLabelEvery;
    }

    GeneratedProgram Run() {
        Header();
        int structure_left = 0;  // statements still to put into the open structure
        int conditions_left = 0;
        while (statements_ < options_.statements) {
            if (statements_ % kLabelEvery == 0 && label_pending_ != statements_) {
                label_pending_ = statements_;
                BreakLine();
                pending_label_ = "L" + std::to_string(statements_ / kLabelEvery);
            }
            if (structure_left == 0 && open_structure_ == 0 && random_.Below(40) == 0 &&
                options_.statements - statements_ > 12) {
                OpenStructure();
                structure_left = random_.Range(3, 7);
                conditions_left = random_.Range(1, 2);
            }
            if (open_structure_ != 0) {
                if (structure_left == 0) {
                    CloseStructure();
                    continue;
                }
                // Conditions go anywhere in the body; the rest are short statements.
                if (conditions_left > 0 && random_.Below(structure_left) < conditions_left) {
                    Add(Condition());
                    --conditions_left;
                } else {
                    Add(Simple());
                }
                --structure_left;
                continue;
            }
            const int pick = random_.Below(100);
            if (pick < 1) {
                Add(JumpOrCall());
            } else if (pick < 2) {
                Add(Data());
            } else {
                Add(Simple());
            }
        }
        if (open_structure_ != 0) CloseStructure();
        BreakLine();
        return Finish();
    }

  private:
    struct Line {
        std::string qel;
        std::vector<AsmLine> code;
    };

    // ---- statements ---------------------------------------------------------------

    static std::string R(int n) { return "R" + std::to_string(n); }
    static std::string r(int n) { return "r" + std::to_string(n); }
    std::string Var(int index) const {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "v%02d", index);
        return buffer;
    }
    std::string Bit(int index) const { return "bt" + std::to_string(index); }

    Statement S(std::string qel, std::vector<AsmLine> code, int bytes) {
        return Statement{std::move(qel), std::move(code), bytes};
    }

    // One-byte statements, used to keep the code density on target.
    Statement OneByte() {
        const int n = random_.Below(8);
        const int i = random_.Below(2);
        switch (random_.Below(24)) {
            case 0:
                return S("+" + R(n), {{{T("inc " + r(n))}}}, 1);
            case 1:
                return S("-" + R(n), {{{T("dec " + r(n))}}}, 1);
            case 2:
                return S("+@R" + std::to_string(i), {{{T("inc @r" + std::to_string(i))}}}, 1);
            case 3:
                return S("-@R" + std::to_string(i), {{{T("dec @r" + std::to_string(i))}}}, 1);
            case 4:
                return S("+A", {{{T("inc a")}}}, 1);
            case 5:
                return S("-A", {{{T("dec a")}}}, 1);
            case 6:
                return S("/A", {{{T("cpl a")}}}, 1);
            case 7:
                return S("<A", {{{T("rlc a")}}}, 1);
            case 8:
                return S(">A", {{{T("rrc a")}}}, 1);
            case 9:
                return S("<>A", {{{T("swap a")}}}, 1);
            case 10:
                return S("~", {{{T("nop")}}}, 1);
            case 11:
                return S("+DP", {{{T("inc dptr")}}}, 1);
            case 12:
                return S("/C", {{{T("cpl c")}}}, 1);
            case 13:
                return i ? S("C=1", {{{T("setb c")}}}, 1) : S("C=0", {{{T("clr c")}}}, 1);
            case 14:
                return S("A=" + R(n), {{{T("mov a," + r(n))}}}, 1);
            case 15:
                return S(R(n) + "=A", {{{T("mov " + r(n) + ",a")}}}, 1);
            case 16:
                return S("A=@R" + std::to_string(i), {{{T("mov a,@r" + std::to_string(i))}}}, 1);
            case 17:
                return S("@R" + std::to_string(i) + "=A",
                         {{{T("mov @r" + std::to_string(i) + ",a")}}}, 1);
            case 18:
                return S("A=+" + R(n), {{{T("add a," + r(n))}}}, 1);
            case 19:
                return S("A=++" + R(n), {{{T("addc a," + r(n))}}}, 1);
            case 20:
                return S("A=|" + R(n), {{{T("orl a," + r(n))}}}, 1);
            case 21:
                return S("A=&" + R(n), {{{T("anl a," + r(n))}}}, 1);
            case 22:
                return S("A=^" + R(n), {{{T("xrl a," + r(n))}}}, 1);
            default:
                return i ? S("A=@@DP", {{{T("movx a,@dptr")}}}, 1)
                         : S("@@DP=A", {{{T("movx @dptr,a")}}}, 1);
        }
    }

    // What a statement of two bytes and more is made of: a register R0..R7, @R0 or @R1, two
    // different byte variables, two different bits and a constant (as a number and in one
    // of QEL's notations).
    struct Operands {
        int n, i, v, w, b, b2, k;
        std::string V, W, B, B2, K, I;
    };

    Operands DrawOperands() {
        Operands o;
        o.n = random_.Below(8);
        o.i = random_.Below(2);
        o.v = random_.Below(kByteVariables);
        o.w = (o.v + 1 + random_.Below(kByteVariables - 1)) % kByteVariables;
        o.b = random_.Below(kBits);
        o.b2 = (o.b + 1 + random_.Below(kBits - 1)) % kBits;
        o.k = random_.Range(1, 255);
        o.V = Var(o.v);
        o.W = Var(o.w);
        o.B = Bit(o.b);
        o.B2 = Bit(o.b2);
        o.K = QelConstant(random_, o.k);
        o.I = std::to_string(o.i);
        return o;
    }

    // Statements of two bytes and more: one of 30 kinds, 21 of them of two bytes.
    Statement Larger() {
        const Operands o = DrawOperands();
        const int kind = random_.Below(30);
        return kind < 21 ? TwoBytes(kind, o) : ThreeBytesAndMore(kind, o);
    }

    Statement TwoBytes(int kind, const Operands& o) {
        const auto& [n, i, v, w, b, b2, k, V, W, B, B2, K, I] = o;
        switch (kind) {
            case 0:
                return S("A=" + K, {{{T("mov a,#"), N(k)}}}, 2);
            case 1:
                return S("A=" + V, {{{T("mov a," + V)}}}, 2);
            case 2:
                return S(V + "=A", {{{T("mov " + V + ",a")}}}, 2);
            case 3:
                return S(R(n) + "=" + K, {{{T("mov " + r(n) + ",#"), N(k)}}}, 2);
            case 4:
                return S(R(n) + "=" + V, {{{T("mov " + r(n) + "," + V)}}}, 2);
            case 5:
                return S(V + "=" + R(n), {{{T("mov " + V + "," + r(n))}}}, 2);
            case 6:
                return S("+" + V, {{{T("inc " + V)}}}, 2);
            case 7:
                return S("-" + V, {{{T("dec " + V)}}}, 2);
            case 8:
                return S("A=+" + K, {{{T("add a,#"), N(k)}}}, 2);
            case 9:
                return S("A=+" + V, {{{T("add a," + V)}}}, 2);
            case 10:
                return S("A=&" + K, {{{T("anl a,#"), N(k)}}}, 2);
            case 11:
                return S("A=|" + V, {{{T("orl a," + V)}}}, 2);
            case 12:
                return S("A=^" + K, {{{T("xrl a,#"), N(k)}}}, 2);
            case 13:
                return S("A=-" + R(n), {{{T("clr c")}}, {{T("subb a," + r(n))}}}, 2);
            case 14:
                return S("/" + B, {{{T("cpl " + B)}}}, 2);
            case 15:
                return i ? S(B + "=1", {{{T("setb " + B)}}}, 2)
                         : S(B + "=0", {{{T("clr " + B)}}}, 2);
            case 16:
                return S("++" + V, {{{T("push " + V)}}}, 2);
            case 17:
                return S("--" + V, {{{T("pop " + V)}}}, 2);
            case 18:
                return S("C=" + B, {{{T("mov c," + B)}}}, 2);
            case 19:
                return S(B + "=C", {{{T("mov " + B + ",c")}}}, 2);
            default:
                return S("@R" + I + "=" + K, {{{T("mov @r" + I + ",#"), N(k)}}}, 2);
        }
    }

    Statement ThreeBytesAndMore(int kind, const Operands& o) {
        const auto& [n, i, v, w, b, b2, k, V, W, B, B2, K, I] = o;
        switch (kind) {
            case 21:
                return S(V + "=" + K, {{{T("mov " + V + ",#"), N(k)}}}, 3);
            // MOV direct,direct: the assembler takes the destination first and emits the
            // source address first, as the compiler does.
            case 22:
                return S(V + "=" + W, {{{T("mov " + V + "," + W)}}}, 3);
            case 23:
                return S(V + "=|" + K, {{{T("orl " + V + ",#"), N(k)}}}, 3);
            case 24:
                return S(V + "=&" + K, {{{T("anl " + V + ",#"), N(k)}}}, 3);
            case 25:
                return S("/" + V, {{{T("xrl " + V + ",#"), N(255)}}}, 3);
            case 26: {
                const int word = random_.Range(0x100, 0xFFFF);
                return S("DP=0" + Hex(word, 4) + "H", {{{T("mov dptr,#"), N(word, 4)}}}, 3);
            }
            case 27:
                return S("A=" + R(n) + "+" + V + "&" + K,
                         {{{T("mov a," + r(n))}}, {{T("add a," + V)}}, {{T("anl a,#"), N(k)}}}, 5);
            case 28:
                return S(V + "=" + W + "+" + K,
                         {{{T("mov a," + W)}}, {{T("add a,#"), N(k)}}, {{T("mov " + V + ",a")}}},
                         6);
            default:
                return S(B + "=" + B2 + "&" + Bit(b),
                         {{{T("mov c," + B2)}}, {{T("anl c," + B)}}, {{T("mov " + B + ",c")}}}, 6);
        }
    }

    // Keeps bytes per statement near the target: a statement that would run ahead of
    // the schedule is replaced by a one-byte one.
    Statement Simple() {
        const long long due =
            static_cast<long long>(target_bytes_) * (statements_ + 1) / options_.statements;
        if (bytes_ + 2 > due) return OneByte();
        return random_.Below(4) == 0 ? OneByte() : Larger();
    }

    Statement JumpOrCall() {
        const std::string label = "L" + std::to_string(random_.Below(labels_));
        if (random_.Below(2) == 0) return S("!" + label, {{{T("ljmp " + label)}}}, 3);
        return S("*" + label, {{{T("lcall " + label)}}}, 3);
    }

    Statement Data() {
        if (random_.Below(2) == 0) {
            const int k = random_.Range(0, 255);
            return S(QelConstant(random_, k), {{{T(".db "), N(k)}}}, 1);
        }
        const std::string label = "L" + std::to_string(random_.Below(labels_));
        return S("##" + label, {{{T(".dw " + label)}}}, 2);
    }

    Statement Condition() {
        const std::string begin = StructureLabel('b'), end = StructureLabel('e');
        const int n = random_.Below(8);
        const int v = random_.Below(kByteVariables);
        const int b = random_.Below(kBits);
        const int k = random_.Range(1, 255);
        const std::string V = Var(v), B = Bit(b), K = QelConstant(random_, k);
        switch (random_.Below(11)) {
            case 0:
                return S("??" + R(n) + "<", {{{T("djnz " + r(n) + "," + begin)}}}, 2);
            case 1:
                return S("??" + V + "<", {{{T("djnz " + V + "," + begin)}}}, 3);
            case 2:
                return S("?" + V + "=" + K + ">",
                         {{{T("mov a," + V)}}, {{T("xrl a,#"), N(k)}}, {{T("jz " + end)}}}, 6);
            case 3:
                return S("?" + V + "<>" + K + "<",
                         {{{T("mov a," + V)}}, {{T("xrl a,#"), N(k)}}, {{T("jnz " + begin)}}}, 6);
            case 4:
                return S("?" + V + "<" + K + ">",
                         {{{T("mov a," + V)}},
                          {{T("clr c")}},
                          {{T("subb a,#"), N(k)}},
                          {{T("jc " + end)}}},
                         7);
            case 5:
                return S("?C=1<", {{{T("jc " + begin)}}}, 2);
            case 6:
                return S("?C=0>", {{{T("jnc " + end)}}}, 2);
            case 7:
                return S("?" + B + "=1>", {{{T("jb " + B + "," + end)}}}, 3);
            case 8:
                return S("?" + B + "=0<", {{{T("jnb " + B + "," + begin)}}}, 3);
            case 9:
                return S("?" + V + "=" + K,
                         {{{T("mov a," + V)}}, {{T("xrl a,#"), N(k)}}, {{T("jnz " + end)}}}, 6);
            default:
                return random_.Below(2) ? S("<", {{{T("ljmp " + begin)}}}, 3)
                                        : S(">", {{{T("ljmp " + end)}}}, 3);
        }
    }

    // ---- layout ---------------------------------------------------------------------

    std::string StructureLabel(char which) const {
        return "S" + std::to_string(open_structure_) + which;
    }

    void OpenStructure() {
        open_structure_ = ++structures_;
        AddItem("{", {{{T(StructureLabel('b') + ":")}}});
    }

    void CloseStructure() {
        AddItem("}", {{{T(StructureLabel('e') + ":")}}});
        open_structure_ = 0;
    }

    void Add(Statement statement) {
        ++statements_;
        bytes_ += statement.bytes;
        std::vector<AsmLine> code;
        for (AsmLine& line : statement.code) {
            line.pieces.insert(line.pieces.begin(), T("\t"));
            code.push_back(std::move(line));
        }
        AddItem(statement.qel, std::move(code));
    }

    // Puts one item on the current QEL line; a line holds one to four items.
    void AddItem(const std::string& qel, std::vector<AsmLine> code) {
        if (line_items_ == 0) {
            line_limit_ = random_.Range(1, 4);
            current_.qel = pending_label_.empty() ? "\t" : pending_label_ + ":\t";
            if (!pending_label_.empty()) current_.code.push_back({{T(pending_label_ + ":")}});
            pending_label_.clear();
        } else {
            current_.qel += ", ";
        }
        current_.qel += qel;
        for (AsmLine& line : code) current_.code.push_back(std::move(line));
        if (++line_items_ >= line_limit_) BreakLine();
    }

    void BreakLine() {
        if (line_items_ == 0 && pending_label_.empty()) return;
        if (line_items_ == 0) {  // a label with nothing after it yet: keep it pending
            return;
        }
        lines_.push_back(std::move(current_));
        current_ = Line{};
        line_items_ = 0;
    }

    void Header() {
        Line intro;
        intro.qel = "; Benchmark program, seed " + std::to_string(options_.seed) + ", " +
                    std::to_string(options_.statements) + " statements";
        intro.code.push_back({{T(intro.qel)}});
        lines_.push_back(std::move(intro));

        Line bytes;
        bytes.qel = "$30H: ";
        for (int v = 0; v < kByteVariables; ++v) {
            bytes.qel += Var(v) + (v + 1 < kByteVariables ? ", " : "");
            bytes.code.push_back({{T("\t.equ " + Var(v) + ", "), N(0x30 + v)}});
        }
        lines_.push_back(std::move(bytes));

        Line bits;
        bits.qel = ".0: ";
        for (int b = 0; b < kBits; ++b) {
            bits.qel += Bit(b) + (b + 1 < kBits ? ", " : "");
            bits.code.push_back({{T("\t.equ " + Bit(b) + ", "), N(b)}});
        }
        lines_.push_back(std::move(bits));
    }

    // A line that carries no code: a comment, or (one in four) a declaration of names the
    // program never uses, in internal RAM at 50H..7FH or in external RAM.
    Line Padding(int index) {
        Line line;
        if (index % 4 != 3) {
            line.qel = "; block " + std::to_string(index) +
                       ": counters, flags and the data pointer are updated below";
            line.code.push_back({{T(line.qel)}});
            return line;
        }
        const std::string name = "p" + std::to_string(index);
        if (index % 8 == 3) {
            const int address = 0x50 + random_.Below(0x2F);
            line.qel = "$0" + Hex(address, 2) + "H: " + name + "a, " + name + "b";
            line.code.push_back({{T("\t.equ " + name + "a, "), N(address)}});
            line.code.push_back({{T("\t.equ " + name + "b, "), N(address + 1)}});
        } else {
            const int address = random_.Range(0x1000, 0xFFFF);
            line.qel = "$$0" + Hex(address, 4) + "H: " + name;
            line.code.push_back({{T("\t.equ " + name + ", "), N(address, 4)}});
        }
        return line;
    }

    GeneratedProgram Finish() {
        std::vector<Line> lines;
        const long long program = static_cast<long long>(lines_.size());
        const long long padding =
            options_.total_lines > program ? options_.total_lines - program : 0;
        int pad_index = 0;
        for (long long i = 0; i < program; ++i) {
            // Spread the padding evenly: before program line i goes its share.
            const long long share = (i + 1) * padding / program - i * padding / program;
            for (long long p = 0; p < share; ++p) lines.push_back(Padding(pad_index++));
            lines.push_back(std::move(lines_[static_cast<std::size_t>(i)]));
        }

        GeneratedProgram out;
        out.statements = statements_;
        out.code_bytes = bytes_;
        out.qel_lines = static_cast<int>(lines.size());
        out.labels = labels_;
        out.structures = structures_;
        out.sdas = "\t.area CSEG (ABS,CODE)\n\t.org 0\n";
        out.as31 = "\t.org 0\n";
        for (const Line& line : lines) {
            out.qel += line.qel;
            out.qel += "\r\n";
            for (const AsmLine& code : line.code) {
                out.as31 += Render(code, false);
                out.as31 += '\n';
                out.sdas += Render(code, true);
                out.sdas += '\n';
            }
        }
        return out;
    }

    GeneratorOptions options_;
    Random random_;
    int target_bytes_ = 0;
    int labels_ = 0;
    int statements_ = 0;
    int bytes_ = 0;
    int structures_ = 0;
    int open_structure_ = 0;
    int label_pending_ = -1;
    std::string pending_label_;
    std::vector<Line> lines_;
    Line current_;
    int line_items_ = 0;
    int line_limit_ = 1;
};

}  // namespace detail

inline GeneratedProgram GenerateProgram(const GeneratorOptions& options) {
    return detail::Generator(options).Run();
}

}  // namespace qelbench
