// Serial ports found in a sysfs tree: USB adapters named by their IDs or strings, the CH340
// known by its IDs alone, ttyS only with a UART behind it, virtual terminals never.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/port_list.h"
#include "sysfs_fixture.h"

namespace {

using qel::flash::ListSerialPorts;
using qel::flash::PortInfo;
using qeltest::SysfsFixture;

// Builds fake sysfs trees with SysfsFixture and checks what ListSerialPorts finds in them: which
// devices are listed, in what order, how each is described and which count as USB. Names reduces a
// listing to device paths so a whole result can be compared in one assertion, and each later index
// check relies on the order that assertion fixes. PortNameLess is checked on its own with names
// whose numeric parts differ in length, and DescribePorts is checked on entries taken from a real
// listing.
std::vector<std::string> Names(const std::vector<PortInfo>& ports) {
    std::vector<std::string> names;
    for (const PortInfo& port : ports) names.push_back(port.Name);
    return names;
}

// Two ttyS entries differ only in the second argument to AddSerial8250, and only ttyS0, the one
// with 4, is listed. The two virtual terminals are never listed.
TEST(PortList, EveryKindOfPortAsWhatItIs) {
    SysfsFixture sys;
    sys.AddUsbSerial("ttyUSB0", "1-1", 0x1a86, 0x7523, "USB Serial", "");
    sys.AddUsbSerial("ttyUSB1", "1-2", 0x0403, 0x6001, "FT232R USB UART", "FTDI");
    sys.AddUsbAcm("ttyACM0", "1-3", 0x2341, 0x0043, "Uno");
    sys.AddSerial8250("ttyS0", 4);
    sys.AddSerial8250("ttyS1", 0);
    sys.AddVirtual("tty0");
    sys.AddVirtual("console");
    const std::vector<PortInfo> ports = ListSerialPorts({sys.Root()});
    // The listing comes back sorted: ACM before S before USB, and ttyUSB0 before ttyUSB1.
    ASSERT_EQ(Names(ports), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0",
                                                      "/dev/ttyUSB1"}));
    EXPECT_EQ(ports[0].Description, "Uno");
    EXPECT_TRUE(ports[0].Usb);
    EXPECT_EQ(ports[0].Vendor, 0x2341);
    EXPECT_EQ(ports[1].Description, "主板串口");
    EXPECT_FALSE(ports[1].Usb);
    // The CH340's product string is ignored in favour of a name found from its vendor and product
    // IDs.
    EXPECT_EQ(ports[2].Description, "CH340 USB 串口") << "not its generic product string";
    EXPECT_EQ(ports[2].Vendor, 0x1a86);
    EXPECT_EQ(ports[2].Product, 0x7523);
    EXPECT_EQ(ports[3].Description, "FT232R USB 串口 (FTDI)");
    // ttyS0 is the only entry that is not USB, so three of the four remain.
    EXPECT_EQ(qel::flash::UsbPorts(ports).size(), 3u);
    // DescribePorts keeps the order it is given rather than sorting, pads names to one column, and
    // appends the IDs in lowercase hex only for USB entries.
    EXPECT_EQ(qel::flash::DescribePorts({ports[2], ports[1]}),
              "/dev/ttyUSB0  CH340 USB 串口 (1a86:7523)\n"
              "/dev/ttyS0    主板串口\n");
}

TEST(PortList, AnUnknownAdapterIsNamedByItsStrings) {
    SysfsFixture sys;
    sys.AddUsbSerial("ttyUSB3", "2-1", 0x1234, 0x5678, "Widget Cable", "Acme");
    // With neither a product nor a manufacturer string, the description falls back to a generic
    // one.
    sys.AddUsbSerial("ttyUSB4", "2-2", 0x1234, 0x5679, "", "");
    const std::vector<PortInfo> ports = ListSerialPorts({sys.Root()});
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].Description, "Widget Cable (Acme)");
    EXPECT_EQ(ports[1].Description, "USB 串口");
}

TEST(PortList, NoPortsAndNoTreeAreBothEmpty) {
    SysfsFixture sys;
    sys.AddSerial8250("ttyS0", 0);
    sys.AddVirtual("tty1");
    EXPECT_TRUE(ListSerialPorts({sys.Root()}).empty());
    // A root that does not exist yields an empty list, just as a tree with no usable ports does.
    EXPECT_TRUE(ListSerialPorts({sys.Root() / "missing"}).empty());
}

TEST(PortList, NamesSortAsPeopleCount) {
    using qel::flash::PortNameLess;
    // Digit runs compare by value, so 2 sorts before 10 even though '1' < '2'.
    EXPECT_TRUE(PortNameLess("COM2", "COM10"));
    EXPECT_FALSE(PortNameLess("COM10", "COM2"));
    EXPECT_TRUE(PortNameLess("/dev/ttyUSB9", "/dev/ttyUSB10"));
    EXPECT_TRUE(PortNameLess("/dev/ttyACM0", "/dev/ttyS0"));
    EXPECT_FALSE(PortNameLess("COM3", "COM3"));
    // A name that is a prefix of another sorts first.
    EXPECT_TRUE(PortNameLess("COM", "COM1"));
}

}  // namespace

#endif
