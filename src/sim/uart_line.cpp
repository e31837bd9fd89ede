#include "sim/uart_line.h"

#include <algorithm>

namespace qel::sim {

namespace {

// The line as recorded: 1 before the first edge, each edge's level from its cycle on.
class Line {
  public:
    explicit Line(std::span<const LineEdge> edges) : edges_(edges) {}

    bool LevelAt(double t) const {
        const auto after = FirstAfter(t);
        return after == edges_.begin() || std::prev(after)->Level;
    }
    // The first falling edge after `from`; nullptr when there is none.
    const LineEdge* FallAfter(double from) const {
        auto e = FirstAfter(from);
        while (e != edges_.end() && e->Level) ++e;
        return e == edges_.end() ? nullptr : &*e;
    }

  private:
    // The first edge later than t.
    std::span<const LineEdge>::iterator FirstAfter(double t) const {
        return std::upper_bound(
            edges_.begin(), edges_.end(), t,
            [](double time, const LineEdge& e) { return time < static_cast<double>(e.Cycle); });
    }

    std::span<const LineEdge> edges_;
};

}  // namespace

std::vector<FarFrame> ReceiveAtRate(std::span<const LineEdge> edges, double cycles_per_bit,
                                    int data_bits, std::uint64_t end) {
    std::vector<FarFrame> frames;
    if (cycles_per_bit <= 0) return frames;
    const Line line(edges);
    const double half = cycles_per_bit / 2;
    double hunt_from = -1;
    while (const LineEdge* fall = line.FallAfter(hunt_from)) {
        const auto start = static_cast<double>(fall->Cycle);
        double sample = start + half;
        if (line.LevelAt(sample)) {  // a glitch
            hunt_from = sample;
            continue;
        }
        FarFrame frame{0, false, false, fall->Cycle};
        // A data bit sampled after the end is unknown. The stop bit is known there only when
        // the line is high at the end (the chip's stop bit or idle, which last).
        const double last_data = sample + data_bits * cycles_per_bit;
        const double stop = last_data + cycles_per_bit;
        const auto known = static_cast<double>(end);
        if (last_data > known || (stop > known && !line.LevelAt(known))) {
            frame.CutOff = true;
            frames.push_back(frame);
            break;
        }
        for (int bit = 0; bit <= data_bits; ++bit) {
            sample += cycles_per_bit;
            const bool level = line.LevelAt(sample);
            if (bit < data_bits) {
                frame.Value = static_cast<std::uint16_t>(frame.Value | (level ? 1u : 0u) << bit);
            } else {
                frame.FramingError = !level;
            }
        }
        frames.push_back(frame);
        hunt_from = sample;
    }
    return frames;
}

}  // namespace qel::sim
