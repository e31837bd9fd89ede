// Whole-text wildcard matching, the predicate in which the compiler's grammar and the
// search's whole-word test are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace qel {

// True when the whole text matches the whole pattern. Case-sensitive.
//   "?"      one character            "*"      any run, also empty
//   "#"      one digit 0-9            "[Aa]"   one character of the list
//   "[!0-9]" one character not in the list
// Inside a list "a-z" is a range, "-" first or last is itself, "!" negates only when it
// comes first ("[!]" is the "!" itself), and "[", "?", "#", "*" are themselves.
// A "[" without a closing "]" is an ordinary character; a reversed range matches nothing.
bool WildcardMatch(std::u16string_view text, std::u16string_view pattern);

// A pattern read once, when the program is built, with the elements and answers of
// WildcardMatch. The translators test every statement and operand against rows of
// patterns, most of which fail; reading "[Aa]" lists again on every call cost more than
// the rest of the translation. Each element is kept as the set of ASCII characters it
// takes, so a test is one bit; a text of the wrong length is refused before anything
// else, and patterns of up to two stars are matched by their shape.
//
//     if (Matches<u"[*]?*">(s)) ...             // a pattern written where it is used
//     constexpr Wildcard kForms[] = {u"[?]?*<>?*>", ...};   // or in a table
//
// Patterns are ASCII (all of the grammar's are); a longer or non-ASCII pattern does not
// compile. All members are public so that a pattern can be a template argument.
struct Wildcard {
    // One element: a star, or one character out of a set.
    struct Element {
        std::uint64_t low = 0;   // characters 0-63
        std::uint64_t high = 0;  // characters 64-127
        bool star = false;
        bool other = false;    // whether characters from 128 up are taken ("?", "[!x]")
        char16_t literal = 0;  // the one character an ordinary element takes, else 0

        constexpr bool Takes(char16_t c) const {
            if (c < 64) return (low >> c) & 1;
            if (c < 128) return (high >> (c - 64)) & 1;
            return other;
        }
    };
    static constexpr std::size_t kMaxElements = 12;

    Element elements[kMaxElements] = {};
    std::uint8_t count = 0;       // elements in use; consecutive stars are one
    std::uint8_t min_length = 0;  // elements that are not stars
    bool has_star = false;
    std::uint8_t stars = 0;            // stars after merging
    std::uint8_t star_at[2] = {0, 0};  // where the first two stars stand

    template <std::size_t N>
    consteval Wildcard(const char16_t (&pattern)[N])  // NOLINT: a literal is a pattern
        : Wildcard(std::u16string_view(pattern, N - 1)) {}

    // Also usable at run time (the tests read random patterns this way).
    constexpr explicit Wildcard(std::u16string_view pattern) {
        const std::size_t n = pattern.size();
        for (char16_t e : pattern) {
            if (e >= 128) throw std::invalid_argument("Wildcard: ASCII patterns only");
        }
        std::size_t p = 0;
        while (p < n) {
            Element& element = Add();
            const char16_t e = pattern[p];
            if (e == u'*') {
                while (p < n && pattern[p] == u'*') ++p;
                element.star = true;
                has_star = true;
                if (stars < 2) star_at[stars] = static_cast<std::uint8_t>(count - 1);
                ++stars;
                continue;
            }
            ++min_length;
            if (e == u'?') {
                element.low = element.high = ~std::uint64_t{0};
                element.other = true;
                ++p;
            } else if (e == u'#') {
                AddRange(element, u'0', u'9');
                ++p;
            } else if (e == u'[' && ReadList(pattern, p, element)) {
                // p is past the "]"
            } else {
                // An ordinary character, also a "[" that no "]" closes.
                AddRange(element, e, e);
                element.literal = e;
                ++p;
            }
        }
    }

    bool Matches(std::u16string_view text) const {
        if (text.size() < min_length || (!has_star && text.size() != min_length)) return false;
        if (count == 0) return true;
        // Most patterns are a few elements, perhaps closed by one star ("[*]?*", "|*",
        // "[Cc]"): those are tested element by element, with no scan.
        if (!has_star || (count == min_length + 1 && elements[count - 1].star)) {
            for (std::size_t i = 0; i < min_length; ++i) {
                if (!elements[i].Takes(text[i])) return false;
            }
            return true;
        }
        if (!elements[0].star && !elements[0].Takes(text[0])) return false;
        if (!elements[count - 1].star && !elements[count - 1].Takes(text.back())) return false;
        return MatchElements(text);
    }

  private:
    // Whether elements[first, first + length) take text[at, at + length).
    bool Fixed(std::u16string_view text, std::size_t at, std::size_t first,
               std::size_t length) const {
        for (std::size_t k = 0; k < length; ++k) {
            if (!elements[first + k].Takes(text[at + k])) return false;
        }
        return true;
    }

    constexpr Element& Add() {
        if (count == kMaxElements) throw std::invalid_argument("Wildcard: pattern too long");
        return elements[count++];
    }

    static constexpr void AddRange(Element& element, char16_t from, char16_t to) {
        for (char16_t c = from; c <= to && c < 128; ++c) {
            if (c < 64) {
                element.low |= std::uint64_t{1} << c;
            } else {
                element.high |= std::uint64_t{1} << (c - 64);
            }
        }
    }

    // The list that opens at pattern[p], read as WildcardMatch reads it; false (p left
    // alone) when no "]" closes it.
    static constexpr bool ReadList(std::u16string_view pattern, std::size_t& p, Element& element) {
        const std::size_t n = pattern.size();
        std::size_t q = p + 1;
        bool negate = false;
        if (q + 1 < n && pattern[q] == u'!' && pattern[q + 1] != u']') {
            negate = true;
            ++q;
        }
        Element list;
        while (q < n && pattern[q] != u']') {
            if (q + 2 < n && pattern[q + 1] == u'-' && pattern[q + 2] != u']') {
                AddRange(list, pattern[q], pattern[q + 2]);  // reversed: nothing
                q += 3;
            } else {
                AddRange(list, pattern[q], pattern[q]);
                q += 1;
            }
        }
        if (q >= n) return false;
        element.low = negate ? ~list.low : list.low;
        element.high = negate ? ~list.high : list.high;
        element.other = negate;
        p = q + 1;
        return true;
    }

    bool MatchElements(std::u16string_view text) const;
};

// Matches the text against a pattern written at the call site; the pattern is read when
// the program is built.
template <Wildcard pattern>
bool Matches(std::u16string_view text) {
    return pattern.Matches(text);
}

}  // namespace qel
