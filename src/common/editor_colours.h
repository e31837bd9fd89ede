// The editor's default colours, as red + 256 x green + 65536 x blue. The one definition: the
// editor model starts from them, and the settings store and its options dialog offer them as
// defaults; both read this header, so neither has to include the other.
#pragma once

#include <cstdint>

namespace qel {

// The text, its comments, the background, the selection and the caret's line.
inline constexpr std::uint32_t DefaultTextColour = 15530;             // red 170, green 60
inline constexpr std::uint32_t DefaultCommentColour = 2653952;        // green 127, blue 40
inline constexpr std::uint32_t DefaultBackColour = 16777215;          // white
inline constexpr std::uint32_t DefaultSelectedTextColour = 16777215;  // white
inline constexpr std::uint32_t DefaultSelectedBackColour = 8192000;   // blue 125
inline constexpr std::uint32_t DefaultCaretLineColour = 65535;        // yellow

// The token classes of the highlighter; each reads well on the white background and differs
// from the text and comment colours.
inline constexpr std::uint32_t DefaultNumberColour = 10485920;      // magenta 160, 0, 160
inline constexpr std::uint32_t DefaultRegisterColour = 13434880;    // blue 0, 0, 205
inline constexpr std::uint32_t DefaultDeclarationColour = 8421376;  // teal 0, 128, 128
inline constexpr std::uint32_t DefaultLabelColour = 24672;          // olive 96, 96, 0
inline constexpr std::uint32_t DefaultStructureColour = 0;          // black
inline constexpr std::uint32_t DefaultNameColour = 10508800;        // steel blue 0, 90, 160

}  // namespace qel
