/*
 * Builds small PDF files byte by byte for tests and writes encrypted copies of a PDF through
 * MuPDF. The builder first collects the object bodies, with numbers fixed in advance so that they
 * can refer to one another, then joins them while recording byte offsets, from which it writes the
 * cross-reference table and trailer. The encrypting function takes finished PDF bytes, such as the
 * builder's result, opens them from memory and saves them under a password; its cleanup runs on
 * both success and failure.
 */
#include "support/pdf_writer.hpp"

#include <cstdio>
#include <stdexcept>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "morlisse/base/utf8.hpp"

namespace morlisse::test_support {

namespace {

// A text as a PDF string literal in the standard Latin (WinAnsi) encoding.
std::string pdf_string(std::string_view utf8) {
    std::string out = "(";
    for (char32_t c : utf8_decode(utf8)) {
        unsigned code = 0;
        if (c < 0x80) {
            code = static_cast<unsigned>(c);
        } else if (c >= 0xA0 && c <= 0xFF) {
            code = static_cast<unsigned>(c);
        } else if (c == 0x0153) {
            code = 0x9C;  // œ
        } else if (c == 0x2019) {
            code = 0x92;  // ’
        } else {
            code = '?';
        }
        // An unbalanced parenthesis would end the literal early, and a bare backslash would start
        // an escape.
        if (code == '(' || code == ')' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code < 0x20 || code >= 0x7F) {
            // Octal escapes keep the literal ASCII: é is 0xE9, written \351.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", code);
            out += escaped;
        } else {
            out += static_cast<char>(code);
        }
    }
    return out + ")";
}

}  // namespace

std::string make_text_pdf(const std::vector<std::vector<std::string>>& pages, double font_size) {
    // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content per page.
    std::vector<std::string> objects(3);
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Pages take the even numbers from 4 and their contents the odd number after: page index 1
        // is object 6, its content 7.
        const std::size_t page_number = 4 + 2 * i;
        std::string content;
        if (!pages[i].empty()) {
            // One text object per line, as writers usually make them: the reader then lays out one line at a time.
            double y = 750;
            for (const std::string& line : pages[i]) {
                char start[64];
                std::snprintf(start, sizeof start, "BT /F1 %.2f Tf 36 %.2f Td ", font_size, y);
                content += start + pdf_string(line) + " Tj ET\n";
                y -= font_size * 1.3;
            }
        }
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                          ">> /Contents " + std::to_string(page_number + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
        kids += std::to_string(page_number) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset is that of its first byte.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A cross-reference entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, n,
    // a space and a line break.
    for (std::size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

void write_password_protected_pdf(std::string_view pdf, const std::filesystem::path& target,
                                  std::string_view user_password) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (ctx == nullptr) throw std::runtime_error("no MuPDF context");
    fz_stream* stream = nullptr;
    pdf_document* document = nullptr;
    // MuPDF's fz_try rests on setjmp, so variables changed inside it need fz_var to keep their
    // values when an error jumps out.
    fz_var(stream);
    fz_var(document);
    pdf_write_options options = pdf_default_write_options;
    options.do_encrypt = PDF_ENCRYPT_AES_128;
    options.permissions = -1;
    // A string_view need not end in a zero byte, hence the explicit length.
    std::snprintf(options.upwd_utf8, sizeof options.upwd_utf8, "%.*s", static_cast<int>(user_password.size()),
                  user_password.data());
    std::snprintf(options.opwd_utf8, sizeof options.opwd_utf8, "%s", "proprietaire");
    // Built outside fz_try, since an error jump out of that block would skip a C++ destructor.
    const std::string path = target.string();
    bool ok = true;
    fz_try(ctx) {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
        document = pdf_open_document_with_stream(ctx, stream);
        pdf_save_document(ctx, document, path.c_str(), &options);
    }
    fz_always(ctx) {
        fz_drop_document(ctx, document == nullptr ? nullptr : &document->super);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) { ok = false; }
    fz_drop_context(ctx);
    // Thrown after the context is dropped; throwing inside fz_catch would leave it allocated.
    if (!ok) throw std::runtime_error("cannot write the protected PDF");
}

}  // namespace morlisse::test_support
