#include "sim/hex.h"

#include <gtest/gtest.h>

#include "sim/machine.h"

namespace qel::sim {
namespace {

TEST(Hex, ReadsDataAddressRecordsAndEndWithEitherLineEnd) {
    const HexImage image = ParseHex(
        ":03000000020030CB\r\n"
        ":020000021000EC\n"      // segment 1000H: base 10000H... 64 KB only with data below
        ":020000020000FC\n"      // back to 0
        ":0400000500000000F7\n"  // start address: ignored
        ":02003000E4F3F7\n"
        "\n"
        ":00000001FF\n");
    ASSERT_TRUE(image.Ok()) << image.Error;
    EXPECT_EQ(image.Bytes[0], 0x02);
    EXPECT_EQ(image.Bytes[2], 0x30);
    EXPECT_EQ(image.Bytes[0x30], 0xE4);
    EXPECT_EQ(image.Bytes[0x31], 0xF3);
    EXPECT_EQ(image.Bytes[0x32], 0xFF);
    // The data records' bytes, and none from the address and start records.
    EXPECT_EQ(image.Placed, 5u);
    // A file with no data record is good, but places nothing: there is no program in it.
    const HexImage empty = ParseHex(":020000040000FA\n:00000001FF\n");
    ASSERT_TRUE(empty.Ok()) << empty.Error;
    EXPECT_EQ(empty.Placed, 0u);
}

TEST(Hex, BadRecordsNameTheirLineAndLoadNothing) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {":0300000002003098\n:00000001FF\n", "line 1: bad checksum"},
        {":03000000020030CB\n0300000002\n:00000001FF\n", "line 2: a record starts with ':'"},
        {":03000000020030CB\n:0300000002003\n", "line 2: odd number of hex digits"},
        {":03000000020030CB\n:04000000020030C9\n", "line 2: length byte does not match the record"},
        {":0300000002G030CB\n", "line 1: not a hex digit"},
        {":020000040001F9\n:01000000AA55\n:00000001FF\n", "line 2: data beyond 64 KB"},
        {":02FFFF00AABB9B\n:00000001FF\n", "line 1: data beyond 64 KB"},
        {":00000006FA\n", "line 1: unknown record type"},
        {":03000000020030CB\n", "line 2: no end record (type 01)"},
        {":00000001FF\n:03000000020030CB\n", "line 2: text after the end record"},
        {":000001\n", "line 1: record too short"},
    };
    for (const Case& c : cases) {
        const HexImage image = ParseHex(c.text);
        EXPECT_EQ(image.Error, c.error) << c.text;
        EXPECT_TRUE(image.Bytes.empty()) << c.text;
        Machine m;
        m.LoadImage(std::vector<std::uint8_t>{0x04});
        EXPECT_EQ(m.LoadHex(c.text), c.error);
        EXPECT_EQ(m.Code(0), 0x04) << "the old code stays";
    }
}

}  // namespace
}  // namespace qel::sim
