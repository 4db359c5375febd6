/*
 * Writes small PDF files into a sandbox and reads them back through PdfTextExtractor, checking the
 * page texts, the optional limit on pages with text, the error type and the memory cap. Pages come
 * back with their position in the document, counted from 1, and those without text are left out.
 * Whatever goes wrong with a document has to surface as PdfError, since that is the one type the
 * tests catch.
 */
#include "morlisse/semantic_local_core/pdf_extractor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/data_dir_sandbox.hpp"
#include "support/pdf_writer.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::make_text_pdf;
using test_support::write_test_file;

class PdfExtractorTest : public ::testing::Test {
protected:
    fs::path write_pdf(const std::string& name, const std::string& bytes) {
        const fs::path path = sandbox_.root() / name;
        write_test_file(path, bytes);
        return path;
    }

    DataDirSandbox sandbox_;
    std::shared_ptr<LocalSemanticConfig> config_ =
        std::make_shared<LocalSemanticConfig>(LocalSemanticConfig::make({.settings_path = "s", .state_path = "t"}));
    PdfTextExtractor extractor_{config_};
};

TEST_F(PdfExtractorTest, PagesWithTextKeepTheirPositions) {
    // Pages 1 and 3 are empty, so the two results carry positions 2 and 4 rather than 1 and 2.
    const fs::path path = write_pdf("rapport.pdf", make_text_pdf({{}, {"Première ligne", "L’été & l’œuvre"}, {}, {"Fin"}}));
    const std::vector<PdfPageText> expected = {{2, "Première ligne\nL’été & l’œuvre"}, {4, "Fin"}};
    EXPECT_EQ(extractor_.extract_pages(path), expected);
    // Stopping once enough pages with text were found gives the first ones of the full list.
    EXPECT_EQ(extractor_.extract_pages(path, 1), std::vector<PdfPageText>{expected[0]});
}

TEST_F(PdfExtractorTest, DocumentWithoutTextGivesNoPage) {
    EXPECT_TRUE(extractor_.extract_pages(write_pdf("vide.pdf", make_text_pdf({{}, {}}))).empty());
}

TEST_F(PdfExtractorTest, UnreadableDocumentsFailWithAClearError) {
    const std::string good = make_text_pdf({{"Bonjour"}});
    const fs::path protected_pdf = sandbox_.root() / "secret.pdf";
    test_support::write_password_protected_pdf(good, protected_pdf, "motdepasse");
    struct Case {
        std::string label;
        fs::path path;
        std::string message_part;
    };
    const std::vector<Case> cases = {
        {"password", protected_pdf, "protected by a password"},
        {"not a PDF", write_pdf("faux.pdf", "ceci n'est pas un document\n"), "cannot open PDF document"},
        {"missing", sandbox_.root() / "absent.pdf", "cannot open PDF document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            extractor_.extract_pages(c.path);
            // Reached when nothing was thrown; it records the failure and lets the loop go on to
            // the next case.
            ADD_FAILURE() << "no error";
        } catch (const PdfError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
            // The message has to name the file, so that a failure among many documents can be
            // traced.
            EXPECT_NE(std::string(error.what()).find(c.path.filename().string()), std::string::npos) << error.what();
        }
    }
}

TEST_F(PdfExtractorTest, TruncatedDocumentsNeverCrash) {
    const std::string pdf = make_text_pdf({{"Une page"}, {"Deux pages"}, {"Trois pages"}});
    // Every cut either reads (MuPDF repairs what it can) or fails with PdfError; nothing else escapes.
    for (std::size_t cut = 0; cut < pdf.size(); cut += 37) {
        // Starts with an empty file and grows it by 37 bytes a step, writing over the same path.
        const fs::path path = write_pdf("coupe.pdf", pdf.substr(0, cut));
        try {
            for (const PdfPageText& page : extractor_.extract_pages(path)) EXPECT_FALSE(page.text.empty());
        } catch (const PdfError&) {
        }
    }
}

TEST_F(PdfExtractorTest, MemoryCapStopsOneDocumentOnly) {
    // A page of 200 lines of 300 characters in a tiny font: its laid-out text takes tens of MiB, while opening the
    // document takes well under 2 MiB.
    std::vector<std::string> lines;
    // The numbered endings let the last check see that the text runs to the final line.
    for (int i = 0; i < 200; ++i) lines.push_back(std::string(300, 'x') + " ligne " + std::to_string(i));
    const fs::path path = write_pdf("lourd.pdf", make_text_pdf({{"Un texte"}, lines}, 1));
    // 2 << 20 is 2097152 bytes, the 2 MiB that the message below names.
    const PdfTextExtractor tight(config_, std::size_t{2} << 20);
    try {
        tight.extract_pages(path);
        ADD_FAILURE() << "no error";
    } catch (const PdfError& error) {
        EXPECT_NE(std::string(error.what()).find("needs more than 2 MiB of memory"), std::string::npos) << error.what();
    }
    // The same extractor still works after the failure: with a limit of one page it stops at "Un
    // texte", before the heavy page.
    EXPECT_EQ(tight.extract_pages(path, 1), (std::vector<PdfPageText>{{1, "Un texte"}}));
    const std::vector<PdfPageText> pages = extractor_.extract_pages(path);
    // Stops here on a wrong count, because pages[1] is read next.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[1].text.ends_with("ligne 199")) << pages[1].text.substr(pages[1].text.size() - 100);
}

}  // namespace
}  // namespace morlisse
