// What a download costs on the line: the bytes both ways from the first command to the reset,
// against the program's own bytes, and the time that takes at 115200 baud (10 bits a byte
// without parity, 11 with). Printed for the record, and bounded so a change that doubles the
// chatter fails.
#include <gtest/gtest.h>

#include <cstdio>

#include "fake_chip.h"
#include "flash/session.h"
#include "recorded_status.h"

namespace qel::flash {
namespace {

using testing::FakeChip;
using testing::FakeClock;

struct Cost {
    std::size_t hostBytes = 0;
    std::size_t chipBytes = 0;
    bool parity = false;
};

Cost Measure(Generation gen, const std::vector<std::uint8_t>& status, std::size_t size) {
    FakeClock clock;
    FakeChip chip(gen, status);
    MemoryPort port(clock);
    chip.Attach(port);
    SessionIo io;
    io.Time = &clock;
    io.Open = [&](const std::string&) -> OpenedPort {
        return {std::make_unique<testing::BorrowedPort>(port), {}};
    };
    std::vector<std::uint8_t> image(size, 0x12);
    SessionResult r = RunSession({}, FlashImage{image}, io);
    EXPECT_TRUE(r.Ok()) << r.Message;
    Cost cost;
    bool waiting = true;
    for (const MemoryPort::Sent& sent : port.Writes()) {
        // The 7F pulses before the status packet are waiting, not transfer.
        if (waiting && sent.Bytes.size() == 1 && sent.Bytes[0] == 0x7F) continue;
        waiting = false;
        cost.hostBytes += sent.Bytes.size();
        cost.parity = sent.Framing == Parity::Even;
    }
    cost.chipBytes = port.BytesRead();
    return cost;
}

TEST(FlashTransferCost, StaysCloseToTheProgramItself) {
    struct Case {
        const char* name;
        Generation gen;
        const std::vector<std::uint8_t>* status;
        std::size_t size;
    };
    const Case cases[] = {
        {"stc89 8K", Generation::Stc89, &recorded::kStc89c52rc, 8192},
        {"stc89a 8K", Generation::Stc89A, &recorded::kStc89aC52rc, 8192},
        {"stc12 8K", Generation::Stc12, &recorded::kStc12c5a60s2, 8192},
        {"stc12 60K", Generation::Stc12, &recorded::kStc12c5a60s2, 61440},
        {"stc8 8K", Generation::Stc8, &recorded::kStc8a8k64s4a12, 8192},
        {"stc8 60K", Generation::Stc8, &recorded::kStc8a8k64s4a12, 61440},
    };
    for (const Case& c : cases) {
        Cost cost = Measure(c.gen, *c.status, c.size);
        std::size_t total = cost.hostBytes + cost.chipBytes;
        double bits = cost.parity ? 11 : 10;
        double seconds = total * bits / 115200.0;
        double minimum = c.size * bits / 115200.0;
        std::printf(
            "%-10s host %6zu chip %5zu total %6zu (%.3fx the image), %.2f s at 115200 "
            "(image alone %.2f s)\n",
            c.name, cost.hostBytes, cost.chipBytes, total, static_cast<double>(total) / c.size,
            seconds, minimum);
        EXPECT_LT(static_cast<double>(total) / c.size, 1.5) << c.name;
        EXPECT_GE(cost.hostBytes, c.size) << c.name;
    }
}

}  // namespace
}  // namespace qel::flash
