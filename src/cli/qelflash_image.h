// The program qelflash writes: an Intel HEX file, a QEL source (compiled in memory, with
// qelc's messages) or a raw binary image (.bin), as the bytes from address 0.
#pragma once

#include <string>

#include "flash/session.h"

namespace qel::qelflash {

// "" and image filled, or the problem lines ("FILE:LINE: 文本"), without the final newline.
std::string LoadFlashImage(const std::string& path, flash::FlashImage& image);

}  // namespace qel::qelflash
