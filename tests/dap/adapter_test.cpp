// The debug adapter in-process: what the Node tests with VS Code's client do not reach
// (HEX programs, undefined instructions, launch settings, arguments of every wrong shape).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "dap/in_process_client.h"
#include "sim/s51_batch.h"
#include "support/files.h"

namespace qel::dap {
namespace {

using nlohmann::json;
using DapClient = InProcessClient;

// Each test here launches the shipped demo example unless it writes its own program.
const std::string kDemo = std::string(QEL_SOURCE_DIR) + "/examples/demo.QEL";

// Gives each test its own directory under the system temp folder. The directory is named after
// gtest's random seed and the test, and removed with everything in it when the object is
// destroyed. Files written through it live only as long as the TempFolder.
class TempFolder {
  public:
    TempFolder() {
        path_ =
            std::filesystem::temp_directory_path() /
            ("qel-dap-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    // Returns the full path, ready to pass as a launch's program.
    std::string Write(const std::string& name, const std::string& bytes) {
        testing_files::WriteBytes(path_ / name, bytes);
        return (path_ / name).string();
    }

  private:
    std::filesystem::path path_;
};

// Launches program stopped on entry; the stopped event's body.
json LaunchStopped(DapClient& client, json launch) {
    client.Request("initialize", {{"adapterID", "qel"}});
    launch["stopOnEntry"] = true;
    EXPECT_TRUE(client.Request("launch", launch).value("success", false)) << launch.dump();
    // The count is taken after launch and before configurationDone, so the wait only sees the
    // stopped event that configurationDone leads to.
    const std::size_t before = client.Count();
    client.Request("configurationDone");
    return client.WaitForEvent("stopped", before).value("body", json());
}

// Sends a run or step command for thread 1, which must succeed, then waits for the next stopped
// event and returns its body.
json RunUntilStopped(DapClient& client, const std::string& command) {
    const std::size_t before = client.Count();
    EXPECT_TRUE(client.Request(command, {{"threadId", 1}}).value("success", false)) << command;
    return client.WaitForEvent("stopped", before).value("body", json());
}

TEST(Adapter, AnUndefinedInstructionStopsWithAnExceptionAndItsAddress) {
    TempFolder folder;
    // NOP, NOP, then A5H: no instruction.
    const std::string hex = folder.Write("bad.HEX", ":0300000000 00A558\r\n:00000001FF\r\n");
    const std::string fixed = folder.Write("bad2.HEX", ":030000000000A558\r\n:00000001FF\r\n");
    DapClient client;
    client.Request("initialize");
    const json refused = client.Request("launch", {{"program", hex}});
    EXPECT_FALSE(refused.value("success", true));

    // Stopped on entry, so continue runs the two NOPs and fails at 0002H.
    LaunchStopped(client, {{"program", fixed}});
    const json stopped = RunUntilStopped(client, "continue");
    EXPECT_EQ(stopped.value("reason", ""), "exception");
    EXPECT_EQ(stopped.value("text", ""), "未定义的指令 0A5H (在 0002H)");
    // It stays where it failed.
    EXPECT_EQ(RunUntilStopped(client, "continue").value("reason", ""), "exception");
}

TEST(Adapter, AHexProgramStepsByInstructionThroughItsDisassembly) {
    TempFolder folder;
    // MOV A,#5; INC A; SJMP $
    const std::string good = folder.Write("q.HEX", ":0500000074050480FE00\r\n:00000001FF\r\n");
    DapClient client;
    EXPECT_EQ(LaunchStopped(client, {{"program", good}}).value("reason", ""), "entry");
    // MOV A,#5 is two bytes, so one step leaves the PC at 0002H, on INC A.
    RunUntilStopped(client, "next");
    const json trace = client.Request("stackTrace", {{"threadId", 1}});
    const json frame = trace["body"]["stackFrames"][0];
    EXPECT_EQ(frame.value("instructionPointerReference", ""), "0x0002");
    // No file of text: the frame stands in the disassembly the adapter serves, on the line of
    // the instruction at 0002H (the second).
    EXPECT_FALSE(frame["source"].contains("path"));
    EXPECT_GT(frame["source"].value("sourceReference", 0), 0);
    EXPECT_EQ(frame.value("line", 0), 2);
    const json a = client.Request("evaluate", {{"expression", "A"}});
    // A holds the 5 just moved into it, written as two hex digits.
    EXPECT_EQ(a["body"].value("result", ""), "05H");
    const json code =
        client.Request("disassemble", {{"memoryReference", "0x0000"}, {"instructionCount", 3}});
    const json& list = code["body"]["instructions"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].value("instruction", ""), "MOV A,#05H");
    EXPECT_EQ(list[1].value("instruction", ""), "INC A");
    // INC A is one byte at 0002H, so the SJMP sits at 0003H and its target, itself, is shown as
    // the absolute 0003H.
    EXPECT_EQ(list[2].value("instruction", ""), "SJMP 0003H");
    // Continuing onto a jump to itself stops with the reason "halt" rather than running forever.
    EXPECT_EQ(RunUntilStopped(client, "continue").value("reason", ""), "halt");
}

TEST(Adapter, LaunchSettingsAreCheckedAndPinsTakeEffect) {
    const struct {
        json Launch;
        const char* Why;
    } bad[] = {
        {json::object(), "program"},
        {{{"program", kDemo}, {"chip", "8088"}}, "chip"},
        {{{"program", kDemo}, {"xtal", -5}}, "xtal"},
        {{{"program", kDemo}, {"stopOnEntry", "yes"}}, "stopOnEntry"},
        {{{"program", kDemo}, {"uartIn", "\\q"}}, "uartIn"},
        {{{"program", kDemo}, {"pins", json::array({"P5.9=0"})}}, "pins"},
        {{{"program", "/no/such/file.QEL"}}, "file.QEL"},
    };
    // Each launch gets a fresh client. The refusal message must name the setting, or the file, so
    // the user can see what was wrong.
    for (const auto& c : bad) {
        DapClient client;
        client.Request("initialize");
        const json response = client.Request("launch", c.Launch);
        EXPECT_FALSE(response.value("success", true)) << c.Launch.dump();
        EXPECT_NE(response.value("message", "").find(c.Why), std::string::npos) << response.dump();
    }
    // With P3.2 held low the demo waits on its key line: a step goes round that line's
    // loop and comes back to it; without, the step goes on to the call.
    for (const bool held : {true, false}) {
        DapClient client;
        // The chip is given as a number here; the string "8088" above is refused.
        json launch = {{"program", kDemo}, {"chip", 8051}};
        if (held) launch["pins"] = json::array({"P3.2=0"});
        LaunchStopped(client, launch);
        client.Request("setBreakpoints", {{"source", {{"path", kDemo}}},
                                          {"breakpoints", json::array({{{"line", 20}}})}});
        RunUntilStopped(client, "continue");
        RunUntilStopped(client, "next");
        const json trace = client.Request("stackTrace", {{"threadId", 1}});
        EXPECT_EQ(trace["body"]["stackFrames"][0].value("line", 0), held ? 20 : 21);
        // The single thread is named after the chip.
        EXPECT_EQ(client.Request("threads")["body"]["threads"][0].value("name", ""), "8051");
    }
}

TEST(Adapter, EvaluateReadsTheCarryAndTheDataPointerAsQelNamesThem) {
    DapClient client;
    LaunchStopped(client, {{"program", kDemo}});
    // PSW 80H sets bit 7, the carry, so C, CY and PSW.7 all read 1.
    client.Request("setVariable", {{"variablesReference", 1}, {"name", "PSW"}, {"value", "80H"}});
    client.Request("setVariable",
                   {{"variablesReference", 1}, {"name", "DPTR"}, {"value", "1234H"}});
    // DP is read as DPTR, and DPL is its low byte: 1234H gives 34H.
    const struct {
        const char* Expression;
        const char* Result;
    } cases[] = {{"C", "1"},      {"CY", "1"},       {"PSW.7", "1"},
                 {"DP", "1234H"}, {"DPTR", "1234H"}, {"DPL", "34H"}};
    for (const auto& c : cases) {
        const json response = client.Request("evaluate", {{"expression", c.Expression}});
        EXPECT_EQ(response["body"].value("result", ""), c.Result) << c.Expression;
    }
}

TEST(Adapter, EveryRequestIsAnsweredOnceWhateverItsArguments) {
    // Every command the adapter knows, plus the unknown "nonsense".
    const char* commands[] = {"initialize",
                              "launch",
                              "setBreakpoints",
                              "configurationDone",
                              "threads",
                              "stackTrace",
                              "scopes",
                              "variables",
                              "setVariable",
                              "evaluate",
                              "readMemory",
                              "writeMemory",
                              "disassemble",
                              "stepBack",
                              "reverseContinue",
                              "pause",
                              "next",
                              "stepIn",
                              "stepOut",
                              "restart",
                              "setExceptionBreakpoints",
                              "nonsense",
                              "terminate"};
    // Arguments of wrong shapes: null, an array, a string, and an object in which each field has
    // the wrong type or an extreme value.
    const json shapes[] = {nullptr, json::array({1, 2}), "text",
                           json::object({{"program", 5},
                                         {"source", "x"},
                                         {"breakpoints", json::array({"a", 1, nullptr})},
                                         {"variablesReference", "1"},
                                         {"name", json::object()},
                                         {"memoryReference", 7},
                                         {"count", -5},
                                         {"offset", 1e300},
                                         {"instructionCount", 1LL << 60},
                                         {"expression", json::array()},
                                         {"arguments", 3}})};
    // Once before any launch and once with a program stopped, since many commands take another
    // path then.
    for (const bool launched : {false, true}) {
        DapClient client;
        if (launched) LaunchStopped(client, {{"program", kDemo}});
        for (const char* command : commands) {
            for (const json& args : shapes) {
                client.Request(command, args);
                // Exactly one response per request: neither missing nor doubled.
                EXPECT_EQ(client.ResponsesTo(client.LastSeq()), 1u)
                    << command << " " << args.dump();
                client.Raw().WaitUntilStopped();
            }
        }
    }
}

TEST(Adapter, MessagesThatAreNotRequestsAreAnsweredAsErrors) {
    DapClient client;
    // An empty body, truncated JSON, an array, a number, an event, a request without a seq, a seq
    // as a string, and bytes that are not UTF-8.
    for (const char* body :
         {"", "{", "[]", "42", "{\"type\":\"event\",\"seq\":1000,\"command\":\"x\"}",
          "{\"type\":\"request\",\"command\":\"threads\"}",
          "{\"type\":\"request\",\"seq\":\"1\",\"command\":\"threads\"}", "\xFF\xFE"}) {
        const std::size_t before = client.Count();
        EXPECT_TRUE(client.SendBody(body));
        const auto messages = client.Messages();
        // Each body gets exactly one message back, and it must be a failure.
        ASSERT_EQ(messages.size(), before + 1) << body;
        EXPECT_FALSE(messages.back().value("success", true)) << body;
    }
    // After all those, an ordinary request is still answered.
    EXPECT_TRUE(client.Request("threads").value("success", false));
    EXPECT_TRUE(client.Request("disconnect").value("success", false));
    // After disconnect the channel takes no more messages.
    EXPECT_FALSE(client.SendBody("{}"));
}

TEST(Adapter, TheBitScopeAndEvaluateShowTheCarryAnAdditionSet) {
    TempFolder folder;
    // FFH plus 1 overflows a byte: A wraps to 00H and the carry is set.
    const std::string source = folder.Write("carry.QEL", "A=#0FFH, A=+1\r\n{,<,}\r\n");
    DapClient client;
    LaunchStopped(client, {{"program", source}});
    RunUntilStopped(client, "next");
    std::map<std::string, std::string> bits;
    const json variables = client.Request("variables", {{"variablesReference", 3}});
    // operator[] gives "" for a missing name, so an absent entry fails the comparison instead of
    // throwing.
    for (const json& v : variables["body"]["variables"])
        bits[v.value("name", "")] = v.value("value", "");
    EXPECT_EQ(bits["CY"], "1");
    EXPECT_EQ(bits["C"], "1");
    EXPECT_EQ(client.Request("evaluate", {{"expression", "C"}})["body"].value("result", ""), "1");
    // 特殊功能寄存器 lists the chip's registers, Timer 2's on the 8052 included.
    std::map<std::string, std::string> sfrs;
    const json registers = client.Request("variables", {{"variablesReference", 2}});
    for (const json& v : registers["body"]["variables"])
        sfrs[v.value("name", "")] = v.value("value", "");
    // 00H is A after the wrap from FFH.
    EXPECT_EQ(sfrs["ACC"], "00H");
    EXPECT_EQ(sfrs.count("T2CON"), 1u);
}

TEST(Adapter, AHexProgramsFramesAndDisassemblyAreWhereThePcIs) {
    TempFolder folder;
    // 0000H LCALL 0010H; 0003H SJMP $; ...; 0010H NOP; 0011H NOP; 0012H RET
    std::vector<std::uint8_t> code(0x13, 0x00);
    for (const auto& [at, byte] :
         {std::pair{0x00, 0x12}, {0x02, 0x10}, {0x03, 0x80}, {0x04, 0xFE}, {0x12, 0x22}}) {
        code[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(byte);
    }
    const std::string hex = folder.Write("call.HEX", qeltest::HexText(code));
    DapClient client;
    LaunchStopped(client, {{"program", hex}});
    // The first stepIn runs the LCALL to 0010H; the second runs the NOP there, leaving the PC at
    // 0011H inside the call.
    RunUntilStopped(client, "stepIn");
    RunUntilStopped(client, "stepIn");
    const json frames = client.Request("stackTrace", {{"threadId", 1}})["body"]["stackFrames"];
    ASSERT_EQ(frames.size(), 2u) << frames.dump();
    EXPECT_EQ(frames[0].value("instructionPointerReference", ""), "0x0011");
    EXPECT_EQ(frames[0].value("name", ""), "0011H");
    // The caller's frame is at the call itself.
    EXPECT_EQ(frames[1].value("instructionPointerReference", ""), "0x0000");
    EXPECT_EQ(frames[1].value("name", ""), "0000H");
    // Each frame points into the program's disassembly, which the adapter serves: no frame is
    // left without a source, and its line is the instruction's own.
    for (const json& frame : frames) {
        ASSERT_TRUE(frame.contains("source")) << frame.dump();
        const json source = frame["source"];
        EXPECT_EQ(source.value("name", ""), "call.HEX (反汇编)");
        const json served = client.Request("source", {{"source", source}});
        ASSERT_TRUE(served.value("success", false)) << served.dump();
        std::istringstream text(served["body"].value("content", ""));
        std::string line;
        // Frame lines count from 1, so reading that many lines leaves line holding the frame's own
        // line.
        for (int k = 0; k < frame.value("line", 0); ++k) std::getline(text, line);
        // A listing line starts with the address without 0x, then H and two spaces.
        const std::string at = frame.value("instructionPointerReference", "").substr(2) + "H  ";
        EXPECT_EQ(line.substr(0, at.size()), at) << served.dump();
    }
    EXPECT_NE(frames[0].value("line", 0), frames[1].value("line", 0));

    // 50 before and 49 after the PC's instruction: padded before 0000H.
    const json around = client.Request(
        "disassemble",
        {{"memoryReference", "0x0011"}, {"instructionOffset", -50}, {"instructionCount", 100}});
    const json& list = around["body"]["instructions"];
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list[50].value("address", ""), "0x0011");
    EXPECT_EQ(list[50].value("instruction", ""), "NOP");
    EXPECT_EQ(list[36].value("instruction", ""), "LCALL 0010H");
    EXPECT_EQ(list[35].value("presentationHint", ""), "invalid");
    EXPECT_EQ(list[35].value("address", ""), "-1");
    // Unaligned: inside the LCALL; and past FFFFH.
    const json inside = client.Request(
        "disassemble", {{"memoryReference", "0x0000"}, {"offset", 2}, {"instructionCount", 1}});
    EXPECT_EQ(inside["body"]["instructions"][0].value("address", ""), "0x0000");
    // Three one-byte instructions from FFFFH: the addresses run on to 10001H instead of wrapping
    // to 0000H.
    const json end =
        client.Request("disassemble", {{"memoryReference", "0xFFFF"}, {"instructionCount", 3}});
    ASSERT_EQ(end["body"]["instructions"].size(), 3u);
    EXPECT_EQ(end["body"]["instructions"][0].value("address", ""), "0xFFFF");
    EXPECT_EQ(end["body"]["instructions"][2].value("address", ""), "0x10001");
}

}  // namespace
}  // namespace qel::dap
