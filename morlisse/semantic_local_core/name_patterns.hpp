// Shell-style wildcard matching of file names and relative paths: "*" matches any run of characters (separators
// included), "?" one character, "[set]" one character of the set ("[!set]" one outside it; ranges "a-z"; a "]"
// right after the opening bracket or "!" stands for itself); a "[" without its closing "]" is an ordinary
// character; there is no escape character. Both sides follow the platform's rule for file names: on Windows case
// is ignored and "/" and "\" are alike, elsewhere the comparison is exact. Characters are code points.
//
//   wildcard_match("node_modules", "node_*")   // true
//   wildcard_match("docs/old", "docs/*")       // true
//   wildcard_match(".cache", ".*")             // true
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morlisse {

// A pattern read once and matched against many names.
class WildcardPattern {
public:
    explicit WildcardPattern(std::string_view pattern);
    bool matches(std::string_view text) const;

    struct Range {
        char32_t low;
        char32_t high;
    };
    struct Element {
        enum Kind { literal, any_one, any_run, set } kind = literal;
        char32_t character = 0;
        bool negated = false;
        std::vector<Range> ranges{};  // an empty set matches nothing, an empty negated set any character
    };

private:
    std::vector<Element> elements_;
};

bool wildcard_match(std::string_view text, std::string_view pattern);

}  // namespace morlisse
