// Small PDF documents written by the tests themselves: pages of text lines in Helvetica (French accents through the
// standard Latin encoding), blank pages, and copies protected by a password (made by MuPDF's own writer).
//
//   std::string pdf = make_text_pdf({{"Première page", "deuxième ligne"}, {}, {"Page trois"}});  // page 2 blank
//   write_test_file(folder / "rapport.pdf", pdf);
//   write_password_protected_pdf(pdf, folder / "secret.pdf", "motdepasse");
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morlisse::test_support {

// One page per entry; each page shows its lines one under the other (a page holds about 700 / (font_size * 1.3)
// lines). An entry without lines is a blank page.
std::string make_text_pdf(const std::vector<std::vector<std::string>>& pages, double font_size = 12);

// Writes `pdf` encrypted (AES) with a user password, so that it cannot be opened without it.
void write_password_protected_pdf(std::string_view pdf, const std::filesystem::path& target,
                                  std::string_view user_password);

}  // namespace morlisse::test_support
