#include "output/danfe_canvas.h"
#include "output/danfe_image.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/engine_error.h"

namespace zunfe {

CodigoBarras CodificarCode128(std::string_view dados) {
    ZintSymbolPtr simbolo(ZBarcode_Create());
    if (!simbolo) throw EZuDFeException("Erro ao gerar código de barras: memória insuficiente");
    simbolo->symbology = BARCODE_CODE128;
    simbolo->show_hrt = 0;
    simbolo->whitespace_width = 0;
    const int erro = ZBarcode_Encode(simbolo.get(), reinterpret_cast<const unsigned char*>(dados.data()),
                                     static_cast<int>(dados.size()));
    if (erro >= ZINT_ERROR || ZBarcode_Buffer_Vector(simbolo.get(), 0) >= ZINT_ERROR)
        throw EZuDFeException(std::string("Erro ao gerar código de barras: ") + simbolo->errtxt);
    CodigoBarras codigo;
    // Vector output is in pixels of scale 1 (two per module in this zint); keep module units.
    const double escala = simbolo->width > 0 ? simbolo->vector->width / simbolo->width : 1.0;
    codigo.modulos = simbolo->width;
    for (auto* r = simbolo->vector->rectangles; r; r = r->next)
        codigo.barras.push_back({r->x / escala, r->width / escala});
    return codigo;
}

DanfeCanvas::DanfeCanvas(cairo_t* cr, std::string familia)
    : cr_(cr), familia_(std::move(familia)), layout_(pango_cairo_create_layout(cr)) {
    pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
    // Unhinted, unrounded advances equal the embedded font's own widths, so
    // the PDF needs no per-glyph position corrections (smaller and faster).
    PangoContext* contexto = pango_layout_get_context(layout_.get());
    cairo_font_options_t* opcoes = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(opcoes, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opcoes, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(contexto, opcoes);
    cairo_font_options_destroy(opcoes);
    pango_context_set_round_glyph_positions(contexto, FALSE);
    pango_layout_context_changed(layout_.get());
    // Liberation kerns letters against the blank ("A T"), which leaves too
    // small a gap for text extraction and search in PDF readers.
    PangoAttrList* atributos = pango_attr_list_new();
    pango_attr_list_insert(atributos, pango_attr_font_features_new("kern 0"));
    // Wrapped lines are drawn one by one as the text they hold: a hyphen that
    // only the layout would add must not appear in one way and not the other.
    pango_attr_list_insert(atributos, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout_.get(), atributos);
    pango_attr_list_unref(atributos);
}

PangoFontDescription* DanfeCanvas::Descricao(const DanfeFonte& f) {
    const int chave = static_cast<int>(f.tamanho * 20) * 4 + (f.negrito ? 2 : 0) + (f.italico ? 1 : 0);
    auto it = fontes_.find(chave);
    if (it != fontes_.end()) return it->second.get();
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, familia_.c_str());
    pango_font_description_set_weight(d, f.negrito ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, f.italico ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(d, f.tamanho * PANGO_SCALE);
    fontes_.emplace(chave, FontDescriptionPtr(d));
    return d;
}

void DanfeCanvas::Preparar(std::string_view texto, const DanfeFonte& f, double largura, Alinhamento a) {
    PangoLayout* l = layout_.get();
    pango_layout_set_font_description(l, Descricao(f));
    pango_layout_set_width(l, largura > 0 ? static_cast<int>(largura * PANGO_SCALE) : -1);
    pango_layout_set_alignment(l, a == Alinhamento::Centro    ? PANGO_ALIGN_CENTER
                                  : a == Alinhamento::Direita ? PANGO_ALIGN_RIGHT
                                                              : PANGO_ALIGN_LEFT);
    pango_layout_set_text(l, texto.data(), static_cast<int>(texto.size()));
}

void DanfeCanvas::Retangulo(double x, double y, double w, double h, double espessura) {
    cairo_set_line_width(cr_, espessura);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_stroke(cr_);
}

void DanfeCanvas::Linha(double x1, double y1, double x2, double y2, double espessura, bool tracejada) {
    cairo_set_line_width(cr_, espessura);
    if (tracejada) {
        const double traco[] = {3, 2};
        cairo_set_dash(cr_, traco, 2, 0);
    }
    cairo_move_to(cr_, x1, y1);
    cairo_line_to(cr_, x2, y2);
    cairo_stroke(cr_);
    if (tracejada) cairo_set_dash(cr_, nullptr, 0, 0);
}

double DanfeCanvas::AlturaLinha(const DanfeFonte& f) {
    const int chave = static_cast<int>(f.tamanho * 20) * 4 + (f.negrito ? 2 : 0) + (f.italico ? 1 : 0);
    if (auto it = alturas_.find(chave); it != alturas_.end()) return it->second;
    Preparar("Ág", f, -1, Alinhamento::Esquerda);
    int w = 0, h = 0;
    pango_layout_get_size(layout_.get(), &w, &h);
    return alturas_[chave] = static_cast<double>(h) / PANGO_SCALE;
}

namespace {

constexpr double kMenorFonte = 3.0;
// No glyph of the faces in use that leaves a visible mark is narrower than
// this share of the font size.
constexpr double kMenorAvanco = 0.15;
// Paragraphs are laid out in blocks of about this many bytes: the layout's own
// line breaking costs the square of what it is given.
constexpr size_t kBloco = 2048;

// The start of a UTF-8 text holding at most `caracteres` whole characters.
std::string_view Caracteres(std::string_view s, size_t caracteres) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (n++ == caracteres) return s.substr(0, i);
    }
    return s;
}

}  // namespace

double DanfeCanvas::LarguraLinha(std::string_view texto, const DanfeFonte& f) {
    // Wider than any page long before this: the rest does not change the answer.
    Preparar(Caracteres(texto, 4096), f, -1, Alinhamento::Esquerda);
    int w = 0, h = 0;
    pango_layout_get_size(layout_.get(), &w, &h);
    return static_cast<double>(w) / PANGO_SCALE;
}

namespace {

// One line of text shaped once: glyph runs with positions from the line's
// left edge and top, and its width.
struct LinhaModelada {
    struct Trecho {
        cairo_scaled_font_t* fonte = nullptr;
        std::vector<cairo_glyph_t> glifos;
    };
    std::vector<Trecho> trechos;
    double largura = 0;

    LinhaModelada() = default;
    LinhaModelada(const LinhaModelada&) = delete;
    LinhaModelada& operator=(const LinhaModelada&) = delete;
    ~LinhaModelada() {
        for (auto& t : trechos) cairo_scaled_font_destroy(t.fonte);
    }
};

// Captions and common values repeat on every page and every DANFE: their
// shaping is kept for the process, up to a bound so memory stays flat.
class CacheDeLinhas {
  public:
    std::shared_ptr<const LinhaModelada> Buscar(const std::string& chave) {
        std::lock_guard trava(mutex_);
        auto it = linhas_.find(chave);
        return it == linhas_.end() ? nullptr : it->second;
    }
    void Guardar(const std::string& chave, std::shared_ptr<const LinhaModelada> linha) {
        std::lock_guard trava(mutex_);
        if (chave.size() > kMaiorChave) return;  // long lines rarely repeat
        if (linhas_.size() >= kMaximo) linhas_.clear();
        linhas_.emplace(chave, std::move(linha));
    }

  private:
    static constexpr size_t kMaximo = 4096;
    static constexpr size_t kMaiorChave = 256;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const LinhaModelada>> linhas_;
};

CacheDeLinhas& Cache() {
    static CacheDeLinhas* cache =
        new CacheDeLinhas;  // never destroyed: fonts may outlive static teardown order
    return *cache;
}

}  // namespace

std::shared_ptr<const void> DanfeCanvas::Modelar(const std::string& linha, const DanfeFonte& f) {
    std::string chave = familia_;
    chave += '\x1f';
    chave +=
        std::to_string(static_cast<int>(f.tamanho * 100)) + (f.negrito ? "b" : "") + (f.italico ? "i" : "");
    chave += '\x1f';
    chave += linha;
    if (auto achada = Cache().Buscar(chave)) return achada;

    Preparar(linha, f, -1, Alinhamento::Esquerda);
    auto modelada = std::make_shared<LinhaModelada>();
    int lw = 0, lh = 0;
    pango_layout_get_size(layout_.get(), &lw, &lh);
    modelada->largura = static_cast<double>(lw) / PANGO_SCALE;
    const double base = static_cast<double>(pango_layout_get_baseline(layout_.get())) / PANGO_SCALE;
    PangoLayoutLine* l = pango_layout_get_line_readonly(layout_.get(), 0);
    double x = 0;
    for (GSList* r = l ? l->runs : nullptr; r; r = r->next) {
        const auto* run = static_cast<PangoGlyphItem*>(r->data);
        LinhaModelada::Trecho trecho;
        trecho.fonte = cairo_scaled_font_reference(
            pango_cairo_font_get_scaled_font(reinterpret_cast<PangoCairoFont*>(run->item->analysis.font)));
        for (int g = 0; g < run->glyphs->num_glyphs; ++g) {
            const PangoGlyphInfo& info = run->glyphs->glyphs[g];
            if (info.glyph != PANGO_GLYPH_EMPTY && !(info.glyph & PANGO_GLYPH_UNKNOWN_FLAG))
                trecho.glifos.push_back({info.glyph,
                                         x + static_cast<double>(info.geometry.x_offset) / PANGO_SCALE,
                                         base + static_cast<double>(info.geometry.y_offset) / PANGO_SCALE});
            x += static_cast<double>(info.geometry.width) / PANGO_SCALE;
        }
        modelada->trechos.push_back(std::move(trecho));
    }
    Cache().Guardar(chave, modelada);
    return modelada;
}

void DanfeCanvas::TextoLinha(double x, double y, double w, std::string_view texto, const DanfeFonte& f,
                             Alinhamento a) {
    if (texto.empty() || w <= 0) return;
    // Even at the smallest size no more characters than these fit the width:
    // the rest of an over-long field is left out before it is shaped.
    std::string linha(Caracteres(texto, static_cast<size_t>(w / (kMenorFonte * kMenorAvanco)) + 1));
    std::replace_if(
        linha.begin(), linha.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    DanfeFonte fonte = f;
    auto modelada = std::static_pointer_cast<const LinhaModelada>(Modelar(linha, fonte));
    // Shrink in small steps so the text keeps the largest size that fits.
    while (modelada->largura > w && fonte.tamanho > kMenorFonte) {
        fonte.tamanho =
            std::max(kMenorFonte, std::min(fonte.tamanho - 0.25, fonte.tamanho * w / modelada->largura));
        modelada = std::static_pointer_cast<const LinhaModelada>(Modelar(linha, fonte));
    }
    double dx = 0;
    if (a == Alinhamento::Centro) dx = (w - modelada->largura) / 2;
    if (a == Alinhamento::Direita) dx = w - modelada->largura;
    const double x0 = x + std::max(0.0, dx);
    std::vector<cairo_glyph_t> glifos;
    for (const auto& t : modelada->trechos) {
        if (t.glifos.empty()) continue;
        glifos.assign(t.glifos.begin(), t.glifos.end());
        for (auto& g : glifos) {
            g.x += x0;
            g.y += y;
        }
        cairo_set_scaled_font(cr_, t.fonte);
        cairo_show_glyphs(cr_, glifos.data(), static_cast<int>(glifos.size()));
    }
}

double DanfeCanvas::TextoQuebrado(double x, double y, double w, std::string_view texto, const DanfeFonte& f,
                                  Alinhamento a, size_t maxLinhas) {
    const auto linhas = LinhasQuebradas(w, texto, f, maxLinhas);
    const double l = AlturaLinha(f);
    for (size_t i = 0; i < linhas.size(); ++i)
        TextoLinha(x, y + static_cast<double>(i) * l, w, linhas[i], f, a);
    return static_cast<double>(linhas.size()) * l;
}

double DanfeCanvas::AlturaQuebrado(double w, std::string_view texto, const DanfeFonte& f, size_t maxLinhas) {
    return static_cast<double>(LinhasQuebradas(w, texto, f, maxLinhas).size()) * AlturaLinha(f);
}

std::vector<std::string> DanfeCanvas::LinhasQuebradas(double w, std::string_view texto, const DanfeFonte& f,
                                                      size_t maxLinhas) {
    std::vector<std::string> linhas;
    if (texto.empty() || w <= 0 || maxLinhas == 0) return linhas;
    // Tabs as blanks; CR LF, LF and a lone CR each end a paragraph.
    std::string normal;
    normal.reserve(texto.size());
    for (size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        if (c == '\r') {
            if (i + 1 < texto.size() && texto[i + 1] == '\n') continue;
            c = '\n';
        } else if (c == '\t') {
            c = ' ';
        }
        normal.push_back(c);
    }
    const std::string_view todo = normal;
    for (size_t ini = 0; linhas.size() < maxLinhas;) {
        const size_t fim = std::min(todo.find('\n', ini), todo.size());
        QuebrarParagrafo(w, todo.substr(ini, fim - ini), f, linhas, maxLinhas);
        if (fim == todo.size()) break;
        ini = fim + 1;
    }
    // A text ending in a line break leaves an empty last line that prints nothing.
    if (!linhas.empty() && linhas.back().empty()) linhas.pop_back();
    return linhas;
}

void DanfeCanvas::QuebrarParagrafo(double w, std::string_view p, const DanfeFonte& f,
                                   std::vector<std::string>& linhas, size_t maxLinhas) {
    if (p.empty()) {
        linhas.emplace_back();
        return;
    }
    while (!p.empty() && linhas.size() < maxLinhas) {
        const bool ultimo = p.size() <= kBloco;
        std::string_view bloco = p;
        if (!ultimo) {
            size_t corte = kBloco;
            while (corte > 0 && (static_cast<unsigned char>(p[corte]) & 0xC0) == 0x80) --corte;
            bloco = p.substr(0, corte);
            // Ending the block after a blank keeps its last word whole, so the
            // lines before the block's last one break as in the whole paragraph.
            const size_t branco = bloco.rfind(' ');
            if (branco != std::string_view::npos && branco >= bloco.size() / 2)
                bloco = bloco.substr(0, branco + 1);
        }
        Preparar(bloco, f, w, Alinhamento::Esquerda);
        const int n = pango_layout_get_line_count(layout_.get());
        // The block's last line may go on in the next block: it is laid out again from its start.
        const int completas = ultimo ? n : n - 1;
        size_t usado = bloco.size();
        int i = 0;
        for (GSList* l = pango_layout_get_lines_readonly(layout_.get()); l && linhas.size() < maxLinhas;
             l = l->next, ++i) {
            const auto* line = static_cast<const PangoLayoutLine*>(l->data);
            if (i == completas) {
                usado = static_cast<size_t>(line->start_index);
                break;
            }
            std::string_view s =
                bloco.substr(static_cast<size_t>(line->start_index), static_cast<size_t>(line->length));
            while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
            linhas.emplace_back(s);
        }
        // A whole block on one line: glyphs too narrow for the width to matter.
        if (usado == 0) {
            linhas.emplace_back(bloco);
            usado = bloco.size();
        }
        p.remove_prefix(usado);
    }
}

void DanfeCanvas::Legenda(double x, double y, double w, std::string_view legenda) {
    TextoLinha(x + 1.5, y + 1, w - 3, legenda, fonteLegenda);
}

void DanfeCanvas::Campo(double x, double y, double w, double h, std::string_view legenda,
                        std::string_view valor, Alinhamento a) {
    Retangulo(x, y, w, h);
    Legenda(x, y, w, legenda);
    const double alturaValor = AlturaLinha(fonteValor);
    TextoLinha(x + 2, y + h - alturaValor - 1, w - 4, valor, fonteValor, a);
}

void DanfeCanvas::Barras(const CodigoBarras& codigo, double x, double y, double w, double h) {
    if (codigo.modulos <= 0) return;
    const double escala = w / codigo.modulos;
    for (const auto& b : codigo.barras) cairo_rectangle(cr_, x + b.x * escala, y, b.largura * escala, h);
    cairo_fill(cr_);
}

bool DanfeCanvas::Imagem(const std::string& arquivo, double x, double y, double w, double h,
                         bool centralizar) {
    if (arquivo.empty() || w <= 0 || h <= 0) return false;
    // One surface per file, so a picture repeated on every page is embedded once.
    auto it = imagens_.find(arquivo);
    if (it == imagens_.end()) it = imagens_.emplace(arquivo, CarregarImagem(arquivo)).first;
    cairo_surface_t* img = it->second.get();
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) return false;
    const double iw = cairo_image_surface_get_width(img);
    const double ih = cairo_image_surface_get_height(img);
    if (iw <= 0 || ih <= 0) return false;
    const double escala = std::min(w / iw, h / ih);
    const double dx = centralizar ? (w - iw * escala) / 2 : 0;
    const double dy = (h - ih * escala) / 2;
    cairo_save(cr_);
    cairo_translate(cr_, x + dx, y + dy);
    cairo_scale(cr_, escala, escala);
    cairo_set_source_surface(cr_, img, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    return true;
}

}  // namespace zunfe
