// What the adapter tells the user: failures of their own actions shown, failed looks at the
// chip quiet, every sentence in Chinese, a program that does not compile marked so the
// extension can send the user to the problems; and the expressions the console takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dap/channel.h"
#include "dap/in_process_client.h"
#include "support/files.h"

namespace qel::dap {
namespace {

using nlohmann::json;

// Each test here launches the shipped demo example.
const std::string kDemo = std::string(QEL_SOURCE_DIR) + "/examples/demo.QEL";

// Initializes, launches stopped on entry, then sends configurationDone. The count is taken before
// configurationDone, so WaitForEvent only looks at messages that come after it. It returns the
// stopped event.
json Launched(InProcessClient& client, const std::string& program) {
    client.Request("initialize");
    EXPECT_TRUE(client.Request("launch", {{"program", program}, {"stopOnEntry", true}})
                    .value("success", false));
    const std::size_t before = client.Count();
    client.Request("configurationDone");
    return client.WaitForEvent("stopped", before);
}

// Whether text holds a CJK character (its UTF-8 lead byte is E4H..E9H).
bool HasChinese(const std::string& text) {
    for (const char c : text) {
        // The cast makes the bytes from 80H up compare as 0..255; a signed char would turn them
        // negative and the range test would never match.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xE4 && byte <= 0xE9) return true;
    }
    return false;
}

TEST(AdapterMessages, OnlyTheUsersOwnActionsShowTheirFailures) {
    InProcessClient client;
    Launched(client, kDemo);
    // Shown says whether the error's showUser flag must be true. Looks at the chip are quiet,
    // while edits and a restart the user asked for are shown.
    const struct {
        const char* Command;
        json Arguments;
        bool Shown;
    } cases[] = {
        // Hovers, watches, the console and the views: quiet.
        {"evaluate", {{"expression", "nosuch"}, {"context", "hover"}}, false},
        {"evaluate", {{"expression", "nosuch"}, {"context", "watch"}}, false},
        {"evaluate", {{"expression", "nosuch"}, {"context", "repl"}}, false},
        {"disassemble", {{"memoryReference", ""}, {"instructionCount", 10}}, false},
        {"readMemory", {{"memoryReference", "nowhere"}, {"count", 4}}, false},
        {"variables", {{"variablesReference", 99}}, false},
        {"nonsense", json::object(), false},
        // Edits and launches the user asked for: shown.
        {"setVariable", {{"variablesReference", 1}, {"name", "A"}, {"value", "300"}}, true},
        {"setVariable", {{"variablesReference", 1}, {"name", "A"}, {"value", "abc"}}, true},
        {"writeMemory", {{"memoryReference", "0x0000"}, {"data", "AA=="}}, true},
        {"restart", {{"arguments", {{"program", kDemo}, {"chip", "8088"}}}}, true},
    };
    for (const auto& c : cases) {
        const json response = client.Request(c.Command, c.Arguments);
        // Every case must fail, so the loop only checks how the failure is reported.
        ASSERT_FALSE(response.value("success", true)) << c.Command << " " << c.Arguments.dump();
        const json error = response["body"]["error"];
        // The default is the opposite of the expected flag, so a response without showUser fails
        // this check as well as one with the wrong value.
        EXPECT_EQ(error.value("showUser", !c.Shown), c.Shown) << c.Command << " " << c.Arguments;
        EXPECT_TRUE(HasChinese(response.value("message", ""))) << response.dump();
        // The error's format must be the same text as the response's message.
        EXPECT_EQ(error.value("format", ""), response.value("message", ""));
    }
}

TEST(AdapterMessages, EveryRefusalAndStopIsInChinese) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "qel-dap-messages-test";
    std::filesystem::create_directories(folder);
    // A record with a space among its digits, which launch refuses.
    testing_files::WriteBytes(folder / "bad.HEX", ":03000000 00A558\r\n");
    // This program loads, and running it stops on an undefined instruction, checked at the end of
    // this test.
    testing_files::WriteBytes(folder / "undefined.HEX", ":030000000000A558\r\n:00000001FF\r\n");
    InProcessClient client;
    client.Request("initialize");
    // Refusals before any launch succeeds: stackTrace with no program, a HEX file launch refuses,
    // a missing file, and a bad uartIn, pin or xtal setting.
    std::vector<json> refusals = {
        client.Request("stackTrace", {{"threadId", 1}}),
        client.Request("launch", {{"program", (folder / "bad.HEX").string()}}),
        client.Request("launch", {{"program", (folder / "none.QEL").string()}}),
        client.Request("launch", {{"program", kDemo}, {"uartIn", "\\q"}}),
        client.Request("launch", {{"program", kDemo}, {"pins", json::array({"P9.9"})}}),
        client.Request("launch", {{"program", kDemo}, {"xtal", "fast"}}),
    };
    // A truncated JSON body, then a header the channel cannot read. Each gets one answer, and they
    // are the last two messages, taken below.
    client.SendBody("{");
    client.Raw().Unreadable("Content-Length");
    const auto messages = client.Messages();
    refusals.push_back(messages[messages.size() - 2]);
    refusals.push_back(messages.back());
    Launched(client, (folder / "undefined.HEX").string());
    // Expressions the evaluator refuses while the program is stopped on entry. X:10000H and
    // 30H+300H reach past 0FFFFH, and P1+1 puts an offset on a register.
    for (const std::string expression : {"100H", "X:10000H", "30H+300H", "P1+1", "A.9"}) {
        refusals.push_back(client.Request("evaluate", {{"expression", expression}}));
    }
    refusals.push_back(
        client.Request("setVariable", {{"variablesReference", 5}, {"name", "P"}, {"value", "1"}}));
    for (const json& r : refusals) {
        EXPECT_FALSE(r.value("success", true)) << r.dump();
        EXPECT_TRUE(HasChinese(r.value("message", ""))) << r.dump();
    }
    // The count is taken before continue, so only the stopped event it causes is waited for.
    const std::size_t before = client.Count();
    client.Request("continue", {{"threadId", 1}});
    const json stopped = client.WaitForEvent("stopped", before)["body"];
    EXPECT_EQ(stopped.value("reason", ""), "exception");
    EXPECT_EQ(stopped.value("text", ""), "未定义的指令 0A5H (在 0002H)");
    std::filesystem::remove_all(folder);
}

TEST(AdapterMessages, AProgramThatDoesNotCompileIsMarkedForTheEditorsProblems) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "qel-dap-compile-test";
    std::filesystem::create_directories(folder);
    // A single line using an undeclared name, so the compile fails and names it.
    testing_files::WriteBytes(folder / "bad.QEL", "start:  A=nosuchname\r\n");
    InProcessClient client;
    client.Request("initialize");
    // Taken before the launch, because the compiler's errors arrive as an output event after it.
    const std::size_t before = client.Count();
    const json refused = client.Request("launch", {{"program", (folder / "bad.QEL").string()}});
    EXPECT_FALSE(refused.value("success", true));
    // kDoesNotCompileId sets a failed compile apart from other launch refusals, which carry id 1.
    EXPECT_EQ(refused["body"]["error"].value("id", 0), kDoesNotCompileId);
    // The extension's dialog says it instead of the debugger's, which offers launch.json.
    EXPECT_FALSE(refused["body"]["error"].value("showUser", true));
    const std::string message = refused.value("message", "");
    // The message says that the program has compile errors and quotes the compiler's text, which
    // holds the unknown name.
    EXPECT_NE(message.find("程序有编译错误"), std::string::npos) << message;
    EXPECT_NE(message.find("nosuchname"), std::string::npos) << message;
    // The same errors are also written to the debug console on stderr.
    const json output = client.WaitForEvent("output", before)["body"];
    EXPECT_EQ(output.value("category", ""), "stderr");
    EXPECT_NE(output.value("output", "").find("nosuchname"), std::string::npos);
    // Any other refusal of a launch keeps the ordinary id, shown.
    const json missing = client.Request("launch", {{"program", (folder / "none.QEL").string()}});
    EXPECT_EQ(missing["body"]["error"].value("id", 0), 1);
    EXPECT_TRUE(missing["body"]["error"].value("showUser", false));
    std::filesystem::remove_all(folder);
}

TEST(AdapterMessages, TheConsoleTakesWhatTheWatchTakesAndOffsetsIntoMemory) {
    InProcessClient client;
    Launched(client, kDemo);
    // The data is base64.
    client.Request("writeMemory", {{"memoryReference", "I:0x30"}, {"data", "ESIz"}});    // 11 22 33
    client.Request("writeMemory", {{"memoryReference", "X:0x0100"}, {"data", "RFU="}});  // 44 55
    const struct {
        const char* Expression;
        const char* Result;
    } cases[] = {
        {"pattern", "11H"}, {"pattern+1", "22H"},     {"pattern + 2", "33H"}, {"outer-1", "11H"},
        {"30H", "11H"},     {"30H+2", "33H"},         {"X:0100H", "44H"},     {"X:0100H+1", "55H"},
        {"P1.0", "1"},      {"start+10H-1", "000FH"},
    };
    // The label's address is not fixed by the test, so it is read first and only compared with
    // delay+1.
    const json delay = client.Request("evaluate", {{"expression", "delay"}});
    ASSERT_TRUE(delay.value("success", false)) << delay.dump();
    for (const auto& c : cases) {
        const json response =
            client.Request("evaluate", {{"expression", c.Expression}, {"context", "repl"}});
        ASSERT_TRUE(response.value("success", false)) << c.Expression << " " << response.dump();
        EXPECT_EQ(response["body"].value("result", ""), c.Result) << c.Expression;
    }
    // The label's own address, whatever it is, and the next one.
    const std::string at = delay["body"].value("result", "");
    const json next = client.Request("evaluate", {{"expression", "delay+1"}});
    // stoi with base 16 stops at the trailing H, so "0123H" reads as 123H.
    EXPECT_EQ(std::stoi(next["body"].value("result", ""), nullptr, 16),
              std::stoi(at, nullptr, 16) + 1);
    // A place that is not in a memory takes no offset; an offset that is no number is refused.
    for (const char* bad : {"A+1", "P1+1", "pattern+x", "pattern+", "C:0FFFFH+1"}) {
        const json response = client.Request("evaluate", {{"expression", bad}});
        EXPECT_FALSE(response.value("success", true)) << bad;
    }
}

}  // namespace
}  // namespace qel::dap
