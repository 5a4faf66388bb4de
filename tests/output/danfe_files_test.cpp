/*
 * Drives GerarPDFDanfe end to end. The fixture loads an authorized note and points the output at a
 * temporary folder. It also replaces the two registry callbacks, for the logo and the EPEC
 * receipt, with lambdas that count their calls. Each test calls Gerar and then checks three
 * things: the file named after the note's access key, the line logged into the pane chosen by the
 * origin, and how often each callback ran. A pane is a MemoryPane whose lines vector keeps every
 * logged line in order.
 */
#include "output/danfe_files.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "fixtures/temp_dir.h"
#include "output/danfe_format.h"
#include "output/danfe_nota.h"
#include "output/danfe_tools.h"

namespace {

using namespace zunfe;
using namespace zunfe::test;
namespace fs = std::filesystem;

// A small PNG written by cairo itself.
void EscreverPng(const fs::path& arquivo) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 20);
    cairo_t* cr = cairo_create(img);
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(img, arquivo.c_str());
    cairo_surface_destroy(img);
}

class GerarPdfDanfe : public ::testing::Test {
  protected:
    void SetUp() override {
        nfe_ = NotaAutorizada("venda_normal");
        pasta_ = (dir_ / "pdf").string();
        arquivo_ = pasta_ + "/" + ChaveDaNota(nfe_) + "-nfe.pdf";
        // The logo callback hands back logoNota_ as the note's logo path and returns logoOk_.
        // Setting logoOk_ to false is how a test makes the logo query fail.
        registros_.lerLogoDanfe = [this](std::string& logo) {
            ++leiturasLogo_;
            logo = logoNota_;
            return logoOk_;
        };
        // The receipt callback always returns the same EPEC registration. The count in
        // leiturasRecibo_ shows whether GerarPDFDanfe asked for it.
        registros_.lerReciboDpec = [this] {
            ++leiturasRecibo_;
            return std::string("891260000000123 10/03/2026 14:00:00");
        };
    }
    // Passes the numord "4711", the output folder and the origin, in that order. The numord shows
    // up as "Numord: 4711." in every logged line, success or error.
    void Gerar(const std::string& origem = "criacao") {
        GerarPDFDanfe(danfe_, &nfe_, registros_, {"4711", pasta_, origem}, {&novas_, &contingencia_});
    }
    // Returns the last logged line, or an empty string when the pane has none, so a find on the
    // result never touches an empty vector.
    std::string Linha(const MemoryPane& p) { return p.lines.empty() ? "" : p.lines.back(); }

    TempDir dir_;
    TNFe nfe_;
    TZuNFeDANFeRL danfe_;
    DanfeRegistros registros_;
    MemoryPane novas_, contingencia_;
    std::string pasta_, arquivo_, logoNota_;
    bool logoOk_ = true;
    int leiturasLogo_ = 0, leiturasRecibo_ = 0;
};

// A success line is a bracketed timestamp and OK, then the numord, then the generated file's full
// path in group 1.
const std::regex kSucesso(
    R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d OK\] Numord: 4711\. Arquivo gerado com sucesso: (.+))");

TEST_F(GerarPdfDanfe, RendersOnceIntoTheFolderAndLogsEachTime) {
    Gerar();
    ASSERT_TRUE(fs::exists(arquivo_));
    std::smatch m;
    ASSERT_EQ(novas_.lines.size(), 1u);
    ASSERT_TRUE(std::regex_match(novas_.lines[0], m, kSucesso)) << novas_.lines[0];
    EXPECT_EQ(m[1], arquivo_);
    EXPECT_EQ(InfoPdf(arquivo_)["Pages"], "1");
    EXPECT_EQ(leiturasLogo_, 1);

    // The second call finds the file: no new rendering, no logo query, the same success line.
    WriteFile(arquivo_, "ja existe");
    Gerar();
    EXPECT_EQ(ReadFile(arquivo_), "ja existe");
    EXPECT_EQ(leiturasLogo_, 1);
    ASSERT_EQ(novas_.lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(novas_.lines[1], m, kSucesso));
    EXPECT_TRUE(contingencia_.lines.empty());
    EXPECT_FALSE(fs::exists(arquivo_ + ".tmp"));
}

TEST_F(GerarPdfDanfe, OriginChoosesThePane) {
    const struct {
        const char* origem;
        bool novas;
    } casos[] = {{"criacao", true}, {"dpec", true}, {"contingencia", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.origem);
        novas_.Clear();
        contingencia_.Clear();
        Gerar(c.origem);
        EXPECT_EQ(novas_.lines.size(), c.novas ? 1u : 0u);
        EXPECT_EQ(contingencia_.lines.size(), c.novas ? 0u : 1u);
    }
}

TEST_F(GerarPdfDanfe, NoteLogoWhenItsFileExistsElseTheSettingsLogo) {
    // Both PNGs are 40 by 20 pixels. The pdfimages listing can therefore only confirm that some
    // logo was embedded; danfe_.Logo tells which one was chosen.
    EscreverPng(dir_ / "config.png");
    EscreverPng(dir_ / "nota.png");
    danfe_.opcoes.Logo = (dir_ / "config.png").string();

    logoNota_ = (dir_ / "nao-existe.png").string();
    Gerar();
    EXPECT_EQ(danfe_.Logo, danfe_.opcoes.Logo);
    EXPECT_TRUE(
        std::regex_search(Saida("pdfimages -list " + Aspas(arquivo_)), std::regex(R"(image\s+40\s+20\s)")));

    // The file must be removed before each further call, or GerarPDFDanfe finds it and skips the
    // rendering, as the first test shows.
    fs::remove(arquivo_);
    logoNota_ = (dir_ / "nota.png").string();
    Gerar();
    EXPECT_EQ(danfe_.Logo, logoNota_);

    // A failed logo query (already recorded as G30) stops the rendering and the success line.
    fs::remove(arquivo_);
    novas_.Clear();
    logoOk_ = false;
    Gerar();
    EXPECT_FALSE(fs::exists(arquivo_));
    EXPECT_TRUE(novas_.lines.empty());
}

TEST_F(GerarPdfDanfe, EpecReceiptFillsAnEmptyProtocolForThisNoteOnly) {
    nfe_.Ide.tpEmis = TZuTipoEmissao::teDPEC;
    nfe_.procNFe = {};
    // tpEmis is part of the access key, so the key is rebuilt and the expected file name
    // recomputed from it.
    RefazerChave(nfe_);
    arquivo_ = pasta_ + "/" + ChaveDaNota(nfe_) + "-nfe.pdf";
    Gerar("dpec");
    EXPECT_EQ(leiturasRecibo_, 1);
    EXPECT_TRUE(Contem(TextoPdf(arquivo_), "NÚMERO DE REGISTRO DO EPEC 891260000000123 10/03/2026 14:00:00"));
    // Left behind, the receipt would be printed as the protocol of the next note.
    EXPECT_TRUE(danfe_.Protocolo.empty());

    // A receipt the command already set is kept, and no query is made.
    fs::remove(arquivo_);
    // With Protocolo already set, the receipt callback must not run, so leiturasRecibo_ stays at 1
    // from the earlier call.
    danfe_.Protocolo = "891260000000999 10/03/2026 14:30:00";
    Gerar("dpec");
    EXPECT_EQ(leiturasRecibo_, 1);
    EXPECT_TRUE(Contem(TextoPdf(arquivo_), "891260000000999"));
}

TEST_F(GerarPdfDanfe, FailuresAreLoggedAndNeverRaised) {
    // A regular file named "ocupado" makes a folder beneath it impossible to create, which forces
    // the error path.
    WriteFile(dir_ / "ocupado", "x");
    pasta_ = (dir_ / "ocupado" / "pdf").string();
    EXPECT_NO_THROW(Gerar("contingencia"));
    ASSERT_EQ(contingencia_.lines.size(), 1u);
    const std::string esperado = "Numord: 4711. Erro ao gerar arquivo : " + pasta_ + "/" + ChaveDaNota(nfe_) +
                                 "-nfe.pdf. Erro: Erro ao gerar PDF. Diretório: " + pasta_ +
                                 " não pode ser criado";
    EXPECT_TRUE(
        std::regex_match(contingencia_.lines[0], std::regex(R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d ERRO\] .*)")))
        << contingencia_.lines[0];
    // Drops everything up to and including "] ", so the comparison skips the timestamp and level
    // and checks only the message.
    EXPECT_EQ(contingencia_.lines[0].substr(contingencia_.lines[0].find("] ") + 2), esperado);

    // An Id that is not an access key never becomes a file name.
    pasta_ = (dir_ / "pdf").string();
    // The Id carries path separators. The logged message shows an empty file name, and no pdf
    // folder is created anywhere.
    nfe_.infNFe.ID = "NFe/../../../tmp/x";
    EXPECT_NO_THROW(Gerar());
    EXPECT_NE(
        Linha(novas_).find("ERRO] Numord: 4711. Erro ao gerar arquivo : . Erro: Chave de acesso inválida"),
        std::string::npos)
        << Linha(novas_);
    EXPECT_FALSE(fs::exists(dir_ / "pdf"));

    // No note loaded: nothing at all.
    novas_.Clear();
    // A null note produces no log line at all, not even an error.
    GerarPDFDanfe(danfe_, nullptr, registros_, {"4711", pasta_, "criacao"}, {&novas_, &contingencia_});
    EXPECT_TRUE(novas_.lines.empty());
}

}  // namespace
