/*
 * Decodes and encodes code page 936, asking platform::Cp936 only when a cache has no answer yet.
 * Decoding goes through one Row per lead byte, owned by State and reached through rows_ once
 * LearnRow has filled it. Encoding looks in codes_ first, then binary-searches the sorted compiler
 * table, then falls to State::Convert. Whatever decoding learns is also written into codes_
 * through CodeSlot, so a character met while converting a row needs no query of its own later.
 * State is made on first need and keeps a reference back to its owner for that purpose.
 */
#include "common/gbk.h"

#include "common/platform/cp936.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace qel {
namespace {

// The characters of the texts the compiler writes into a listing (headers, summary lines,
// messages), so that compiling never has to open the converter for its own words.
constexpr GbkCode kCompilerCodes[] = {
    {u'三', 0xC8FD}, {u'上', 0xC9CF}, {u'不', 0xB2BB}, {u'个', 0xB8F6}, {u'为', 0xCEAA},
    {u'义', 0xD2E5}, {u'交', 0xBDBB}, {u'代', 0xB4FA}, {u'件', 0xBCFE}, {u'会', 0xBBE1},
    {u'位', 0xCEBB}, {u'使', 0xCAB9}, {u'倒', 0xB5B9}, {u'值', 0xD6B5}, {u'入', 0xC8EB},
    {u'内', 0xC4DA}, {u'再', 0xD4D9}, {u'写', 0xD0B4}, {u'减', 0xBCF5}, {u'出', 0xB3F6},
    {u'列', 0xC1D0}, {u'删', 0xC9BE}, {u'到', 0xB5BD}, {u'功', 0xB9A6}, {u'加', 0xBCD3},
    {u'匹', 0xC6A5}, {u'去', 0xC8A5}, {u'反', 0xB7B4}, {u'发', 0xB7A2}, {u'取', 0xC8A1},
    {u'变', 0xB1E4}, {u'句', 0xBEE4}, {u'另', 0xC1ED}, {u'只', 0xD6BB}, {u'可', 0xBFC9},
    {u'右', 0xD3D2}, {u'号', 0xBAC5}, {u'名', 0xC3FB}, {u'后', 0xBAF3}, {u'命', 0xC3FC},
    {u'和', 0xBACD}, {u'器', 0xC6F7}, {u'围', 0xCEA7}, {u'在', 0xD4DA}, {u'地', 0xB5D8},
    {u'址', 0xD6B7}, {u'型', 0xD0CD}, {u'堆', 0xB6D1}, {u'声', 0xC9F9}, {u'处', 0xB4A6},
    {u'复', 0xB8B4}, {u'外', 0xCDE2}, {u'太', 0xCCAB}, {u'始', 0xCABC}, {u'字', 0xD7D6},
    {u'存', 0xB4E6}, {u'它', 0xCBFC}, {u'定', 0xB6A8}, {u'容', 0xC8DD}, {u'寄', 0xBCC4},
    {u'对', 0xB6D4}, {u'寻', 0xD1B0}, {u'小', 0xD0A1}, {u'少', 0xC9D9}, {u'就', 0xBECD},
    {u'层', 0xB2E3}, {u'展', 0xD5B9}, {u'左', 0xD7F3}, {u'常', 0xB3A3}, {u'开', 0xBFAA},
    {u'得', 0xB5C3}, {u'必', 0xB1D8}, {u'或', 0xBBF2}, {u'所', 0xCBF9}, {u'扩', 0xC0A9},
    {u'技', 0xBCBC}, {u'把', 0xB0D1}, {u'持', 0xB3D6}, {u'换', 0xBBBB}, {u'掉', 0xB5F4},
    {u'支', 0xD6A7}, {u'改', 0xB8C4}, {u'数', 0xCAFD}, {u'文', 0xCEC4}, {u'无', 0xCEDE},
    {u'时', 0xCAB1}, {u'明', 0xC3F7}, {u'是', 0xCAC7}, {u'最', 0xD7EE}, {u'未', 0xCEB4},
    {u'术', 0xCAF5}, {u'构', 0xB9B9}, {u'标', 0xB1EA}, {u'栈', 0xD5BB}, {u'正', 0xD5FD},
    {u'殊', 0xCAE2}, {u'法', 0xB7A8}, {u'源', 0xD4B4}, {u'溢', 0xD2E7}, {u'特', 0xCCD8},
    {u'现', 0xCFD6}, {u'用', 0xD3C3}, {u'由', 0xD3C9}, {u'界', 0xBDE7}, {u'的', 0xB5C4},
    {u'盖', 0xB8C7}, {u'目', 0xC4BF}, {u'短', 0xB6CC}, {u'码', 0xC2EB}, {u'确', 0xC8B7},
    {u'秒', 0xC3EB}, {u'移', 0xD2C6}, {u'符', 0xB7FB}, {u'类', 0xC0E0}, {u'组', 0xD7E9},
    {u'结', 0xBDE1}, {u'绝', 0xBEF8}, {u'编', 0xB1E0}, {u'缺', 0xC8B1}, {u'能', 0xC4DC},
    {u'自', 0xD7D4}, {u'节', 0xBDDA}, {u'范', 0xB7B6}, {u'行', 0xD0D0}, {u'表', 0xB1ED},
    {u'被', 0xB1BB}, {u'覆', 0xB8B2}, {u'识', 0xCAB6}, {u'译', 0xD2EB}, {u'语', 0xD3EF},
    {u'误', 0xCEF3}, {u'请', 0xC7EB}, {u'调', 0xB5F7}, {u'象', 0xCFF3}, {u'赋', 0xB8B3},
    {u'超', 0xB3AC}, {u'跳', 0xCCF8}, {u'转', 0xD7AA}, {u'输', 0xCAE4}, {u'部', 0xB2BF},
    {u'配', 0xC5E4}, {u'重', 0xD6D8}, {u'量', 0xC1BF}, {u'错', 0xB4ED}, {u'长', 0xB3A4},
    {u'除', 0xB3FD}, {u'非', 0xB7C7}, {u'须', 0xD0EB},
};

// UTF-16 surrogate halves, D800H..DFFFH, are not characters on their own, so they never get a
// code.
bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Trail bytes of a pair run from 40H to FFH.
constexpr int kFirstTrail = 0x40;
// 100H - 40H = 192 trail bytes per lead byte, the length of each row's pairs array.
constexpr int kTrails = 0x100 - kFirstTrail;

// After this many characters of one lead byte's row have been encoded one by one, the
// whole row is converted: one call per row costs about as much as eight single ones.
constexpr int kRowAfterMisses = 8;

}  // namespace

// The span views static storage, so it stays valid for the program's whole run.
std::span<const GbkCode> CompilerGbkCodes() {
    return kCompilerCodes;
}

// The per-lead-byte knowledge and the platform converter. The owner reference lets it record
// learnt codes in the owner's codes_ cache.
struct GbkConverter::State {
    explicit State(GbkConverter& owner) : owner(owner) {}

    // What is known of one lead byte.
    struct Lead {
        // Both flags are set before the converter is asked, so a negative answer (0 or null) is
        // remembered, not asked again.
        bool single_known = false;
        bool pairs_known = false;
        std::uint8_t misses = 0;            // characters of its row encoded one by one
        std::unique_ptr<char16_t[]> pairs;  // by trail - 40H
        // pairs is set only after the array is filled, so a Row whose pairs is non-null is
        // complete.
        Row row;                            // single and pairs, once both are known
    };

    // Index lead - 80H, so lead must be 80H..FFH. A byte found to be a character also gets its
    // one-byte code recorded in the owner's cache.
    char16_t SingleOf(int lead) {
        Lead& known = leads[static_cast<std::size_t>(lead - 0x80)];
        if (!known.single_known) {
            known.single_known = true;
            const char one[1] = {static_cast<char>(lead)};
            known.row.single = authority.Character(std::string_view(one, 1));
            if (known.row.single != 0) {
                owner.CodeSlot(known.row.single) = static_cast<std::uint16_t>(lead);
            }
        }
        return known.row.single;
    }

    // The characters of lead's pairs (by trail - 40H), converted on first use; null when
    // the lead byte is a character of its own or there is no converter.
    const char16_t* PairsOf(int lead) {
        Lead& known = leads[static_cast<std::size_t>(lead - 0x80)];
        if (!known.pairs_known) {
            known.pairs_known = true;
            // A byte that is a character of its own has no pairs. Since pairs_known is already
            // set, the null is kept for good.
            if (SingleOf(lead) != 0 || !authority.ok()) return nullptr;
            known.pairs.reset(new char16_t[kTrails]());
            // When FillRow declines, each of the 192 pairs is asked alone; Cp936 promises both
            // ways give the same characters.
            if (!authority.FillRow(lead, known.pairs.get())) {
                for (int trail = kFirstTrail; trail <= 0xFF; ++trail) {
                    const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                    known.pairs[trail - kFirstTrail] =
                        authority.Character(std::string_view(two, 2));
                }
            }
            // Each character found gets code lead << 8 | trail, e.g. lead B0H and trail A1H give
            // B0A1H.
            for (int trail = kFirstTrail; trail <= 0xFF; ++trail) {
                if (char16_t c = known.pairs[trail - kFirstTrail]) {
                    owner.CodeSlot(c) = static_cast<std::uint16_t>(lead << 8 | trail);
                }
            }
            known.row.pairs = known.pairs.get();
        }
        return known.pairs.get();
    }

    // The converter's bytes for c, when they decode back to c: 0 if none.
    std::uint16_t Convert(char16_t c) {
        std::string bytes;
        if (!authority.Encode(c, bytes)) return 0;
        // An empty answer becomes lead 0, which the next test rejects like any byte below 80H.
        const int lead = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]);
        if (lead < 0x80) return 0;
        // A one-byte answer counts only if that byte alone decodes back to c.
        if (bytes.size() == 1) return SingleOf(lead) == c ? static_cast<std::uint16_t>(lead) : 0;
        const int trail = static_cast<unsigned char>(bytes[1]);
        // Rejected: more than two bytes, a trail below 40H, or a lead that is a character of its
        // own and so has no pairs.
        if (bytes.size() != 2 || trail < kFirstTrail || SingleOf(lead) != 0) return 0;
        const std::uint16_t code = static_cast<std::uint16_t>(lead << 8 | trail);
        Lead& known = leads[static_cast<std::size_t>(lead - 0x80)];
        // misses runs 1..7 for the first seven lookups of a row, each checked with one Decodes
        // call. The eighth makes it 8, so the whole row is converted and later lookups read it.
        // Once pairs_known is set, misses is no longer incremented.
        if (!known.pairs_known && ++known.misses < kRowAfterMisses) {
            return authority.Decodes(bytes, c) ? code : 0;
        }
        const char16_t* pairs = PairsOf(lead);
        return pairs != nullptr && pairs[trail - kFirstTrail] == c ? code : 0;
    }

    GbkConverter& owner;
    platform::Cp936 authority;
    // Indexed by lead byte - 80H.
    std::array<Lead, 128> leads;
};

// Defaulted here, where State is complete, as the unique_ptr needs its destructor.
GbkConverter::GbkConverter() = default;
GbkConverter::~GbkConverter() = default;

// Made on first call only, so text that uses only the compiler's own characters never constructs
// Cp936.
GbkConverter::State& GbkConverter::Converter() {
    if (state_ == nullptr) state_ = std::make_unique<State>(*this);
    return *state_;
}

// Split by high byte into 256 blocks, each made zeroed (kNotAsked) on first touch; e.g. U+4E2D is
// block 4EH, slot 2DH.
std::uint16_t& GbkConverter::CodeSlot(char16_t c) {
    std::unique_ptr<std::uint16_t[]>& block = codes_[c >> 8];
    if (block == nullptr) block.reset(new std::uint16_t[256]());
    return block[c & 0xFF];
}

// lead | 80H keeps the index in 0..127 whatever byte is passed. Filling single then pairs
// completes the Row before its address goes into rows_. That address lasts because state_ is
// assigned only once.
const GbkConverter::Row& GbkConverter::LearnRow(unsigned char lead) {
    State& state = Converter();
    const int byte = lead | 0x80;
    state.SingleOf(byte);
    state.PairsOf(byte);
    const Row& row = state.leads[static_cast<std::size_t>(byte - 0x80)].row;
    rows_[byte - 0x80] = &row;
    return row;
}

// A hit in the compiler table is returned without being cached, so later calls repeat the binary
// search.
std::uint16_t GbkConverter::EncodeFirst(char16_t c) {
    if (c < 0x80 || IsSurrogate(c)) return 0;
    const auto known = std::lower_bound(
        std::begin(kCompilerCodes), std::end(kCompilerCodes), c,
        [](const GbkCode& code, char16_t character) { return code.character < character; });
    if (known != std::end(kCompilerCodes) && known->character == c) return known->bytes;
    return EncodeByConverter(c);
}

std::uint16_t GbkConverter::EncodeByConverter(char16_t c) {
    if (c < 0x80 || IsSurrogate(c)) return 0;
    State& state = Converter();
    const std::uint16_t* block = codes_[c >> 8].get();
    // The slot may already have been filled by decoding, or by an earlier failed query marked
    // kNoCode.
    if (block != nullptr && block[c & 0xFF] != kNotAsked) {
        return block[c & 0xFF] == kNoCode ? 0 : block[c & 0xFF];
    }
    const std::uint16_t code = state.Convert(c);
    // A failure cannot be cached as 0, which means not asked, so it is stored as kNoCode.
    CodeSlot(c) = code == 0 ? kNoCode : code;
    return code;
}

}  // namespace qel
