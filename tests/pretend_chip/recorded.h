// The boot loaders' status packets as real chips sent them, and the few models the pretend
// chip can claim to be.
//
// The status packets below were recorded from real chips and published with stcgal
// (github:grigorig/stcgal, its tests/*.yml and doc/reverse-engineering/stc89a-c52rc.txt):
//
//   Copyright (c) 2013-2015 Grigori Goronzy <greg@chown.ath.cx>
//
//   Permission is hereby granted, free of charge, to any person obtaining a copy of this
//   software and associated documentation files (the "Software"), to deal in the Software
//   without restriction, including without limitation the rights to use, copy, modify, merge,
//   publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons
//   to whom the Software is furnished to do so, subject to the following conditions:
//
//   The above copyright notice and this permission notice shall be included in all copies or
//   substantial portions of the Software.
//
//   THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED,
//   INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR
//   PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE
//   FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR
//   OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER
//   DEALINGS IN THE SOFTWARE.
//
// The pretend chip patches the fields it computes itself (the clock counters, the clock, the
// model ID); everything else goes out as recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pretend {

enum class Generation { Stc89, Stc89a, Stc12a, Stc12, Stc15a, Stc15, Stc8 };

std::optional<Generation> generationByName(std::string_view name);
std::string_view generationName(Generation generation);

struct Model {
    std::string_view name;
    std::uint16_t id;
    Generation generation;
    std::size_t codeSize;
};

// The recorded chips first (one per generation is its default), then models the flasher is
// expected to refuse.
const std::vector<Model>& models();
const Model& defaultModel(Generation generation);
std::optional<Model> modelByNameOrId(std::string_view text);

// The status packet's payload (from its type byte on) a chip of this generation sent.
std::vector<std::uint8_t> recordedStatus(Generation generation, std::uint16_t modelId);

}  // namespace pretend
