// Compares the code images of Intel HEX files: the bytes and their addresses, not the
// record layout (record lengths, order and line ends may differ).
//
//   hex_image A.HEX B.ihx [C.hex ...]   exit 0 when all images are equal, 1 when not
//                                       (the first difference is described), 2 on a
//                                       file that is missing or not Intel HEX
//   hex_image --size A.HEX              prints the number of bytes in the image
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using Image = std::map<unsigned, unsigned>;  // address -> byte

// Upper and lower case digits are both accepted; any other character gives -1.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads data (00) and end (01) records; extended address records (02, 04) move the base.
bool ReadImage(const std::string& path, Image& image, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open " + path;
        return false;
    }
    std::string line;
    unsigned base = 0;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Trailing white space, including the '\r' of a CRLF line, is stripped, and blank lines
        // are skipped.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
            line.pop_back();
        }
        if (line.empty()) continue;
        const std::string where = path + ":" + std::to_string(number);
        // The shortest record is ':' plus ten digits (length, two address bytes, type, checksum),
        // 11 characters, and a valid one always has odd length, the colon plus digit pairs.
        if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) {
            why = where + ": not an Intel HEX record";
            return false;
        }
        std::vector<unsigned> bytes;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
            const int hi = HexValue(line[i]), lo = HexValue(line[i + 1]);
            if (hi < 0 || lo < 0) {
                why = where + ": not a hex digit";
                return false;
            }
            bytes.push_back(static_cast<unsigned>(hi * 16 + lo));
        }
        unsigned sum = 0;
        for (unsigned b : bytes) sum += b;
        // The count byte plus the five fixed bytes must equal the decoded bytes, and all of them,
        // checksum included, sum to 0 mod 256: ":00000001FF" gives 0+0+0+1+0xFF = 0x100.
        if (bytes.size() != bytes[0] + 5u || sum % 256 != 0) {
            why = where + ": bad length or checksum";
            return false;
        }
        // The record's 16-bit offset, high byte first, added to the current base.
        const unsigned address = bytes[1] * 256 + bytes[2];
        switch (bytes[3]) {
            case 0:
                for (unsigned i = 0; i < bytes[0]; ++i) {
                    // emplace fails on an address already present, so overlapping data records are
                    // rejected.
                    if (!image.emplace(base + address + i, bytes[4 + i]).second) {
                        why = where + ": address written twice";
                        return false;
                    }
                }
                break;
            // The end record ends the read at once; lines after it are never read.
            case 1:
                return true;
            case 2:
                // Type 02 gives a segment base, the value times 16: 1000H becomes 10000H.
                base = (bytes[4] * 256 + bytes[5]) * 16;
                break;
            case 4:
                base = (bytes[4] * 256 + bytes[5]) << 16;
                break;
            // Other record types, such as start addresses, are accepted and ignored.
            default:
                break;
        }
    }
    // Reaching the end of the file without a type 01 record is an error.
    why = path + ": no end record";
    return false;
}

// Fixed width with leading zeros; digits above the width are lost, so Hex(0x12345, 4) gives
// "2345".
std::string Hex(unsigned value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = kDigits[value & 15];
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    // --size applies only with exactly one file after it; in any other call "--size" is treated as
    // a file name.
    if (files.size() == 2 && files[0] == "--size") {
        Image image;
        std::string why;
        if (!ReadImage(files[1], image, why)) {
            std::cerr << "hex_image: " << why << '\n';
            return 2;
        }
        std::cout << image.size() << '\n';
        return 0;
    }
    if (files.size() < 2) {
        std::cerr << "usage: hex_image A.HEX B.HEX [...] | hex_image --size A.HEX\n";
        return 2;
    }
    // Every file is read before any comparison, so an unreadable file gives exit code 2 even when
    // two images already differ.
    std::vector<Image> images(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string why;
        if (!ReadImage(files[i], images[i], why)) {
            std::cerr << "hex_image: " << why << '\n';
            return 2;
        }
    }
    // Each image is compared with the first; std::map iterates in address order, so walking both
    // maps together stops at the lowest address where they differ.
    for (std::size_t i = 1; i < files.size(); ++i) {
        const Image& a = images[0];
        const Image& b = images[i];
        auto ia = a.begin();
        auto ib = b.begin();
        while (ia != a.end() && ib != b.end() && *ia == *ib) {
            ++ia;
            ++ib;
        }
        if (ia == a.end() && ib == b.end()) continue;
        std::cout << "hex_image: " << files[0] << " and " << files[i] << " differ";
        // At the same address the byte values differ; otherwise one image holds an address the
        // other lacks, and the lower one is reported: with a at 0000H..000FH and b at
        // 0000H..000EH, ib reaches the end and 000FH is shown.
        if (ia != a.end() && ib != b.end() && ia->first == ib->first) {
            std::cout << " at " << Hex(ia->first, 4) << "H: " << Hex(ia->second, 2) << " vs "
                      << Hex(ib->second, 2);
        } else {
            const unsigned at = ia == a.end()   ? ib->first
                                : ib == b.end() ? ia->first
                                                : std::min(ia->first, ib->first);
            std::cout << " at " << Hex(at, 4) << "H: a byte only one of them holds";
        }
        // Only the first file that differs is reported; the files after it are not compared.
        std::cout << " (" << a.size() << " and " << b.size() << " bytes)\n";
        return 1;
    }
    std::cout << "hex_image: " << files.size() << " images of " << images[0].size()
              << " bytes are equal\n";
    return 0;
}
