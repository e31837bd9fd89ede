// The protocol's framing, base64 and memory references: the pieces the adapter reads its
// input with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dap/base64.h"
#include "dap/framing.h"
#include "dap/memory_reference.h"

namespace qel::dap {
namespace {

// Bodies collects each complete message body in arrival order; Broken collects the text the reader
// returns for each rejected header, so a test can check both what survived and why the rest was
// dropped.
struct Read {
    std::vector<std::string> Bodies;
    std::vector<std::string> Broken;
};

// Feeds the pieces one at a time and after each one drains every result Next can give until it
// reports Incomplete, so a message split across pieces is seen only once its last byte has
// arrived.
Read ReadAll(const std::vector<std::string>& pieces) {
    MessageReader reader;
    Read out;
    std::string text;
    for (const std::string& piece : pieces) {
        reader.Feed(piece);
        for (ReadStatus s; (s = reader.Next(text)) != ReadStatus::Incomplete;) {
            (s == ReadStatus::Message ? out.Bodies : out.Broken).push_back(text);
        }
    }
    return out;
}

TEST(Framing, BodiesComeWholeHoweverTheBytesArrive) {
    // Three frames, one with an empty body and one with multi-byte UTF-8 characters, so a piece
    // boundary can fall inside a header, inside a body or inside a single character.
    const std::string stream = Frame("{\"a\":1}") + Frame("") + Frame("{\"中\":\"文\"}");
    // Pieces of 1, 2 and 7 bytes and the whole stream at once; each split must yield the same
    // three bodies and no broken header.
    for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7}, stream.size()}) {
        std::vector<std::string> pieces;
        for (std::size_t i = 0; i < stream.size(); i += size)
            pieces.push_back(stream.substr(i, size));
        const Read r = ReadAll(pieces);
        EXPECT_EQ(r.Bodies, (std::vector<std::string>{"{\"a\":1}", "", "{\"中\":\"文\"}"}))
            << "pieces of " << size;
        EXPECT_TRUE(r.Broken.empty());
    }
}

TEST(Framing, HeaderFieldsOtherThanTheLengthAreIgnoredAndCaseDoesNotMatter) {
    // The Content-Type field comes first and the length field is lower case with two spaces after
    // its colon, yet the one body is still read.
    const Read r = ReadAll({"Content-Type: application/json\r\ncontent-length:  2\r\n\r\n{}"});
    EXPECT_EQ(r.Bodies, std::vector<std::string>{"{}"});
}

TEST(Framing, ABrokenHeaderIsSkippedAndTheNextMessageRead) {
    struct Case {
        std::string Header;
        const char* Why;
    };
    const Case cases[] = {
        {"Garbage\r\n\r\n", "冒号"},
        {"Content-Type: x\r\n\r\n", "没有 Content-Length"},
        {"Content-Length: -1\r\n\r\n", "64 MB"},
        {"Content-Length: 99999999999999999999999\r\n\r\n", "64 MB"},
        {"Content-Length: 67108865\r\n\r\n", "64 MB"},
        {std::string(9000, 'x'), "8 KB"},
        {"junk\r\n", "冒号"},  // a line before the real header
    };
    for (const Case& c : cases) {
        // Each broken header is followed by a well-formed frame: the reader must report the header
        // as broken, with the expected text in its first complaint, and still deliver the
        // following {} body.
        const Read r = ReadAll({c.Header, Frame("{}")});
        ASSERT_FALSE(r.Broken.empty()) << c.Header.substr(0, 40);
        EXPECT_NE(r.Broken[0].find(c.Why), std::string::npos) << r.Broken[0];
        EXPECT_EQ(r.Bodies, std::vector<std::string>{"{}"}) << c.Header.substr(0, 40);
    }
}

TEST(Base64, EncodesAndDecodesEveryLengthAndRefusesWhatIsNot) {
    using namespace std::string_literals;
    const struct {
        std::string Bytes;
        std::string Text;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFE\x00\xFF"s, "/gD/"}};
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeBase64(c.Bytes), c.Text);
        EXPECT_EQ(DecodeBase64(c.Text), c.Bytes);
    }
    EXPECT_EQ(DecodeBase64("Zm9vYg"), "foob");  // padding left out
    // Refused: a lone character, a character outside the alphabet, an embedded space, and five
    // characters, whose last group has a single character and so cannot make a whole byte.
    for (const char* bad : {"Z", "Zm9v!", "Zm 9v", "Zm9vY"}) EXPECT_FALSE(DecodeBase64(bad)) << bad;
}

TEST(MemoryReferences, EachSpaceReadsBackAsWritten) {
    const struct {
        Space Where;
        std::uint32_t Address;
        const char* Text;
    } cases[] = {{Space::Code, 0x123, "0x0123"},
                 {Space::Iram, 0x30, "I:0x30"},
                 {Space::Xram, 0x100, "X:0x0100"}};
    for (const auto& c : cases) {
        EXPECT_EQ(MemoryReference(c.Where, c.Address), c.Text);
        const auto place = ParseMemoryReference(c.Text);
        ASSERT_TRUE(place) << c.Text;
        EXPECT_EQ(place->Where, c.Where);
        EXPECT_EQ(place->Address, c.Address);
    }
    const auto qel = ParseMemoryReference("x:0100H");
    ASSERT_TRUE(qel);
    EXPECT_EQ(qel->Where, Space::Xram);
    EXPECT_EQ(qel->Address, 0x100);
    EXPECT_EQ(ParseMemoryReference("C:3")->Address, 3);
    for (const char* bad : {"", "0x", "Q:0x10", "0x10000", "I:", "0xZZ", "12345678901"}) {
        EXPECT_FALSE(ParseMemoryReference(bad)) << bad;
    }
}

}  // namespace
}  // namespace qel::dap
