#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/danfe_cairo_ptr.h"

// Drawing primitives of the DANFE on one cairo context: boxes, rules, text
// lines that shrink to fit, wrapped text, captioned fields and bar codes.
// Units are PDF points.
namespace zunfe {

struct DanfeFonte {
    double tamanho = 8;
    bool negrito = false;
    bool italico = false;
};

enum class Alinhamento { Esquerda, Centro, Direita };

// Bars of a CODE-128 symbol in module units, encoded once and drawn as rectangles.
struct CodigoBarras {
    struct Barra {
        double x, largura;
    };
    std::vector<Barra> barras;
    double modulos = 0;  // symbol width
};
CodigoBarras CodificarCode128(std::string_view dados);

class DanfeCanvas {
  public:
    DanfeCanvas(cairo_t* cr, std::string familia);

    cairo_t* cr() const { return cr_; }

    void Retangulo(double x, double y, double w, double h, double espessura = 0.5);
    void Linha(double x1, double y1, double x2, double y2, double espessura = 0.5, bool tracejada = false);

    double AlturaLinha(const DanfeFonte& f);
    double LarguraLinha(std::string_view texto, const DanfeFonte& f);
    // One line inside width w at top y; the font shrinks until the text fits.
    void TextoLinha(double x, double y, double w, std::string_view texto, const DanfeFonte& f,
                    Alinhamento a = Alinhamento::Esquerda);
    // Wrapped inside width w, at most `maxLinhas` lines; returns the height used.
    double TextoQuebrado(double x, double y, double w, std::string_view texto, const DanfeFonte& f,
                         Alinhamento a = Alinhamento::Esquerda, size_t maxLinhas = SIZE_MAX);
    double AlturaQuebrado(double w, std::string_view texto, const DanfeFonte& f, size_t maxLinhas = SIZE_MAX);
    // The wrapped lines of a text (tabs as blanks, blanks at line ends left
    // out), so a long text can continue elsewhere. Time and memory grow in
    // step with the text, however long a paragraph or a word is.
    std::vector<std::string> LinhasQuebradas(double w, std::string_view texto, const DanfeFonte& f,
                                             size_t maxLinhas = SIZE_MAX);

    // A boxed field: the caption at the top left, the value under it.
    void Campo(double x, double y, double w, double h, std::string_view legenda, std::string_view valor,
               Alinhamento a = Alinhamento::Esquerda);
    // A caption over the value at the field's top, for multi-line values.
    void Legenda(double x, double y, double w, std::string_view legenda);

    void Barras(const CodigoBarras& codigo, double x, double y, double w, double h);
    // A PNG scaled into the box keeping its proportions; false when it cannot be read.
    bool Imagem(const std::string& arquivo, double x, double y, double w, double h, bool centralizar = true);

    void Cor(double cinza) { cairo_set_source_rgb(cr_, cinza, cinza, cinza); }

    DanfeFonte fonteLegenda{5.5};
    DanfeFonte fonteValor{8};

  private:
    PangoFontDescription* Descricao(const DanfeFonte& f);
    // The shaped line of a text (shared process-wide cache).
    std::shared_ptr<const void> Modelar(const std::string& linha, const DanfeFonte& f);
    void Preparar(std::string_view texto, const DanfeFonte& f, double largura, Alinhamento a);
    void QuebrarParagrafo(double w, std::string_view paragrafo, const DanfeFonte& f,
                          std::vector<std::string>& linhas, size_t maxLinhas);

    cairo_t* cr_;
    std::string familia_;
    PangoLayoutPtr layout_;
    std::map<int, FontDescriptionPtr> fontes_;
    std::map<std::string, CairoSurfacePtr> imagens_;
    std::map<int, double> alturas_;
};

}  // namespace zunfe
