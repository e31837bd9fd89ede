#include "common/wildcard.h"

#include <cstddef>

namespace qel {

namespace {

// Does the list between pattern[first] and pattern[last] (exclusive) hold c?
// Ranges: "0-9". A "-" that starts or ends the list is the character itself.
bool ListHolds(std::u16string_view list, char16_t c) {
    std::size_t i = 0;
    while (i < list.size()) {
        if (i + 2 < list.size() && list[i + 1] == u'-') {
            if (list[i] <= c && c <= list[i + 2]) return true;
            i += 3;
        } else {
            if (list[i] == c) return true;
            i += 1;
        }
    }
    return false;
}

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
        std::size_t close = pattern.find(u']', p + 1);
        if (close != std::u16string_view::npos) {
            std::u16string_view list = pattern.substr(p + 1, close - p - 1);
            next = close + 1;
            // "[!]" is the "!" itself; "[!x...]" negates.
            if (list.size() > 1 && list[0] == u'!') return !ListHolds(list.substr(1), c);
            return ListHolds(list, c);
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

}  // namespace qel
