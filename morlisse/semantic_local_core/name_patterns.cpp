/*
 * Turns a wildcard pattern into a list of elements once, then matches names against that list
 * without touching the pattern text again. Pattern and name both pass through the same folding and
 * decoding first, so one code point of a name is compared with one element at a time. The free
 * function compiles its pattern on each call; a caller with many names keeps a WildcardPattern
 * instead.
 */
#include "morlisse/semantic_local_core/name_patterns.hpp"

#include <string>
#include <vector>

#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

using Range = WildcardPattern::Range;
using Element = WildcardPattern::Element;

// The platform's file-name rule applied to one side.
std::u32string name_case(std::string_view text) {
#ifdef _WIN32
    std::u32string folded = utf8_decode(to_lower(text));
    for (char32_t& c : folded) {
        if (c == U'/') c = U'\\';
    }
    return folded;
#else
    return utf8_decode(text);
#endif
}

std::vector<Element> compile(const std::u32string& pattern) {
    std::vector<Element> elements;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char32_t c = pattern[i++];
        if (c == U'*') {
            // Neighbouring stars collapse into one element, since a second run could match nothing
            // the first cannot: "a**b" compiles to three elements.
            if (elements.empty() || elements.back().kind != Element::any_run) elements.push_back({Element::any_run});
        } else if (c == U'?') {
            elements.push_back({Element::any_one});
        } else if (c == U'[') {
            std::size_t j = i;
            if (j < pattern.size() && pattern[j] == U'!') ++j;
            // A "]" in first place is stepped over before the search for the closing one, so
            // "[]a]" is a set of "]" and "a".
            if (j < pattern.size() && pattern[j] == U']') ++j;
            while (j < pattern.size() && pattern[j] != U']') ++j;
            if (j >= pattern.size()) {
                // i still points just after the bracket, so the rest is read as ordinary pattern:
                // "[ab" becomes three literals.
                elements.push_back({Element::literal, c});
                continue;
            }
            Element element{Element::set};
            std::size_t k = i;
            if (pattern[k] == U'!') {
                element.negated = true;
                ++k;
            }
            while (k < j) {
                // A "-" makes a range only with a character on both sides inside the set: "[a-]"
                // holds "a" and "-". A reversed range such as "z-a" adds nothing.
                if (k + 2 < j && pattern[k + 1] == U'-') {
                    if (pattern[k] <= pattern[k + 2]) element.ranges.push_back({pattern[k], pattern[k + 2]});
                    k += 3;
                } else {
                    element.ranges.push_back({pattern[k], pattern[k]});
                    ++k;
                }
            }
            elements.push_back(std::move(element));
            i = j + 1;
        } else {
            elements.push_back({Element::literal, c});
        }
    }
    return elements;
}

bool matches_one(const Element& element, char32_t c) {
    switch (element.kind) {
        case Element::literal:
            return element.character == c;
        case Element::any_one:
            return true;
        case Element::set: {
            bool inside = false;
            for (const Range& range : element.ranges) {
                if (c >= range.low && c <= range.high) {
                    inside = true;
                    break;
                }
            }
            return inside != element.negated;
        }
        case Element::any_run:
            break;
    }
    return false;
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view pattern) : elements_(compile(name_case(pattern))) {}

bool wildcard_match(std::string_view text, std::string_view pattern) { return WildcardPattern(pattern).matches(text); }

bool WildcardPattern::matches(std::string_view text) const {
    const std::u32string subject = name_case(text);
    const std::vector<Element>& elements = elements_;
    // Greedy matching with one backtracking point: the last "*" seen and where its run may end next.
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t star = std::u32string::npos;
    std::size_t star_text = 0;
    while (t < subject.size()) {
        if (p < elements.size() && elements[p].kind == Element::any_run) {
            star = p++;
            star_text = t;
        } else if (p < elements.size() && matches_one(elements[p], subject[t])) {
            ++p;
            ++t;
        } else if (star != std::u32string::npos) {
            p = star + 1;
            // The last run takes one more character and matching restarts after it: for "aab" and
            // "*ab", the "b" fails at offset 1, so the run grows to "a" and "ab" then fits.
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < elements.size() && elements[p].kind == Element::any_run) ++p;
    return p == elements.size();
}

}  // namespace morlisse
