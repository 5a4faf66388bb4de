/*
 * Draws the DANFE as an A4 PDF with Cairo. GerarPDFEmMemoria opens a PDF stream that collects its
 * output into a string, then builds a Relatorio. Relatorio's constructor fixes font sizes, line
 * heights, margins, the receipt height, the item columns and the text of every item row. Planejar
 * wraps the additional information and splits item rows and leftover lines into pages; it must run
 * before DesenharPagina, which reads the wrapped lines it stores. Page one carries the receipt,
 * the party, billing, tax and transport blocks, and the foot blocks; later pages carry the header,
 * items and continued information. GerarPDF writes the result over a file, and ImprimirDANFEPDF
 * chooses the folder and the file name.
 */
#include "output/danfe_pdf.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>
#include <system_error>
#include <vector>

#include "common/durable_file.h"
#include "common/engine_error.h"
#include "common/output_file.h"
#include "output/danfe_cairo_ptr.h"
#include "output/danfe_canvas.h"
#include "output/danfe_format.h"

namespace zunfe {

// Maps each face to a Liberation family with the same metrics. Arial, and any value outside the
// listed cases, gets Liberation Sans.
const char* FamiliaFonte(TDanfeFonte fonte) {
    switch (fonte) {
        case TDanfeFonte::ffTimesNewRoman:
            return "Liberation Serif";
        case TDanfeFonte::ffCourierNew:
            return "Liberation Mono";
        case TDanfeFonte::ffArial:
            break;
    }
    return "Liberation Sans";
}

namespace {

// PDF points per millimetre: 72 points per inch divided by 25.4 millimetres per inch.
constexpr double kMm = 72.0 / 25.4;
// One report unit of 1/96 inch is 72/96 = 0.75 point.
constexpr double kUnidade = 0.75;  // report units are 1/96 inch
// A4 in points: 210 mm is about 595.3 pt and 297 mm about 841.9 pt.
constexpr double kA4Largura = 210 * kMm;
constexpr double kA4Altura = 297 * kMm;

// A setting outside its control's range: an unset value (below) takes the
// control's default, an excessive one the maximum.
int NaFaixa(int valor, int minimo, int maximo, int padrao) {
    if (valor < minimo) return padrao;
    return std::min(valor, maximo);
}

// The series padded to three digits, so 1 prints "001"; longer series are not cut.
std::string Serie(int serie) {
    std::string s = std::to_string(serie);
    if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
    return s;
}

bool Ha(Money m) {
    return !m.IsZero();
}

// The receipt's sentence takes one or two lines with any real issuer name; a
// longer one is not allowed to push the whole DANFE down.
constexpr size_t kLinhasRecebemos = 4;

// The text of an item row: per column, its lines top to bottom.
struct ItemDanfe {
    // One entry per column, in the same order as colunas_; each holds that column's wrapped lines.
    std::vector<std::vector<std::string>> colunas;
    // The largest line count among the columns, set in MontarItens. It starts at 1 so an empty row
    // still takes one line.
    size_t linhas = 1;  // the row's height in lines
};

// The lines [ini, fim) of an item row: a row taller than a page continues on the next.
struct Fatia {
    // A row that fits whole is a single slice with ini 0 and fim equal to its line count.
    size_t item = 0, ini = 0, fim = 0;
};

// w is in points, and the caption may contain "\n" to force a two-line header.
struct Coluna {
    std::string legenda;
    double w = 0;
    Alinhamento a = Alinhamento::Centro;
};

struct Pagina {
    std::vector<Fatia> fatias;
    // An empty range (contIni == contFim) means the page has no continued text.
    size_t contIni = 0, contFim = 0;  // continued lines of the additional information
};

// Holds references to the note and options, which must outlive it. The constructor order matters:
// fonts first, then the line height, then the receipt height; x0_ depends on the receipt height in
// landscape, w_ depends on x0_, the columns need w_, and the item rows need the columns.
class Relatorio {
  public:
    Relatorio(const TNFe& nfe, const TDanfeOptions& op, const std::string& protocolo, const std::string& logo,
              cairo_t* cr, bool paisagem)
        : nfe_(nfe),
          op_(op),
          logo_(logo),
          paisagem_(paisagem),
          c_(cr, FamiliaFonte(op.Fonte.Nome)),
          situacao_(AvaliarSituacao(nfe, op.Cancelada, protocolo)) {
        pw_ = paisagem ? kA4Altura : kA4Largura;
        ph_ = paisagem ? kA4Largura : kA4Altura;
        fRazao_ = {static_cast<double>(NaFaixa(op.Fonte.TamanhoFonteRazaoSocial, 6, 36, 8)), true};
        fEndereco_ = {static_cast<double>(NaFaixa(op.Fonte.TamanhoFonteEndereco, 4, 36, 8))};
        fDemais_ = {static_cast<double>(NaFaixa(op.Fonte.TamanhoFonteDemaisCampos, 4, 36, 8))};
        fInf_ = {static_cast<double>(NaFaixa(op.Fonte.TamanhoFonteInformacoesComplementares, 4, 36, 8))};
        c_.fonteValor = fDemais_;
        // Captions are 70% of the field size, held between 4.5 and 7 pt: 8 pt fields give 5.6 pt
        // captions, and 12 pt fields give 7 pt.
        c_.fonteLegenda = {std::clamp(fDemais_.tamanho * 0.7, 4.5, 7.0)};
        fTitulo_ = {c_.fonteLegenda.tamanho + 0.5, true};
        // Every field box must hold a caption line and a value line plus 2.5 pt. The default 24
        // units gives 18 pt unless that minimum is larger.
        const double altMinima = c_.AlturaLinha(c_.fonteLegenda) + c_.AlturaLinha(fDemais_) + 2.5;
        h_ = std::max(NaFaixa(op.AltLinhaComun, 10, 100, 24) * kUnidade, altMinima);
        hTitulo_ = c_.AlturaLinha(fTitulo_) + 1.5;
        // Negative margins count as zero. topo_ and base_ bound the printable height in points.
        topo_ = std::max(0.0, op.MargemSuperior) * kMm;
        base_ = ph_ - std::max(0.0, op.MargemInferior) * kMm;
        const double esq = std::max(0.0, op.MargemEsquerda) * kMm;
        const double dir = std::max(0.0, op.MargemDireita) * kMm;
        // In portrait the receipt spans the page width inside the margins. In landscape it is
        // drawn rotated, so its length is the printable height instead.
        alturaCanhoto_ = AlturaCanhoto(paisagem ? base_ - topo_ : pw_ - esq - dir);
        // Landscape keeps a strip on the left for the receipt printed sideways.
        x0_ = paisagem ? esq + alturaCanhoto_ + 5 * kMm : esq;
        // The body width runs from x0_ to the right margin.
        w_ = pw_ - dir - x0_;
        chave_ = ChaveDaNota(nfe);
        // The bar codes are encoded once here and reused on every page.
        barrasChave_ = CodificarCode128(chave_);
        if (!situacao_.chaveContingencia.empty())
            barrasContingencia_ = CodificarCode128(situacao_.chaveContingencia);
        MontarColunas();
        MontarItens();
    }

    double LarguraPagina() const { return pw_; }
    double AlturaPagina() const { return ph_; }

    std::vector<Pagina> Planejar();
    void DesenharPagina(const Pagina& p, size_t numero, size_t total);

  private:
    // ---- geometry of the fixed blocks
    double AlturaCabecalho() const { return (paisagem_ ? 86 : 100) + 2 * h_; }
    // Fixed heights in points: 92 in portrait and 50 in landscape, plus the title line.
    double AlturaAdicionais() const { return hTitulo_ + (paisagem_ ? 50 : 92); }
    // The ISSQN block appears only when the service total or the ISS value is non-zero.
    bool TemIssqn() const { return Ha(nfe_.Total.ISSQNtot.vServ) || Ha(nfe_.Total.ISSQNtot.vISS); }
    // The contingency notice needs both the entry time and the reason.
    bool TemAvisoContingencia() const { return !nfe_.Ide.dhCont.IsZero() && !nfe_.Ide.xJust.empty(); }
    // The height of page one's foot as drawn by DesenharPagina: the optional contingency notice
    // (one line plus 3 pt), the optional ISSQN block (title plus one row) and the additional
    // information. It must change with that drawing code.
    double AlturaRodapePrimeira() {
        return AlturaAdicionais() + (TemIssqn() ? hTitulo_ + h_ : 0) +
               (TemAvisoContingencia() ? c_.AlturaLinha(fDemais_) + 3 : 0);
    }
    // Three caption lines plus 2 pt: room for two-line captions and the "ALÍQUOTAS" row above the
    // rate columns.
    double AlturaCabecalhoItens() { return 3 * c_.AlturaLinha(c_.fonteLegenda) + 2; }
    // Limits on how many duplicates and payments are drawn; the rest are left out of the grid.
    int MaxDuplicatas() const { return paisagem_ ? 15 : 60; }
    int MaxPagamentos() const { return paisagem_ ? 15 : 16; }

    double AlturaCanhoto(double largura);
    void DesenharCanhoto(double x, double y, double largura);
    double DesenharCabecalho(double y, size_t numero, size_t total);
    void DesenharEmitente(double x, double y, double w, double h);
    void DesenharIdentificacao(double x, double y, double w, double h, size_t numero, size_t total);
    double DesenharDestinatario(double y);
    double DesenharLocal(double y, const TLocal& local, const char* titulo);
    double DesenharFatura(double y);
    double DesenharPagamentos(double y);
    double DesenharImposto(double y);
    double DesenharTransporte(double y);
    double DesenharItens(double y, const Pagina& p, double fim, bool continuacao);
    double DesenharIssqn(double y);
    void DesenharAdicionais(double y);
    double DesenharContinuacao(double y, const Pagina& p);
    void DesenharFundo(double y, double h);
    void DesenharSobreposicao();
    double Titulo(double y, std::string_view texto);
    double AlturaBlocosPrimeira();

    void MontarColunas();
    void MontarItens();
    // Lines times line height plus 2 pt of padding: a 3-line slice at 10 pt lines is 32 pt tall.
    double AlturaFatia(const Fatia& f) {
        return static_cast<double>(f.fim - f.ini) * c_.AlturaLinha(fDemais_) + 2;
    }

    const TNFe& nfe_;
    const TDanfeOptions& op_;
    std::string logo_;
    bool paisagem_;
    DanfeCanvas c_;
    DanfeSituacao situacao_;
    // Page size, body origin and width, vertical limits, field and title heights, and receipt
    // height, all in points.
    double pw_ = 0, ph_ = 0, x0_ = 0, w_ = 0, topo_ = 0, base_ = 0, h_ = 0, hTitulo_ = 0, alturaCanhoto_ = 0;
    DanfeFonte fRazao_, fEndereco_, fDemais_, fInf_, fTitulo_;
    std::string chave_;
    CodigoBarras barrasChave_, barrasContingencia_;
    std::vector<Coluna> colunas_;
    std::vector<ItemDanfe> itens_;
    std::vector<std::string> linhasInf_;  // additional information, wrapped
    // Set by Planejar; DesenharAdicionais draws lines [0, linhasInfPrimeira_) and continuation
    // pages draw the rest.
    size_t linhasInfPrimeira_ = 0;        // how many fit on the first page
};

// ---- receipt -------------------------------------------------------------------

double Relatorio::AlturaCanhoto(double largura) {
    // The text width is 84% of the receipt minus 4 pt, matching DesenharCanhoto's left box (100%
    // minus the 16% number box) with its 2 pt side margins. The result is the text part, at least
    // h_, plus one h_ row for date and signature.
    const double wTexto = largura * 0.84 - 4;
    const std::string recebemos = "RECEBEMOS DE " + nfe_.Emit.xNome +
                                  " OS PRODUTOS / SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADO AO LADO";
    // The sentence wraps to at most kLinhasRecebemos lines, so a very long issuer name cannot grow
    // the receipt past that.
    double texto = c_.AlturaQuebrado(wTexto, recebemos, c_.fonteLegenda, kLinhasRecebemos) + 3;
    if (op_.ExibeResumoCanhoto) texto += c_.AlturaLinha(c_.fonteLegenda) + 1;
    return std::max(h_, texto) + h_;
}

// A left box for the sentence and summary, a date and signature row under it, and a right box with
// the note's number spanning the full height.
void Relatorio::DesenharCanhoto(double x, double y, double largura) {
    const double wNF = largura * 0.16;
    const double wEsq = largura - wNF;
    const double h1 = alturaCanhoto_ - h_;
    c_.Retangulo(x, y, wEsq, h1);
    const std::string recebemos = "RECEBEMOS DE " + nfe_.Emit.xNome +
                                  " OS PRODUTOS / SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADO AO LADO";
    // usado is the height the wrapped sentence took, so the summary goes just below it.
    const double usado = c_.TextoQuebrado(x + 2, y + 1.5, wEsq - 4, recebemos, c_.fonteLegenda,
                                          Alinhamento::Esquerda, kLinhasRecebemos);
    if (op_.ExibeResumoCanhoto) {
        const std::string resumo =
            op_.TextoResumoCanhoto.empty() ? ResumoCanhoto(nfe_) : op_.TextoResumoCanhoto;
        c_.TextoLinha(x + 2, y + 2.5 + usado, wEsq - 4, resumo, c_.fonteLegenda);
    }
    const double wData = wEsq * 0.22;
    c_.Campo(x, y + h1, wData, h_, "DATA DE RECEBIMENTO", "");
    c_.Campo(x + wData, y + h1, wEsq - wData, h_, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", "");
    c_.Retangulo(x + wEsq, y, wNF, alturaCanhoto_);
    const DanfeFonte grande{12, true}, media{8, true};
    // Centres the three lines vertically in the number box, but never closer than 1 pt to its top.
    double yy = y + std::max(1.0, (alturaCanhoto_ - c_.AlturaLinha(grande) - 2 * c_.AlturaLinha(media)) / 2);
    c_.TextoLinha(x + wEsq + 2, yy, wNF - 4, "NF-e", grande, Alinhamento::Centro);
    yy += c_.AlturaLinha(grande);
    c_.TextoLinha(x + wEsq + 2, yy, wNF - 4, "Nº " + FormatarNumeroNF(nfe_.Ide.nNF), media,
                  Alinhamento::Centro);
    yy += c_.AlturaLinha(media);
    c_.TextoLinha(x + wEsq + 2, yy, wNF - 4, "SÉRIE " + Serie(nfe_.Ide.serie), media, Alinhamento::Centro);
}

// ---- issuer block -------------------------------------------------------------------

void Relatorio::DesenharEmitente(double x, double y, double w, double h) {
    // Two layouts. In the expanded layout the logo fills the block and the contact details share
    // one bottom line. Otherwise the logo is a square on the left and the name and address are
    // centred in the space beside it.
    c_.Retangulo(x, y, w, h);
    c_.Legenda(x, y, w, "IDENTIFICAÇAO DO EMITENTE");
    const double topo = y + c_.AlturaLinha(c_.fonteLegenda) + 1;
    const double alturaUtil = y + h - topo - 2;
    // A logo set on the object overrides the settings' logo file.
    const std::string& logo = logo_.empty() ? op_.Logo : logo_;

    std::string endereco = EnderecoEmitente(nfe_.Emit);
    std::vector<std::string> linhas;
    if (!nfe_.Emit.EnderEmit.fone.empty()) linhas.push_back("TEL: " + FormatarFone(nfe_.Emit.EnderEmit.fone));
    if (!op_.Site.empty()) linhas.push_back(op_.Site);
    if (!op_.Email.empty()) linhas.push_back(op_.Email);

    // With an expanded logo, the address and contact lines are joined with " - " on one line under
    // the image. If Imagem returns false, the normal layout below is used.
    if (op_.ExpandeLogoMarca && !logo.empty()) {
        const double linhaEnd = c_.AlturaLinha(fEndereco_);
        if (c_.Imagem(logo, x + 2, topo, w - 4, alturaUtil - linhaEnd - 1)) {
            std::string tudo = endereco;
            for (const auto& l : linhas) tudo += " - " + l;
            c_.TextoLinha(x + 2, y + h - linhaEnd - 1.5, w - 4, tudo, fEndereco_, Alinhamento::Centro);
            return;
        }
    }
    double xt = x + 2, wt = w - 4;
    if (!logo.empty()) {
        // The logo square is limited to 34% of the block width and to the usable height. The text
        // moves right only when the image was actually drawn.
        const double lado = std::min(alturaUtil, w * 0.34);
        if (c_.Imagem(logo, x + 2, topo, lado, alturaUtil)) {
            xt = x + 4 + lado;
            wt = w - lado - 6;
        }
    }
    // No more lines than the block can hold, however long the fields are.
    const auto cabem = [&](const DanfeFonte& f) {
        // At least one line is always allowed, even in a block shorter than one line.
        return std::max<size_t>(1, static_cast<size_t>(alturaUtil / c_.AlturaLinha(f)));
    };
    const size_t maxRazao = cabem(fRazao_), maxEndereco = cabem(fEndereco_);
    // The text is measured with the same widths and line limits used to draw it, so the centring
    // offset matches what is drawn.
    double altura = c_.AlturaQuebrado(wt, nfe_.Emit.xNome, fRazao_, maxRazao) + 2 +
                    c_.AlturaQuebrado(wt, endereco, fEndereco_, maxEndereco);
    for (const auto& l : linhas) altura += c_.AlturaQuebrado(wt, l, fEndereco_, maxEndereco);
    double yy = topo + std::max(0.0, (alturaUtil - altura) / 2);
    yy += c_.TextoQuebrado(xt, yy, wt, nfe_.Emit.xNome, fRazao_, Alinhamento::Centro, maxRazao) + 2;
    yy += c_.TextoQuebrado(xt, yy, wt, endereco, fEndereco_, Alinhamento::Centro, maxEndereco);
    for (const auto& l : linhas)
        yy += c_.TextoQuebrado(xt, yy, wt, l, fEndereco_, Alinhamento::Centro, maxEndereco);
}

// Top to bottom: the title and its three subtitle lines, the entry/exit legend with the tpNF code
// in a box, the number, the series and the sheet count "fl. n/total".
void Relatorio::DesenharIdentificacao(double x, double y, double w, double h, size_t numero, size_t total) {
    c_.Retangulo(x, y, w, h);
    const DanfeFonte titulo{12, true}, pequena{6.5}, media{8.5, true}, folha{7.5};
    const double lp = c_.AlturaLinha(pequena), lm = c_.AlturaLinha(media);
    double yy = y + 2;
    c_.TextoLinha(x + 1, yy, w - 2, "DANFE", titulo, Alinhamento::Centro);
    yy += c_.AlturaLinha(titulo);
    for (const char* linha : {"DOCUMENTO AUXILIAR", "DA NOTA FISCAL", "ELETRÔNICA"}) {
        c_.TextoLinha(x + 1, yy, w - 2, linha, pequena, Alinhamento::Centro);
        yy += lp;
    }
    yy += 2;
    const double wTipo = w * 0.62;
    c_.TextoLinha(x + 5, yy, wTipo, "0 - ENTRADA", pequena);
    c_.TextoLinha(x + 5, yy + lp, wTipo, "1 - SAÍDA", pequena);
    // The code box is two small lines high and sits 6 pt from the right edge.
    const double lado = 2 * lp;
    const double xb = x + w - lado - 6;
    c_.Retangulo(xb, yy, lado, lado);
    c_.TextoLinha(xb, yy + (lado - c_.AlturaLinha(titulo)) / 2, lado, EnumToStr(nfe_.Ide.tpNF), titulo,
                  Alinhamento::Centro);
    yy += lado + 3;
    c_.TextoLinha(x + 1, yy, w - 2, "Nº " + FormatarNumeroNF(nfe_.Ide.nNF), media, Alinhamento::Centro);
    yy += lm;
    c_.TextoLinha(x + 1, yy, w - 2, "SÉRIE " + Serie(nfe_.Ide.serie), media, Alinhamento::Centro);
    yy += lm;
    c_.TextoLinha(x + 1, yy, w - 2, "fl. " + std::to_string(numero) + "/" + std::to_string(total), folha,
                  Alinhamento::Centro);
}

// The upper part h1 holds the issuer (40%), identification (16%) and key column (44%). Two rows of
// h_ follow, so the total equals AlturaCabecalho().
double Relatorio::DesenharCabecalho(double y, size_t numero, size_t total) {
    const double h1 = AlturaCabecalho() - 2 * h_;
    const double wEmit = w_ * 0.40, wDanfe = w_ * 0.16, wDir = w_ - wEmit - wDanfe;
    DesenharEmitente(x0_, y, wEmit, h1);
    DesenharIdentificacao(x0_ + wEmit, y, wDanfe, h1, numero, total);

    const double xd = x0_ + wEmit + wDanfe;
    // The key column is split vertically 34% bar code, 26% key text, and the rest for the portal
    // text or the second bar code.
    const double hBarras = h1 * 0.34, hChave = h1 * 0.26, hConsulta = h1 - hBarras - hChave;
    c_.Retangulo(xd, y, wDir, hBarras);
    const double margem = std::max(6.0, wDir * 0.06);
    c_.Barras(barrasChave_, xd + margem, y + 3, wDir - 2 * margem, hBarras - 6);
    c_.Retangulo(xd, y + hBarras, wDir, hChave);
    c_.Legenda(xd, y + hBarras, wDir, "CHAVE DE ACESSO");
    // The status prints in dark red, right-aligned in the key box's right 70%; Cor(0) restores
    // black for later drawing.
    if (!situacao_.status.empty()) {
        const DanfeFonte fStatus{std::max(c_.fonteLegenda.tamanho + 1.5, 7.0), true};
        cairo_set_source_rgb(c_.cr(), 0.75, 0, 0);
        c_.TextoLinha(xd + wDir * 0.3, y + hBarras + 1, wDir * 0.7 - 2, situacao_.status, fStatus,
                      Alinhamento::Direita);
        c_.Cor(0);
    }
    const DanfeFonte fChave{std::max(fDemais_.tamanho, 8.0), true};
    c_.TextoLinha(xd + 2, y + hBarras + hChave - c_.AlturaLinha(fChave) - 2, wDir - 4, FormatarChave(chave_),
                  fChave, Alinhamento::Centro);
    const double yc = y + hBarras + hChave;
    c_.Retangulo(xd, yc, wDir, hConsulta);
    // FS and FS-DA replace the portal text with the contingency key's bar code.
    if (!situacao_.chaveContingencia.empty()) {
        c_.Barras(barrasContingencia_, xd + margem, yc + 3, wDir - 2 * margem, hConsulta - 6);
    } else {
        const DanfeFonte f{std::max(fDemais_.tamanho - 0.5, 6.0)},
            fb{std::max(fDemais_.tamanho - 0.5, 6.0), true};
        const double l = c_.AlturaLinha(f);
        double yy = yc + std::max(1.0, (hConsulta - 3 * l) / 2);
        c_.TextoLinha(xd + 2, yy, wDir - 4, "Consulta de autenticidade no portal nacional da NF-e", f,
                      Alinhamento::Centro);
        c_.TextoLinha(xd + 2, yy + l, wDir - 4, op_.UrlConsulta, fb, Alinhamento::Centro);
        c_.TextoLinha(xd + 2, yy + 2 * l, wDir - 4, "ou no site da Sefaz Autorizadora", f,
                      Alinhamento::Centro);
    }

    double yy = y + h1;
    c_.Campo(x0_, yy, wEmit + wDanfe, h_, "NATUREZA DE OPERAÇÃO", nfe_.Ide.natOp);
    c_.Retangulo(xd, yy, wDir, h_);
    // The protocol box is always framed; its caption and text appear only when AvaliarSituacao
    // made them visible.
    if (situacao_.protocoloVisivel) {
        c_.Legenda(xd, yy, wDir, situacao_.legendaProtocolo);
        c_.TextoLinha(xd + 2, yy + h_ - c_.AlturaLinha(fDemais_) - 1, wDir - 4, situacao_.protocolo, fDemais_,
                      Alinhamento::Centro);
    }
    yy += h_;
    const double t = w_ / 3;
    c_.Campo(x0_, yy, t, h_, "INSCRIÇÃO ESTADUAL", nfe_.Emit.IE);
    c_.Campo(x0_ + t, yy, t, h_, "INSCRIÇÃO ESTADUAL DO SUBST. TRIB.", nfe_.Emit.IEST);
    c_.Campo(x0_ + 2 * t, yy, w_ - 2 * t, h_, "CNPJ / CPF", FormatarCNPJCPF(nfe_.Emit.CNPJCPF));
    // Returns the y just below the header, which is y + AlturaCabecalho().
    return yy + h_;
}

// ---- parties, billing, taxes, transport ---------------------------------------------

double Relatorio::Titulo(double y, std::string_view texto) {
    // Draws a block's caption and returns the y below it. AlturaBlocosPrimeira counts each caption
    // as the same hTitulo_.
    c_.TextoLinha(x0_, y + 0.5, w_, texto, fTitulo_);
    return y + hTitulo_;
}

// Three rows of h_ under a title, which is the hTitulo_ + 3 * h_ that AlturaBlocosPrimeira adds
// for this block.
double Relatorio::DesenharDestinatario(double y) {
    const auto& d = nfe_.Dest;
    const auto& e = d.EnderDest;
    y = Titulo(y, "DESTINATÁRIO / REMETENTE");
    const double wData = w_ * 0.14, wCnpj = w_ * 0.2;
    const double wNome = w_ - wData - wCnpj;
    c_.Campo(x0_, y, wNome, h_, "NOME / RAZÃO SOCIAL", d.xNome);
    // A recipient without CNPJ/CPF shows its foreign identifier instead.
    c_.Campo(x0_ + wNome, y, wCnpj, h_, "CNPJ / CPF",
             d.CNPJCPF.empty() ? d.idEstrangeiro : FormatarCNPJCPF(d.CNPJCPF), Alinhamento::Centro);
    c_.Campo(x0_ + wNome + wCnpj, y, wData, h_, "DATA DA EMISSÃO", FormatarData(nfe_.Ide.dEmi),
             Alinhamento::Centro);
    y += h_;
    std::string endereco = e.xLgr;
    if (!e.nro.empty()) endereco += ", " + e.nro;
    if (!e.xCpl.empty()) endereco += " " + e.xCpl;
    const double wEnd = w_ * 0.44, wCep = w_ * 0.11;
    // The date column width wData is reused in all three rows, so the dates line up at the right
    // edge.
    const double wBairro = w_ - wEnd - wCep - wData;
    c_.Campo(x0_, y, wEnd, h_, "ENDEREÇO", endereco);
    c_.Campo(x0_ + wEnd, y, wBairro, h_, "BAIRRO / DISTRITO", e.xBairro);
    c_.Campo(x0_ + wEnd + wBairro, y, wCep, h_, "CEP", FormatarCEP(e.CEP), Alinhamento::Centro);
    c_.Campo(x0_ + w_ - wData, y, wData, h_, "DATA SAÍDA / ENTRADA", FormatarData(nfe_.Ide.dSaiEnt),
             Alinhamento::Centro);
    y += h_;
    const double wMun = w_ * 0.34, wFone = w_ * 0.18, wUf = w_ * 0.06;
    const double wIe = w_ - wMun - wFone - wUf - wData;
    double x = x0_;
    c_.Campo(x, y, wMun, h_, "MUNICÍPIO", e.xMun);
    c_.Campo(x += wMun, y, wFone, h_, "FONE / FAX", FormatarFone(e.fone), Alinhamento::Centro);
    c_.Campo(x += wFone, y, wUf, h_, "UF", e.UF, Alinhamento::Centro);
    c_.Campo(x += wUf, y, wIe, h_, "INSCRIÇÃO ESTADUAL", d.IE, Alinhamento::Centro);
    // A note read from its XML carries the exit time in dhSaiEnt, as written, and no hSaiEnt.
    const LocalDateTime& saida = nfe_.Ide.hSaiEnt.IsZero() ? nfe_.Ide.dSaiEnt : nfe_.Ide.hSaiEnt;
    // FormatarHora leaves the field blank when the chosen value is exactly midnight.
    c_.Campo(x + wIe, y, wData, h_, "HORA DA SAÍDA", FormatarHora(saida), Alinhamento::Centro);
    return y + h_;
}

// A pickup or delivery place counts as given when it has a document, a street or a name.
bool LocalInformado(const TLocal& l) {
    return !l.CNPJCPF.empty() || !l.xLgr.empty() || !l.xNome.empty();
}

// Three rows under a title, matching the hTitulo_ + 3 * h_ counted for each place in
// AlturaBlocosPrimeira.
double Relatorio::DesenharLocal(double y, const TLocal& l, const char* titulo) {
    y = Titulo(y, titulo);
    const double wDoc = w_ * 0.2, wIe = w_ * 0.16;
    c_.Campo(x0_, y, w_ - wDoc - wIe, h_, "NOME / RAZÃO SOCIAL", l.xNome);
    c_.Campo(x0_ + w_ - wDoc - wIe, y, wDoc, h_, "CNPJ / CPF", FormatarCNPJCPF(l.CNPJCPF),
             Alinhamento::Centro);
    c_.Campo(x0_ + w_ - wIe, y, wIe, h_, "INSCRIÇÃO ESTADUAL", l.IE, Alinhamento::Centro);
    y += h_;
    std::string endereco = l.xLgr;
    if (!l.nro.empty()) endereco += ", " + l.nro;
    if (!l.xCpl.empty()) endereco += " " + l.xCpl;
    const double wEnd = w_ * 0.5, wCep = w_ * 0.12;
    c_.Campo(x0_, y, wEnd, h_, "ENDEREÇO", endereco);
    c_.Campo(x0_ + wEnd, y, w_ - wEnd - wCep, h_, "BAIRRO / DISTRITO", l.xBairro);
    c_.Campo(x0_ + w_ - wCep, y, wCep, h_, "CEP", FormatarCEP(l.CEP), Alinhamento::Centro);
    y += h_;
    const double wUf = w_ * 0.08, wFone = w_ * 0.2;
    c_.Campo(x0_, y, w_ - wUf - wFone, h_, "MUNICÍPIO", l.xMun);
    c_.Campo(x0_ + w_ - wUf - wFone, y, wUf, h_, "UF", l.UF, Alinhamento::Centro);
    c_.Campo(x0_ + w_ - wFone, y, wFone, h_, "TELEFONE / FAX", FormatarFone(l.fone), Alinhamento::Centro);
    return y + h_;
}

// The invoice row appears only when nFat is set. Duplicates follow in a grid four to a row, each
// cell with number, due date and value. Six duplicates take (6 + 3) / 4 = 2 rows.
double Relatorio::DesenharFatura(double y) {
    if (!op_.ExibeCampoFatura) return y;
    const auto& fat = nfe_.Cobr.Fat;
    if (!fat.nFat.empty()) {
        y = Titulo(y, "FATURA / DADOS DA FATURA");
        const double q = w_ / 4;
        c_.Campo(x0_, y, q, h_, "NÚMERO", fat.nFat);
        c_.Campo(x0_ + q, y, q, h_, "VALOR ORIGINAL", "R$ " + FormatarValorBR(fat.vOrig),
                 Alinhamento::Direita);
        c_.Campo(x0_ + 2 * q, y, q, h_, "VALOR DESCONTO", "R$ " + FormatarValorBR(fat.vDesc),
                 Alinhamento::Direita);
        c_.Campo(x0_ + 3 * q, y, w_ - 3 * q, h_, "VALOR LÍQUIDO", "R$ " + FormatarValorBR(fat.vLiq),
                 Alinhamento::Direita);
        y += h_;
    }
    const size_t n = std::min<size_t>(nfe_.Cobr.Dup.Count(), MaxDuplicatas());
    if (n == 0) return y;
    y = Titulo(y, "DUPLICATAS");
    const double q = w_ / 4;
    const double hl = c_.AlturaLinha(c_.fonteLegenda), hv = c_.AlturaLinha(fDemais_);
    const double hLinha = hl + hv + 2.5;
    for (size_t i = 0; i < n; ++i) {
        const auto& d = nfe_.Cobr.Dup[i];
        // Cell i sits in column i % 4 and row i / 4, so the fifth duplicate starts the second row.
        const double x = x0_ + static_cast<double>(i % 4) * q;
        const double yy = y + static_cast<double>(i / 4) * hLinha;
        c_.Retangulo(x, yy, q, hLinha);
        const double w1 = q * 0.38, w2 = q * 0.27, w3 = q - w1 - w2;
        c_.TextoLinha(x + 1.5, yy + 1, w1 - 2, "Nº DUPLICATA", c_.fonteLegenda);
        c_.TextoLinha(x + w1, yy + 1, w2 - 1, "VENC.", c_.fonteLegenda);
        c_.TextoLinha(x + w1 + w2, yy + 1, w3 - 2, "VALOR", c_.fonteLegenda, Alinhamento::Direita);
        c_.TextoLinha(x + 1.5, yy + hl + 1.5, w1 - 2, d.nDup, fDemais_);
        c_.TextoLinha(x + w1, yy + hl + 1.5, w2 - 1, FormatarData(d.dVenc), fDemais_);
        c_.TextoLinha(x + w1 + w2, yy + hl + 1.5, w3 - 2, FormatarValorBR(d.vDup), fDemais_,
                      Alinhamento::Direita);
    }
    return y + static_cast<double>((n + 3) / 4) * hLinha;
}

// Payments use the same four-per-row grid as duplicates, and only when the options choose a block
// of their own (eipQuadro).
double Relatorio::DesenharPagamentos(double y) {
    if (op_.ExibeCampoDePagamento != TExibeCampoDePagamento::eipQuadro) return y;
    const size_t n = std::min<size_t>(nfe_.pag.Count(), MaxPagamentos());
    if (n == 0) return y;
    y = Titulo(y, "PAGAMENTO");
    const double q = w_ / 4;
    const double hl = c_.AlturaLinha(c_.fonteLegenda), hv = c_.AlturaLinha(fDemais_);
    const double hLinha = hl + hv + 2.5;
    for (size_t i = 0; i < n; ++i) {
        const auto& p = nfe_.pag[i];
        const double x = x0_ + static_cast<double>(i % 4) * q;
        const double yy = y + static_cast<double>(i / 4) * hLinha;
        c_.Retangulo(x, yy, q, hLinha);
        const double w1 = q * 0.6, w2 = q - w1;
        c_.TextoLinha(x + 1.5, yy + 1, w1 - 2, "DESCRIÇÃO", c_.fonteLegenda);
        c_.TextoLinha(x + w1, yy + 1, w2 - 2, "VALOR", c_.fonteLegenda, Alinhamento::Direita);
        c_.TextoLinha(x + 1.5, yy + hl + 1.5, w1 - 2, DescricaoPagamento(p), fDemais_);
        c_.TextoLinha(x + w1, yy + hl + 1.5, w2 - 2, FormatarValorBR(p.vPag), fDemais_, Alinhamento::Direita);
    }
    return y + static_cast<double>((n + 3) / 4) * hLinha;
}

// Two rows of six equal fields. The last column takes w_ minus five sixths, so rounding never
// leaves a gap at the right edge.
double Relatorio::DesenharImposto(double y) {
    const auto& t = nfe_.Total.ICMSTot;
    y = Titulo(y, "CÁLCULO DO IMPOSTO");
    const double s = w_ / 6;
    const std::pair<const char*, Money> linha1[] = {
        {"BASE DE CÁLCULO DO ICMS", t.vBC},        {"VALOR DO ICMS", t.vICMS},
        {"BASE CÁLC. ICMS SUBST.", t.vBCST},       {"VALOR DO ICMS SUBST.", t.vST},
        {"VALOR APROX. DOS TRIBUTOS", t.vTotTrib}, {"VALOR TOTAL DOS PRODUTOS", t.vProd},
    };
    const std::pair<const char*, Money> linha2[] = {
        {"VALOR DO FRETE", t.vFrete},      {"VALOR DO SEGURO", t.vSeg}, {"DESCONTO", t.vDesc},
        {"OUTRAS DESP. ACESS.", t.vOutro}, {"VALOR DO IPI", t.vIPI},    {"VALOR TOTAL DA NOTA", t.vNF},
    };
    for (int i = 0; i < 6; ++i) {
        const double w = i == 5 ? w_ - 5 * s : s;
        c_.Campo(x0_ + i * s, y, w, h_, linha1[i].first, FormatarValorBR(linha1[i].second),
                 Alinhamento::Direita);
        c_.Campo(x0_ + i * s, y + h_, w, h_, linha2[i].first, FormatarValorBR(linha2[i].second),
                 Alinhamento::Direita);
    }
    return y + 2 * h_;
}

// First row widths: 29, 17, 12, 12 and 5%, and CNPJ takes the remaining 25%. Second row: address
// 58%, city 12 + 5 = 17%, UF 5%, and state registration 25 - 5 = 20%, which again sums to 100%.
double Relatorio::DesenharTransporte(double y) {
    const auto& tr = nfe_.Transp;
    const auto& t = tr.Transporta;
    y = Titulo(y, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
    double x = x0_;
    const double w1 = w_ * 0.29, w2 = w_ * 0.17, w3 = w_ * 0.12, w4 = w_ * 0.12, w5 = w_ * 0.05;
    const double w6 = w_ - w1 - w2 - w3 - w4 - w5;
    c_.Campo(x, y, w1, h_, "RAZÃO SOCIAL", t.xNome);
    c_.Campo(x += w1, y, w2, h_, "FRETE POR CONTA", DescricaoModFrete(tr.modFrete));
    c_.Campo(x += w2, y, w3, h_, "CÓDIGO ANTT", tr.veicTransp.RNTC, Alinhamento::Centro);
    c_.Campo(x += w3, y, w4, h_, "PLACA DO VEÍCULO", tr.veicTransp.placa, Alinhamento::Centro);
    c_.Campo(x += w4, y, w5, h_, "UF", tr.veicTransp.UF, Alinhamento::Centro);
    c_.Campo(x + w5, y, w6, h_, "CNPJ / CPF", FormatarCNPJCPF(t.CNPJCPF), Alinhamento::Centro);
    y += h_;
    const double wEnd = w1 + w2 + w3, wMun = w4 + w_ * 0.05;
    c_.Campo(x0_, y, wEnd, h_, "ENDEREÇO", t.xEnder);
    c_.Campo(x0_ + wEnd, y, wMun, h_, "MUNICÍPIO", t.xMun);
    c_.Campo(x0_ + wEnd + wMun, y, w5, h_, "UF", t.UF, Alinhamento::Centro);
    c_.Campo(x0_ + wEnd + wMun + w5, y, w6 - (w_ * 0.05), h_, "INSCRIÇÃO ESTADUAL", t.IE,
             Alinhamento::Centro);
    y += h_;

    // Quantities and weights are summed over all volumes. Species, brand and numbering come from
    // the first volume that has each.
    int qVol = 0;
    Money pesoB, pesoL;
    std::string esp, marca, nVol;
    for (const auto& v : tr.Vol) {
        qVol += v.qVol;
        pesoB += v.pesoB;
        pesoL += v.pesoL;
        if (esp.empty()) esp = v.esp;
        if (marca.empty()) marca = v.marca;
        if (nVol.empty()) nVol = v.nVol;
    }
    // With no volumes, quantity and weights stay blank rather than showing zero.
    const bool temVol = !tr.Vol.Empty();
    const double s = w_ / 6;
    const std::pair<const char*, std::string> vol[] = {
        {"QUANTIDADE", temVol ? std::to_string(qVol) : ""},
        {"ESPÉCIE", esp},
        {"MARCA", marca},
        {"NUMERAÇÃO", nVol},
        {"PESO BRUTO (Kg)", temVol ? FormatarValorBR(pesoB, 3) : ""},
        {"PESO LÍQUIDO (Kg)", temVol ? FormatarValorBR(pesoL, 3) : ""},
    };
    for (int i = 0; i < 6; ++i)
        c_.Campo(x0_ + i * s, y, i == 5 ? w_ - 5 * s : s, h_, vol[i].first, vol[i].second,
                 i >= 4 || i == 0 ? Alinhamento::Direita : Alinhamento::Esquerda);
    return y + h_;
}

// ---- items -----------------------------------------------------------------------------

void Relatorio::MontarColunas() {
    // In landscape the fixed columns are 25% wider. The description column (index 1) gets whatever
    // width remains, never less than 40 pt.
    const double f = paisagem_ ? 1.25 : 1.0;
    const bool simples = nfe_.Emit.CRT == TCRT::crtSimplesNacional || nfe_.Emit.CRT == TCRT::crtMEI;
    const double wCodigo = NaFaixa(op_.LarguraCodProd, 1, 100, 54) * kUnidade;
    colunas_ = {
        {NaFaixa(op_.LarguraCodProd, 1, 100, 54) < 114 ? "CÓDIGO DO PROD. / SERV."
                                                       : "CÓDIGO DO PRODUTO / SERVIÇO",
         wCodigo, Alinhamento::Esquerda},
        {"", 0, Alinhamento::Esquerda},
        {"NCM / SH", 34 * f},
        {simples ? "CSOSN\n/ CST" : "CST", 20 * f},
        {"CFOP", 20 * f},
        {"UNID.", 20 * f},
        {"QUANT.", 36 * f, Alinhamento::Direita},
        {"VALOR\nUNITÁRIO", 38 * f, Alinhamento::Direita},
        {"VALOR\nTOTAL", 38 * f, Alinhamento::Direita},
        {op_.ImprimeDescPorPercentual ? "DESCONTO\n(%)" : "VALOR\nDESCONTO", 30 * f, Alinhamento::Direita},
        {"BASE\nCÁLC. ICMS", 34 * f, Alinhamento::Direita},
        {"VALOR\nI.C.M.S.", 30 * f, Alinhamento::Direita},
        {"VALOR\nI.P.I.", 28 * f, Alinhamento::Direita},
        {"ICMS", 21 * f, Alinhamento::Direita},
        {"IPI", 21 * f, Alinhamento::Direita},
    };
    double fixo = 0;
    for (const auto& c : colunas_) fixo += c.w;
    colunas_[1].w = std::max(40.0, w_ - fixo);
    // The long caption needs at least 73 report units, which is 54.75 pt.
    colunas_[1].legenda =
        colunas_[1].w / kUnidade < 73 ? "DESCR. PROD. / SERV." : "DESCRIÇÃO DO PRODUTO / SERVIÇO";
}

void Relatorio::MontarItens() {
    // Builds each row's text once, in column order, so Planejar can measure rows and DesenharItens
    // can draw them without formatting again.
    const bool simples = nfe_.Emit.CRT == TCRT::crtSimplesNacional || nfe_.Emit.CRT == TCRT::crtMEI;
    const bool tributavel = op_.ImprimeValor == TImprimirUnidQtdeValor::iuComercialETributavel;
    // Decimals are limited to 0..4 for quantities and rates and 0..10 for unit values; values
    // outside are brought to the nearest limit.
    const int dq = std::clamp(op_.CasasDecimais.qCom, 0, 4);
    const int dv = std::clamp(op_.CasasDecimais.vUnCom, 0, 10);
    const int da = std::clamp(op_.CasasDecimais.Aliquota, 0, 4);
    itens_.reserve(nfe_.Det.Count());
    for (const auto& det : nfe_.Det) {
        const auto& p = det.Prod;
        const auto& icms = det.Imposto.ICMS;
        std::string descricao = DescricaoItem(det);
        if (!det.infAdProd.empty()) descricao += "\n" + det.infAdProd;
        // With commercial-and-taxable printing and a taxable unit present, unit, quantity and unit
        // value each get a second line with the taxable values.
        std::vector<std::string> unid{p.uCom}, quant{FormatarValorBR(p.qCom, dq)},
            vunit{FormatarDecimalBR(p.vUnCom, dv)};
        if (tributavel && !p.uTrib.empty()) {
            unid.push_back(p.uTrib);
            quant.push_back(FormatarValorBR(p.qTrib, dq));
            vunit.push_back(FormatarDecimalBR(p.vUnTrib, dv));
        }
        std::string vdesc;
        // As a percentage, the discount is measured against vProd, so 5,00 on 50,00 prints
        // "10,00%". A zero product value prints "0,00%".
        if (op_.ImprimeDescPorPercentual) {
            const double base = p.vProd.ToDouble();
            vdesc = FormatarDecimalBR(base > 0 ? p.vDesc.ToDouble() / base * 100.0 : 0.0, 2) + "%";
        } else {
            vdesc = FormatarValorBR(p.vDesc);
        }
        // A code a little too wide shrinks on one line; a long one wraps.
        const double wCod = colunas_[0].w - 3;
        std::vector<std::string> codigo{p.cProd};
        // With the default 54 units (40.5 pt) the limit is 37.5 / 0.7, about 53.6 pt. A code up to
        // that width stays on one line; a wider code is wrapped.
        if (c_.LarguraLinha(p.cProd, fDemais_) > wCod / 0.7)
            codigo = c_.LinhasQuebradas(wCod, p.cProd, fDemais_);
        ItemDanfe it;
        it.colunas = {
            std::move(codigo),
            c_.LinhasQuebradas(colunas_[1].w - 3, descricao, fDemais_),
            {p.NCM},
            {std::string(EnumToStr(icms.orig)) +
             std::string(simples ? EnumToStr(icms.CSOSN) : EnumToStr(icms.CST))},
            {p.CFOP},
            std::move(unid),
            std::move(quant),
            std::move(vunit),
            {FormatarValorBR(op_.ImprimeTotalLiquido ? p.vProd - p.vDesc : p.vProd)},
            {std::move(vdesc)},
            {FormatarValorBR(icms.vBC)},
            {FormatarValorBR(icms.vICMS)},
            {FormatarValorBR(det.Imposto.IPI.vIPI)},
            {FormatarValorBR(icms.pICMS, da)},
            {FormatarValorBR(det.Imposto.IPI.pIPI, da)},
        };
        // The row height is its tallest column, usually the wrapped description.
        for (const auto& linhas : it.colunas) it.linhas = std::max(it.linhas, linhas.size());
        itens_.push_back(std::move(it));
    }
}

// Draws the column header, then each slice's lines, then the frame and the column rules. The frame
// reaches down to fim when that is lower than the last row; a fim of 0 stops it at the last row.
double Relatorio::DesenharItens(double y, const Pagina& p, double fim, bool continuacao) {
    y = Titulo(y,
               continuacao ? "CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS" : "DADOS DO PRODUTO / SERVIÇOS");
    const double hCab = AlturaCabecalhoItens();
    const double hl = c_.AlturaLinha(c_.fonteLegenda);
    // Column captions; the two rates share "ALÍQUOTAS".
    double x = x0_;
    const size_t nCol = colunas_.size();
    for (size_t i = 0; i < nCol; ++i) {
        const auto& col = colunas_[i];
        // The two rate columns put their captions on the second header line, under the shared
        // "ALÍQUOTAS" caption.
        if (i + 2 >= nCol) {
            c_.TextoLinha(x + 1, y + 1.5 + hl, col.w - 2, col.legenda, c_.fonteLegenda, Alinhamento::Centro);
        } else if (col.legenda.find('\n') != std::string::npos) {
            // Captions with their own line break keep it, each line shrunk to the column.
            const auto quebra = col.legenda.find('\n');
            const double y1 = y + std::max(1.0, (hCab - 2 * hl) / 2);
            c_.TextoLinha(x + 1, y1, col.w - 2, std::string_view(col.legenda).substr(0, quebra),
                          c_.fonteLegenda, Alinhamento::Centro);
            c_.TextoLinha(x + 1, y1 + hl, col.w - 2, std::string_view(col.legenda).substr(quebra + 1),
                          c_.fonteLegenda, Alinhamento::Centro);
        } else {
            const double ht = c_.AlturaQuebrado(col.w - 2, col.legenda, c_.fonteLegenda);
            c_.TextoQuebrado(x + 1, y + std::max(1.0, (hCab - ht) / 2), col.w - 2, col.legenda,
                             c_.fonteLegenda, Alinhamento::Centro);
        }
        x += col.w;
    }
    // The shared caption and its underline span the last two columns only.
    const double xAliq = x0_ + w_ - colunas_[nCol - 1].w - colunas_[nCol - 2].w;
    c_.TextoLinha(xAliq + 1, y + 1, x0_ + w_ - xAliq - 2, "ALÍQUOTAS", c_.fonteLegenda, Alinhamento::Centro);
    c_.Linha(xAliq, y + hl + 1.2, x0_ + w_, y + hl + 1.2, 0.3);
    c_.Retangulo(x0_, y, w_, hCab);

    double yy = y + hCab;
    const double linha = c_.AlturaLinha(fDemais_);
    for (size_t k = 0; k < p.fatias.size(); ++k) {
        const Fatia& fatia = p.fatias[k];
        const auto& it = itens_[fatia.item];
        x = x0_;
        for (size_t c = 0; c < nCol; ++c) {
            const auto& col = colunas_[c];
            const double margem = c < 2 ? 1.5 : 1;
            const auto& textos = it.colunas[c];
            // Only the slice's lines are drawn. A column with fewer lines than the slice simply
            // stops early.
            for (size_t j = fatia.ini; j < std::min(fatia.fim, textos.size()); ++j)
                c_.TextoLinha(x + margem, yy + 1 + static_cast<double>(j - fatia.ini) * linha,
                              col.w - 2 * margem, textos[j], fDemais_, col.a);
            x += col.w;
        }
        yy += AlturaFatia(fatia);
        // A light grey rule separates slices, but none is drawn after the last one.
        if (k + 1 < p.fatias.size()) {
            c_.Cor(0.6);
            c_.Linha(x0_, yy, x0_ + w_, yy, 0.2);
            c_.Cor(0);
        }
    }
    // The column rules run down to the end of the item area on full pages.
    const double fundo = std::max(yy, fim);
    c_.Retangulo(x0_, y + hCab, w_, fundo - y - hCab);
    x = x0_;
    for (size_t c = 0; c + 1 < nCol; ++c) {
        x += colunas_[c].w;
        // Rules between the last three columns start below "ALÍQUOTAS", leaving that caption
        // undivided; all other rules start at the top of the header.
        c_.Linha(x, c + 2 >= nCol ? y + hl + 1.2 : y, x, fundo, 0.4);
    }
    return fundo;
}

// ---- foot blocks -----------------------------------------------------------------------

double Relatorio::DesenharIssqn(double y) {
    // One row of four fields: municipal registration, service total, ISSQN base and ISSQN value.
    const auto& t = nfe_.Total.ISSQNtot;
    y = Titulo(y, "CÁLCULO DO ISSQN");
    const double q = w_ / 4;
    c_.Campo(x0_, y, q, h_, "INSCRIÇÃO MUNICIPAL", nfe_.Emit.IM);
    c_.Campo(x0_ + q, y, q, h_, "VALOR TOTAL DOS SERVIÇOS", FormatarValorBR(t.vServ), Alinhamento::Direita);
    c_.Campo(x0_ + 2 * q, y, q, h_, "BASE DE CÁLCULO DO ISSQN", FormatarValorBR(t.vBC), Alinhamento::Direita);
    c_.Campo(x0_ + 3 * q, y, w_ - 3 * q, h_, "VALOR DO ISSQN", FormatarValorBR(t.vISS), Alinhamento::Direita);
    return y + h_;
}

// Draws the two boxes and the first linhasInfPrimeira_ wrapped lines. Footer lines are placed from
// the bottom up: Sistema at the bottom and the print stamp above it. Planejar reserves one line
// for each, so the text does not reach them.
void Relatorio::DesenharAdicionais(double y) {
    y = Titulo(y, "DADOS ADICIONAIS");
    const double h = AlturaAdicionais() - hTitulo_;
    const double wInf = w_ * 0.65;
    c_.Retangulo(x0_, y, wInf, h);
    c_.Legenda(x0_, y, wInf, "INFORMAÇÕES COMPLEMENTARES");
    c_.Retangulo(x0_ + wInf, y, w_ - wInf, h);
    c_.Legenda(x0_ + wInf, y, w_ - wInf, "RESERVADO AO FISCO");
    double yy = y + c_.AlturaLinha(c_.fonteLegenda) + 1.5;
    const double l = c_.AlturaLinha(fInf_);
    for (size_t i = 0; i < linhasInfPrimeira_; ++i, yy += l)
        c_.TextoLinha(x0_ + 2, yy, wInf - 4, linhasInf_[i], fInf_);
    const DanfeFonte rodape{c_.fonteLegenda.tamanho};
    double yr = y + h - c_.AlturaLinha(rodape) - 1;
    if (!op_.Sistema.empty()) {
        c_.TextoLinha(x0_ + 2, yr, wInf - 4, op_.Sistema, rodape, Alinhamento::Direita);
        yr -= c_.AlturaLinha(rodape);
    }
    if (!op_.Usuario.empty()) {
        // The stamp uses the machine's local time at the moment the page is drawn, through the
        // POSIX localtime_r.
        c_.TextoLinha(x0_ + 2, yr, wInf - 4,
                      "DATA / HORA DA IMPRESSÃO: " + FormatarDataHora(LocalDateTime::FromTm([] {
                          std::time_t t = std::time(nullptr);
                          std::tm tm{};
                          localtime_r(&t, &tm);
                          return tm;
                      }())) +
                          " - " + op_.Usuario,
                      rodape, Alinhamento::Direita);
    }
}

// The box height is lines times line height plus 3 pt, the same +3 that Planejar's hContCab
// reserves.
double Relatorio::DesenharContinuacao(double y, const Pagina& p) {
    y = Titulo(y, "CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES");
    const double l = c_.AlturaLinha(fInf_);
    const double h = static_cast<double>(p.contFim - p.contIni) * l + 3;
    c_.Retangulo(x0_, y, w_, h);
    double yy = y + 1.5;
    for (size_t i = p.contIni; i < p.contFim; ++i, yy += l)
        c_.TextoLinha(x0_ + 2, yy, w_ - 4, linhasInf_[i], fInf_);
    return y + h;
}

// Watermark image and banners go behind the item area.
void Relatorio::DesenharFundo(double y, double h) {
    // Drawn first so the blocks and text go over it. The banners are centred vertically in the
    // area, in light grey.
    if (!op_.MarcadAgua.empty()) c_.Imagem(op_.MarcadAgua, x0_ + 4, y + 4, w_ - 8, h - 8);
    const auto& faixas = situacao_.faixas;
    if (faixas.empty()) return;
    const DanfeFonte f{14, true};
    const double l = c_.AlturaLinha(f) + 4;
    double yy = y + std::max(0.0, (h - l * static_cast<double>(faixas.size())) / 2);
    c_.Cor(0.78);
    for (const auto& faixa : faixas) {
        c_.TextoLinha(x0_ + 10, yy, w_ - 20, faixa, f, Alinhamento::Centro);
        yy += l;
    }
    c_.Cor(0);
}

// For cancelled or denied notes the status is written large along the page diagonal, in
// translucent red. Landscape uses 60% of the diagonal's angle, and the text width is 60% of the
// diagonal's length.
void Relatorio::DesenharSobreposicao() {
    if (!situacao_.sobreposicao) return;
    cairo_t* cr = c_.cr();
    cairo_save(cr);
    cairo_translate(cr, pw_ / 2, ph_ / 2);
    cairo_rotate(cr, -std::atan2(ph_, pw_) * (paisagem_ ? 0.6 : 1.0));
    cairo_set_source_rgba(cr, 0.8, 0, 0, 0.45);
    const double w = std::hypot(pw_, ph_) * 0.6;
    const DanfeFonte f{48, true};
    c_.TextoLinha(-w / 2, -c_.AlturaLinha(f) / 2, w, situacao_.status, f, Alinhamento::Centro);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
}

// ---- pages -------------------------------------------------------------------------------

double Relatorio::AlturaBlocosPrimeira() {
    // Measured by drawing nothing: the same arithmetic as the drawing functions.
    double h = AlturaCabecalho() + 4 + hTitulo_ + 3 * h_;
    // Each pickup or delivery place adds a title and three rows, as DesenharLocal draws. This sum
    // must follow DesenharPagina's drawing order, or the item area will start over the blocks.
    if (LocalInformado(nfe_.Retirada)) h += hTitulo_ + 3 * h_;
    if (LocalInformado(nfe_.Entrega)) h += hTitulo_ + 3 * h_;
    // The same cell height that DesenharFatura and DesenharPagamentos use for their grids.
    const double hLinha = c_.AlturaLinha(c_.fonteLegenda) + c_.AlturaLinha(fDemais_) + 2.5;
    if (op_.ExibeCampoFatura) {
        if (!nfe_.Cobr.Fat.nFat.empty()) h += hTitulo_ + h_;
        const size_t n = std::min<size_t>(nfe_.Cobr.Dup.Count(), MaxDuplicatas());
        if (n) h += hTitulo_ + static_cast<double>((n + 3) / 4) * hLinha;
    }
    if (op_.ExibeCampoDePagamento == TExibeCampoDePagamento::eipQuadro) {
        const size_t n = std::min<size_t>(nfe_.pag.Count(), MaxPagamentos());
        if (n) h += hTitulo_ + static_cast<double>((n + 3) / 4) * hLinha;
    }
    h += hTitulo_ + 2 * h_;  // taxes
    h += hTitulo_ + 3 * h_;  // transport
    // In portrait the receipt comes first, followed by 2.5 mm, the dashed cut line and another 2.5
    // mm.
    if (!paisagem_) h += alturaCanhoto_ + 5 * kMm;
    return h;
}

// Wraps the additional information first, to find how much fits in page one's box. Then it places
// item rows page by page, and finally places the leftover information lines after the items.
std::vector<Pagina> Relatorio::Planejar() {
    const double hItensCab = hTitulo_ + AlturaCabecalhoItens();
    const double lInf = c_.AlturaLinha(fInf_);
    const double wInf = w_ * 0.65;

    // Wrapped to the box width minus its 2 pt side margins, the same width DesenharAdicionais
    // draws at.
    linhasInf_ = c_.LinhasQuebradas(wInf - 4, InformacoesComplementares(nfe_, op_), fInf_);
    const DanfeFonte rodape{c_.fonteLegenda.tamanho};
    // The box height minus its caption line and 3 pt of padding, minus one footer line for each of
    // Sistema and Usuario. An 80 pt space with 10 pt lines holds 8 lines.
    double espacoInf = AlturaAdicionais() - hTitulo_ - c_.AlturaLinha(c_.fonteLegenda) - 3;
    if (!op_.Sistema.empty()) espacoInf -= c_.AlturaLinha(rodape);
    if (!op_.Usuario.empty()) espacoInf -= c_.AlturaLinha(rodape);
    linhasInfPrimeira_ = std::min(linhasInf_.size(), static_cast<size_t>(std::max(0.0, espacoInf / lInf)));

    std::vector<Pagina> paginas;
    // Later pages hold only the header, the 4 pt gap and the item header above the rows.
    const double livreContinuacao = base_ - topo_ - AlturaCabecalho() - 4 - hItensCab;
    const double hLinhaItem = c_.AlturaLinha(fDemais_);
    size_t i = 0, l = 0;  // the next item and its first line not yet placed
    // First page: whatever fits between the fixed blocks; later pages: header and items only.
    double livre = base_ - topo_ - AlturaBlocosPrimeira() - AlturaRodapePrimeira() - hItensCab;
    bool primeira = true;
    // A do-while, so a note with no items still gets one page.
    do {
        Pagina p;
        if (!primeira) livre = livreContinuacao;
        double usado = 0;
        while (i < itens_.size()) {
            const Fatia resto{i, l, itens_[i].linhas};
            if (usado + AlturaFatia(resto) <= livre) {
                p.fatias.push_back(resto);
                usado += AlturaFatia(resto);
                ++i;
                l = 0;
                continue;
            }
            // A row that fits on a page moves to the next one whole; a taller
            // one fills this page and continues on the next, so no text is lost.
            if (AlturaFatia(resto) <= livreContinuacao) break;
            // The number of lines that fit in the space left, minus the slice's 2 pt padding. With
            // 45 pt left and 10 pt lines, 4 lines go here.
            size_t cabem = static_cast<size_t>(std::max(0.0, (livre - usado - 2) / hLinhaItem));
            // A continuation page that is still empty takes at least one line, so the loop always
            // advances. On page one, zero lines simply moves the row to the next page.
            if (cabem == 0 && usado == 0 && !primeira) cabem = 1;
            if (cabem > 0) {
                p.fatias.push_back({i, l, l + cabem});
                l += cabem;
            }
            break;
        }
        paginas.push_back(std::move(p));
        primeira = false;
    } while (i < itens_.size());

    // What did not fit in the additional information continues after the items.
    size_t linha = linhasInfPrimeira_;
    const double hContCab = hTitulo_ + 3 + 4;
    // Leftover information first fills the space under the last page's items, but only when there
    // is more than one page; with a single page that page is page one, whose foot already holds
    // the box.
    if (linha < linhasInf_.size() && paginas.size() > 1) {
        auto& ultima = paginas.back();
        double usado = 0;
        for (const auto& f : ultima.fatias) usado += AlturaFatia(f);
        // Page height minus header, gap, item header, the rows placed on the page and the
        // continuation caption with its padding. A negative rest gives zero lines here.
        const double resto = base_ - topo_ - AlturaCabecalho() - 4 - hItensCab - usado - hContCab;
        const size_t cabem = static_cast<size_t>(std::max(0.0, resto / lInf));
        ultima.contIni = linha;
        ultima.contFim = linha = std::min(linhasInf_.size(), linha + cabem);
    }
    // Remaining lines get pages of their own with only the header. Each page takes at least one
    // line, so the loop ends.
    while (linha < linhasInf_.size()) {
        Pagina p;
        const double resto = base_ - topo_ - AlturaCabecalho() - 4 - hContCab;
        const size_t cabem = std::max<size_t>(1, static_cast<size_t>(std::max(0.0, resto / lInf)));
        p.contIni = linha;
        p.contFim = linha = std::min(linhasInf_.size(), linha + cabem);
        paginas.push_back(p);
    }
    return paginas;
}

// Page one adds the receipt (inline in portrait, rotated on the left in landscape), the party to
// transport blocks and the foot. Every page gets the header, the item area when it has one, any
// continued text, and the diagonal status overlay.
void Relatorio::DesenharPagina(const Pagina& p, size_t numero, size_t total) {
    const bool primeira = numero == 1;
    double y = topo_;
    if (primeira) {
        if (paisagem_) {
            cairo_t* cr = c_.cr();
            cairo_save(cr);
            const double x = std::max(0.0, op_.MargemEsquerda) * kMm;
            // The origin moves to the left margin at the page bottom and turns 90 degrees
            // counter-clockwise, so the receipt's x axis runs up the page along the strip kept
            // left of x0_.
            cairo_translate(cr, x, base_);
            cairo_rotate(cr, -std::numbers::pi / 2);
            DesenharCanhoto(0, 0, base_ - topo_);
            c_.Linha(0, alturaCanhoto_ + 2.5 * kMm, base_ - topo_, alturaCanhoto_ + 2.5 * kMm, 0.5, true);
            cairo_restore(cr);
        } else {
            DesenharCanhoto(x0_, y, w_);
            y += alturaCanhoto_ + 2.5 * kMm;
            c_.Linha(x0_, y, x0_ + w_, y, 0.5, true);
            y += 2.5 * kMm;
        }
    }
    // Page one always draws the item frame, even with no rows; pages with only continued text skip
    // it.
    const bool temItens = !p.fatias.empty() || primeira;
    double fimItens = base_;
    if (primeira) fimItens -= AlturaRodapePrimeira();

    // Body area first, so the blocks and rules are drawn over it.
    const double hCab = AlturaCabecalho() + 4;
    double yCorpo = y + hCab;
    // On page one the item area starts below every block, measured by AlturaBlocosPrimeira rather
    // than by drawing.
    if (primeira) yCorpo = topo_ + AlturaBlocosPrimeira();
    DesenharFundo(yCorpo, fimItens - yCorpo);

    y = DesenharCabecalho(y, numero, total) + 4;
    if (primeira) {
        y = DesenharDestinatario(y);
        if (LocalInformado(nfe_.Retirada))
            y = DesenharLocal(y, nfe_.Retirada, "INFORMAÇÕES DO LOCAL DE RETIRADA");
        if (LocalInformado(nfe_.Entrega))
            y = DesenharLocal(y, nfe_.Entrega, "INFORMAÇÕES DO LOCAL DE ENTREGA");
        y = DesenharFatura(y);
        y = DesenharPagamentos(y);
        y = DesenharImposto(y);
        y = DesenharTransporte(y);
    }
    if (temItens) {
        const bool ultimaComItens = p.contFim > p.contIni;
        // When continued text follows on this page, the frame stops at the last row, because a fim
        // of 0 is below nothing. Otherwise it runs down to the foot, or to the page bottom.
        y = DesenharItens(y, p, ultimaComItens ? 0 : fimItens, !primeira);
    }
    if (p.contFim > p.contIni) DesenharContinuacao(y + 2, p);
    if (primeira) {
        // The foot is placed from the page bottom, at the height AlturaRodapePrimeira reserved,
        // whatever the items used.
        y = base_ - AlturaRodapePrimeira();
        if (TemAvisoContingencia()) {
            c_.TextoLinha(x0_, y + 1.5, w_,
                          "Data / Hora da entrada em contingência: " + FormatarDataHora(nfe_.Ide.dhCont) +
                              " Motivo contingência: " + nfe_.Ide.xJust,
                          fDemais_);
            y += c_.AlturaLinha(fDemais_) + 3;
        }
        if (TemIssqn()) y = DesenharIssqn(y);
        DesenharAdicionais(y);
    }
    // Drawn last so the translucent status lies over everything on the page.
    DesenharSobreposicao();
}

// Cairo's write callback: appends each chunk of PDF output to the std::string passed as the
// closure, and always reports success.
cairo_status_t Acumular(void* destino, const unsigned char* dados, unsigned int tamanho) {
    static_cast<std::string*>(destino)->append(reinterpret_cast<const char*>(dados), tamanho);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Rejects a note whose key is not 44 characters once "NFe" is removed. The inner scope destroys
// the drawing context before the surface is finished; only cairo_surface_finish writes the last
// bytes into pdf, and only then is the surface status checked.
std::string TZuNFeDANFeRL::GerarPDFEmMemoria(const TNFe& nfe) {
    if (ChaveDaNota(nfe).size() != 44)
        throw EZuDFeException("Erro ao gerar PDF. Chave de acesso inválida: " + nfe.infNFe.ID);
    const bool paisagem = opcoes.TipoDANFE == TZuTipoImpressao::tiPaisagem;
    std::string pdf;
    const double largura = paisagem ? kA4Altura : kA4Largura, altura = paisagem ? kA4Largura : kA4Altura;
    CairoSurfacePtr superficie(cairo_pdf_surface_create_for_stream(Acumular, &pdf, largura, altura));
    {
        CairoPtr cr(cairo_create(superficie.get()));
        // Metadata is set before any page is drawn, and is written into the PDF's document
        // information.
        cairo_pdf_surface_set_metadata(superficie.get(), CAIRO_PDF_METADATA_TITLE, TituloPdf(nfe).c_str());
        cairo_pdf_surface_set_metadata(superficie.get(), CAIRO_PDF_METADATA_SUBJECT, AssuntoPdf(nfe).c_str());
        cairo_pdf_surface_set_metadata(superficie.get(), CAIRO_PDF_METADATA_CREATOR, "ZUNFe");
        // Protocolo and Logo are members of TZuNFeDANFeRL; they override the note's protocol and
        // the settings' logo.
        Relatorio rel(nfe, opcoes, Protocolo, Logo, cr.get(), paisagem);
        const auto paginas = rel.Planejar();
        for (size_t i = 0; i < paginas.size(); ++i) {
            // Pages are numbered from 1, and the total comes from the plan, for the "fl. n/total"
            // text. cairo_show_page ends each page.
            rel.DesenharPagina(paginas[i], i + 1, paginas.size());
            cairo_show_page(cr.get());
        }
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
            throw EZuDFeException(std::string("Erro ao gerar PDF: ") +
                                  cairo_status_to_string(cairo_status(cr.get())));
    }
    cairo_surface_finish(superficie.get());
    if (cairo_surface_status(superficie.get()) != CAIRO_STATUS_SUCCESS)
        throw EZuDFeException(std::string("Erro ao gerar PDF: ") +
                              cairo_status_to_string(cairo_surface_status(superficie.get())));
    return pdf;
}

// The PDF is rendered fully in memory before the target is touched. If rendering throws, the
// existing file is left as it was.
void TZuNFeDANFeRL::GerarPDF(const TNFe& nfe, const std::filesystem::path& arquivo) {
    if (arquivo.empty() || arquivo.filename().empty())
        throw EZuDFeException("Erro ao gerar PDF. Arquivo não informado");
    // Only into a folder that exists, and only over a regular file: the rename
    // would otherwise replace a link or a device node (as root, /dev/null).
    switch (CheckOutputTarget(arquivo)) {
        case OutputTarget::NoFolder:
            throw EZuDFeException(
                "Erro ao gerar PDF. Diretório: " +
                (arquivo.parent_path().empty() ? std::string(".") : arquivo.parent_path().string()) +
                " não existe");
        case OutputTarget::NotRegular:
            throw EZuDFeException("Erro ao gravar arquivo PDF: " + arquivo.string() +
                                  " não é um arquivo comum");
        case OutputTarget::Usable:
            break;
    }
    if (!ReplaceFileContents(arquivo, GerarPDFEmMemoria(nfe)))
        throw EZuDFeException("Erro ao gravar arquivo PDF: " + arquivo.string());
}

// An empty path or an existing folder means nothing to do. The error_code overloads keep
// is_directory from throwing; the second check decides whether creation worked.
void CriarPastaPDF(const std::filesystem::path& pasta) {
    std::error_code ec;
    if (pasta.empty() || std::filesystem::is_directory(pasta, ec)) return;
    CreateFoldersDurably(pasta);
    if (!std::filesystem::is_directory(pasta, ec))
        throw EZuDFeException("Erro ao gerar PDF. Diretório: " + pasta.string() + " não pode ser criado");
}

// The folder is PathPDF, or "pdf" under PastaPrograma, and the file is named after the key, as in
// "<key>-nfe.pdf". ArquivoPDF is set only after GerarPDF returns, so a failure leaves it
// unchanged.
void TZuNFeDANFeRL::ImprimirDANFEPDF(const TNFe& nfe) {
    std::filesystem::path pasta = opcoes.PathPDF;
    if (pasta.empty()) pasta = std::filesystem::path(opcoes.PastaPrograma) / "pdf";
    CriarPastaPDF(pasta);
    const auto arquivo = pasta / (ChaveDaNota(nfe) + "-nfe.pdf");
    GerarPDF(nfe, arquivo);
    ArquivoPDF = arquivo.string();
}

}  // namespace zunfe
