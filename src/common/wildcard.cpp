#include "common/wildcard.h"

#include <cstddef>

namespace qel {

namespace {

// Matches one text character against the pattern element at pattern[p]; on success sets
// next to the position after the element. The element is never "*".
bool MatchOne(std::u16string_view pattern, std::size_t p, char16_t c, std::size_t& next) {
    char16_t e = pattern[p];
    if (e == u'?') {
        next = p + 1;
        return true;
    }
    if (e == u'#') {
        next = p + 1;
        return c >= u'0' && c <= u'9';
    }
    if (e == u'[') {
        // The list runs to the first "]"; one pass finds its end and tests c against it.
        // "[!]" is the "!" itself; "[!x...]" negates. Ranges: "0-9"; a "-" that starts or
        // ends the list is the character itself.
        const std::size_t n = pattern.size();
        std::size_t q = p + 1;
        bool negate = false;
        if (q + 1 < n && pattern[q] == u'!' && pattern[q + 1] != u']') {
            negate = true;
            ++q;
        }
        bool holds = false;
        while (q < n && pattern[q] != u']') {
            if (q + 2 < n && pattern[q + 1] == u'-' && pattern[q + 2] != u']') {
                holds = holds || (pattern[q] <= c && c <= pattern[q + 2]);
                q += 3;
            } else {
                holds = holds || pattern[q] == c;
                q += 1;
            }
        }
        if (q < n) {
            next = q + 1;
            return holds != negate;
        }
        // No closing "]": the "[" is an ordinary character.
    }
    next = p + 1;
    return c == e;
}

// A pattern character that matches only itself (a "[" may open a list, so it is not).
bool IsOrdinary(char16_t e) {
    return e != u'*' && e != u'?' && e != u'#' && e != u'[';
}

}  // namespace

bool WildcardMatch(std::u16string_view text, std::u16string_view pattern) {
    // Greedy scan that remembers the last "*": on a mismatch the star takes one more
    // character. Each element consumes exactly one character, so this is exact.
    std::size_t t = 0, p = 0;
    std::size_t star_p = std::u16string_view::npos, star_t = 0;
    // With the star at star_p, the text can only go on where the element after the star
    // matches; when that element is an ordinary character, find it rather than try every
    // place ("*==*" looks for "=" once). No such place: nothing after the star can match.
    auto skip_to_element = [&]() {
        if (!IsOrdinary(pattern[star_p])) return true;
        std::size_t found = text.find(pattern[star_p], star_t);
        if (found == std::u16string_view::npos) return false;
        star_t = t = found;
        return true;
    };
    while (t < text.size()) {
        std::size_t next = 0;
        if (p < pattern.size() && pattern[p] == u'*') {
            while (p < pattern.size() && pattern[p] == u'*') ++p;
            // A star that ends the pattern takes the rest of the text.
            if (p == pattern.size()) return true;
            star_p = p;
            star_t = t;
            if (!skip_to_element()) return false;
        } else if (p < pattern.size() && MatchOne(pattern, p, text[t], next)) {
            p = next;
            ++t;
        } else if (star_p != std::u16string_view::npos) {
            p = star_p;
            t = ++star_t;
            if (t < text.size() && !skip_to_element()) return false;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// Patterns of one or two stars, which are nearly all of the grammar's, are matched by
// their shape, with no backtracking: "P*S" by its fixed head and tail, "P*M*S" by its
// head, its tail and the first place between them where M fits ("[?]?*<>?*>": the head
// "[?]?", "<>?" somewhere after it, the tail ">"). Others take the scan of WildcardMatch.
bool Wildcard::MatchElements(std::u16string_view text) const {
    const std::size_t n = text.size();  // at least min_length
    if (stars == 1) {
        const std::size_t head = star_at[0];
        const std::size_t tail = count - head - 1;
        return Fixed(text, 0, 0, head) && Fixed(text, n - tail, head + 1, tail);
    }
    if (stars == 2) {
        const std::size_t head = star_at[0];
        const std::size_t middle = star_at[1] - head - 1;
        const std::size_t tail = count - star_at[1] - 1;
        if (!Fixed(text, 0, 0, head) || !Fixed(text, n - tail, star_at[1] + 1, tail)) {
            return false;
        }
        for (std::size_t at = head; at + middle + tail <= n; ++at) {
            if (Fixed(text, at, head + 1, middle)) return true;
        }
        return false;
    }
    std::size_t t = 0, p = 0;
    std::size_t star_p = kMaxElements, star_t = 0;
    auto skip_to_element = [&]() {
        if (elements[star_p].literal == 0) return true;
        std::size_t found = text.find(elements[star_p].literal, star_t);
        if (found == std::u16string_view::npos) return false;
        star_t = t = found;
        return true;
    };
    while (t < text.size()) {
        if (p < count && elements[p].star) {
            // Stars were merged: the element after this one is no star.
            if (++p == count) return true;
            star_p = p;
            star_t = t;
            if (!skip_to_element()) return false;
        } else if (p < count && elements[p].Takes(text[t])) {
            ++p;
            ++t;
        } else if (star_p != kMaxElements) {
            p = star_p;
            t = ++star_t;
            if (t < text.size() && !skip_to_element()) return false;
        } else {
            return false;
        }
    }
    if (p < count && elements[p].star) ++p;
    return p == count;
}

}  // namespace qel
