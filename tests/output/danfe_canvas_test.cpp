// Wrapping of the DANFE's texts: nothing lost or repeated, every line within
// its width, however long a paragraph or a word is.
#include "output/danfe_canvas.h"

#include <gtest/gtest.h>

#include <string>

#include "output/danfe_tools.h"

namespace {

using namespace zunfe;

// Removes spaces, tabs, CR and LF. Comparing the results ignores where the wrapping added, dropped
// or replaced whitespace, but still catches any other character lost or repeated.
std::string SemBrancos(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

// A cairo write callback that discards every byte and reports success. The PDF surface then
// renders into nothing, yet stays usable for measuring.
cairo_status_t Descartar(void*, const unsigned char*, unsigned int) {
    return CAIRO_STATUS_SUCCESS;
}

// Members are built in declaration order: the 595 by 842 PDF surface, then the cairo context on
// it, then the canvas measuring with that context.
class Quebra : public ::testing::Test {
  protected:
    Quebra()
        : superficie_(cairo_pdf_surface_create_for_stream(Descartar, nullptr, 595, 842)),
          cr_(cairo_create(superficie_.get())),
          canvas_(cr_.get(), "Liberation Sans") {}
    CairoSurfacePtr superficie_;
    CairoPtr cr_;
    DanfeCanvas canvas_;
};

TEST_F(Quebra, LongParagraphsAndWordsKeepEveryCharacterWithinTheWidth) {
    std::string palavras;
    for (int i = 0; palavras.size() < 9000; ++i) palavras += "informação" + std::to_string(i) + " ";
    struct Caso {
        std::string nome, texto;
        double largura;
    };
    const Caso casos[] = {
        {"palavra única longa", std::string(10000, 'W'), 150},
        {"acentos numa palavra longa",
         [] {
             std::string s;
             while (s.size() < 7000) s += "ção";
             return s;
         }(),
         90},
        {"parágrafo longo", palavras, 300},
        {"palavras maiores que um bloco", std::string(3000, 'A') + " " + std::string(3000, 'B') + " fim",
         400},
        {"fins de linha e tabulações", "um\rdois\r\ntrês\n\tquatro\tcinco\n\nseis", 200},
    };
    const DanfeFonte f{8};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto linhas = canvas_.LinhasQuebradas(c.largura, c.texto, f);
        std::string junto;
        for (const auto& l : linhas) {
            // Each line, measured with the same font, must fit the width; the 0.01 allows for
            // floating-point rounding.
            EXPECT_LE(canvas_.LarguraLinha(l, f), c.largura + 0.01) << l;
            EXPECT_TRUE(l.empty() || l.back() != ' ') << l;
            junto += l;
        }
        // The joined lines, with whitespace ignored, must equal the input: nothing dropped or
        // duplicated by the wrapping.
        EXPECT_EQ(SemBrancos(junto), SemBrancos(c.texto));
        EXPECT_GT(linhas.size(), 1u);
        // The fourth argument caps the result. Each case wraps to more than two lines, so exactly
        // two must come back.
        EXPECT_EQ(canvas_.LinhasQuebradas(c.largura, c.texto, f, 2).size(), 2u);
        // The height is the line count times one line's height, with no extra spacing.
        EXPECT_DOUBLE_EQ(canvas_.AlturaQuebrado(c.largura, c.texto, f),
                         static_cast<double>(linhas.size()) * canvas_.AlturaLinha(f));
    }
    // Each line end starts a line of its own; an empty paragraph is an empty line.
    EXPECT_EQ(canvas_.LinhasQuebradas(200, "um\rdois\r\ntrês\n\tquatro\tcinco\n\nseis", f),
              (std::vector<std::string>{"um", "dois", "três", " quatro cinco", "", "seis"}));
}

}  // namespace
