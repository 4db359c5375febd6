// A small command-line view of the core's text foundation: for each line read on standard input (or each
// argument), prints its tokens with their lexicon key, completion key and surface key. Useful to see how the
// correction engine will read a French text until the editor program exists.
#include <iostream>
#include <string>

#include "morlisse/text/text.hpp"

namespace {

void describe(const std::string& line) {
    std::cout << "text: " << line << '\n';
    for (const std::string& token : morlisse::extract_tokens(line)) {
        std::cout << "  " << token << "\tkey=" << morlisse::normalized_token(token)
                  << "\tcompact=" << morlisse::compact_token_key(token)
                  << "\tsurface=" << morlisse::surface_form_key(token) << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) describe(argv[i]);
        return 0;
    }
    std::string line;
    while (std::getline(std::cin, line)) describe(line);
    return 0;
}
