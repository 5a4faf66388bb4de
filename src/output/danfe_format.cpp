/*
 * Turns note data into the strings the DANFE prints: Brazilian money, number, date, document, CEP
 * and phone formats; the access key and the contingency key; freight and payment captions; the
 * status and protocol texts for the note's situation; the additional-information text; and each
 * item's description. Small helpers at the top (digit filtering, zero padding, thousands grouping,
 * line appending) feed the public functions, which the PDF drawing code calls and then draws as
 * they are. No function keeps state between calls. TituloPdf is the one exception to pure
 * input-to-output behaviour, because it reads the process's current C locale.
 */
#include "output/danfe_format.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <string>

#include "nfe/access_key.h"

namespace zunfe {
namespace {

// Keeps only the ASCII digits, in order, so "12.345-6" gives "123456"; text with no digits gives
// an empty string.
std::string Digitos(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// Pads the absolute value on the left to `width` digits, dropping any sign: (7, 2) gives "07", and
// (123, 2) gives "123", because a longer value is never cut.
std::string ZeroPad(long long value, size_t width) {
    std::string s = std::to_string(value < 0 ? -value : value);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

// "-1234.5600" (C form) to "-1.234,56" style.
std::string AgruparBR(const std::string& c) {
    // Splits the C-form text into sign, integer part and fraction. "-1234.56" gives sign "-",
    // integer "1234" and fraction "56". The fraction digits are copied unchanged, so the number of
    // decimals comes from the caller's formatting.
    std::string sinal, inteiro = c, fracao;
    if (!inteiro.empty() && inteiro[0] == '-') {
        sinal = "-";
        inteiro.erase(0, 1);
    }
    if (auto p = inteiro.find('.'); p != std::string::npos) {
        fracao = inteiro.substr(p + 1);
        inteiro.erase(p);
    }
    std::string agrupado;
    for (size_t i = 0; i < inteiro.size(); ++i) {
        // A dot goes before digit i when the count of digits still to come is a multiple of three.
        // For "1234567" (7 digits) that happens at i=1 (6 left) and i=4 (3 left), giving
        // "1.234.567".
        if (i > 0 && (inteiro.size() - i) % 3 == 0) agrupado += '.';
        agrupado += inteiro[i];
    }
    // "-0,00" reads as a fault on a fiscal document.
    if (sinal == "-" && Digitos(agrupado + fracao).find_first_not_of('0') == std::string::npos) sinal.clear();
    // The decimal comma is added only when there was a fraction, so an integer-only "1234" prints
    // as "1.234".
    return sinal + agrupado + (fracao.empty() ? "" : "," + fracao);
}

// Appends the part with a trailing line break only when it is non-empty, so absent optional fields
// leave no blank lines in the additional information.
void Parte(std::string& texto, const std::string& parte) {
    if (!parte.empty()) texto += parte + "\n";
}

// True for any non-zero amount; it decides whether optional lines are printed and sets the
// contingency key's tax flags.
bool Ha(Money m) {
    return !m.IsZero();
}

}  // namespace

// Money::Format gives the C-form text with the requested decimals, and AgruparBR turns it into the
// "1.234,56" form.
std::string FormatarValorBR(Money value, int decimals) {
    return AgruparBR(value.Format(decimals));
}

// Same path as FormatarValorBR, but for doubles through FormatDecimal; it is used for unit values
// and percentages.
std::string FormatarDecimalBR(double value, int decimals) {
    return AgruparBR(FormatDecimal(value, decimals));
}

// The size check requires the input to be digits only. An already punctuated "12.345.678/0001-90"
// has 14 digits but is longer, so it is returned unchanged rather than punctuated twice.
// "12345678901" becomes "123.456.789-01".
std::string FormatarCNPJCPF(std::string_view documento) {
    const std::string d = Digitos(documento);
    if (d.size() == 14 && d.size() == documento.size())
        return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" +
               d.substr(12, 2);
    if (d.size() == 11 && d.size() == documento.size())
        return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
    return std::string(documento);
}

// Zero or a negative value gives an empty string. Otherwise the value is padded to 8 digits, so
// 1310100 becomes "01310100" and then "01310-100".
std::string FormatarCEP(int cep) {
    if (cep <= 0) return {};
    const std::string d = ZeroPad(cep, 8);
    return d.substr(0, 5) + "-" + d.substr(5);
}

// Only the digits are counted, so "(11) 3333-4444" has 10 and becomes "(11)3333-4444". Any other
// count returns the input exactly as given, punctuation included.
std::string FormatarFone(std::string_view fone) {
    const std::string d = Digitos(fone);
    switch (d.size()) {
        case 8:
            return d.substr(0, 4) + "-" + d.substr(4);
        case 9:
            return d.substr(0, 5) + "-" + d.substr(5);
        case 10:
            return "(" + d.substr(0, 2) + ")" + d.substr(2, 4) + "-" + d.substr(6);
        case 11:
            return "(" + d.substr(0, 2) + ")" + d.substr(2, 5) + "-" + d.substr(7);
        default:
            return std::string(fone);
    }
}

// Groups with "." by delegating to the overload that takes a separator.
std::string FormatarNumeroNF(int nNF) {
    return FormatarNumeroNF(nNF, ".");
}

std::string FormatarNumeroNF(int nNF, std::string_view separador) {
    const std::string d = ZeroPad(nNF, 9);
    std::string out;
    for (size_t i = 0; i < d.size(); ++i) {
        if (i > 0 && (d.size() - i) % 3 == 0) out += separador;
        out += d[i];
    }
    return out;
}

// Splits from the left into blocks of four joined by one blank. A 44-character key gives 11
// blocks; a length that is not a multiple of four leaves a shorter last block.
std::string FormatarChave(std::string_view chave) {
    std::string out;
    for (size_t i = 0; i < chave.size(); i += 4) {
        if (i) out += ' ';
        out += chave.substr(i, 4);
    }
    return out;
}

// The zero date gives an empty string. The modulo keeps each field at its printed width, so day 5,
// month 3 and year 2024 print as "05/03/2024".
std::string FormatarData(const LocalDateTime& d) {
    if (d.IsZero()) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", d.day % 100, d.month % 100, d.year % 10000);
    return text;
}

namespace {
// Unlike FormatarHora, this prints midnight as "00:00:00"; it is used where the time always
// follows a date.
std::string HoraTexto(const LocalDateTime& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", d.hour % 100, d.minute % 100, d.second % 100);
    return text;
}
}  // namespace

// The ERP keeps the exit time in a date-time field: midnight means "not informed".
std::string FormatarHora(const LocalDateTime& d) {
    // A time of exactly 00:00:00 prints nothing, even when the date part is set.
    if (d.hour == 0 && d.minute == 0 && d.second == 0) return {};
    return HoraTexto(d);
}

// Only the zero date gives an empty string; any other value prints both parts, even at midnight.
std::string FormatarDataHora(const LocalDateTime& d) {
    if (d.IsZero()) return {};
    return FormatarData(d) + " " + HoraTexto(d);
}

// The search runs on a lower-cased copy so "NFe", "nfe" or "NFE" are all found, but the erase is
// done on the original so the remaining characters keep their case. Only the first match is
// removed, and an ID without one is returned whole.
std::string ChaveDaNota(const TNFe& nfe) {
    std::string id = nfe.infNFe.ID;
    std::string lower = id;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find("nfe");
    if (at != std::string::npos) id.erase(at, 3);
    return id;
}

// Builds the key in a fixed order: UF (2 digits), the emission type's code, the issuer document
// (14 digits), the total (14 digits), the ICMS flag, the ST flag, the emission day (2 digits), and
// finally the check digit computed over everything before it.
std::string ChaveContingencia(const TNFe& nfe) {
    std::string chave = ZeroPad(nfe.Ide.cUF, 2);
    chave += EnumToStr(nfe.Ide.tpEmis);
    const std::string doc = Digitos(nfe.Emit.CNPJCPF);
    // A longer document keeps only its last 14 digits; a shorter one is left-padded, so an
    // 11-digit CPF gets three leading zeros.
    chave += doc.size() >= 14 ? doc.substr(doc.size() - 14) : std::string(14 - doc.size(), '0') + doc;
    const Money total = nfe.Total.ICMSTot.vNF;
    // The total is rounded to two decimals, and the modulo keeps at most 14 digits so the field
    // never widens the key.
    chave += ZeroPad((total.Rounded(2).Raw() / 100) % 100000000000000LL, 14);
    // "1" when the note has own ICMS (or ST on the next line), "2" when that total is zero.
    chave += Ha(nfe.Total.ICMSTot.vICMS) ? "1" : "2";
    chave += Ha(nfe.Total.ICMSTot.vST) ? "1" : "2";
    chave += ZeroPad(nfe.Ide.dEmi.day, 2);
    // The check digit comes from access_key.h's CalcularDigitoChave and must be computed last,
    // over the full preceding string.
    chave += std::to_string(CalcularDigitoChave(chave));
    return chave;
}

// Each caption starts with the mode's code. An enum value outside the listed cases falls through
// to an empty caption.
std::string DescricaoModFrete(TModalidadeFrete mod) {
    switch (mod) {
        case TModalidadeFrete::mfContaEmitente:
            return "0 - Remetente (CIF)";
        case TModalidadeFrete::mfContaDestinatario:
            return "1 - Destinatário (FOB)";
        case TModalidadeFrete::mfContaTerceiros:
            return "2 - Terceiros";
        case TModalidadeFrete::mfProprioRemetente:
            return "3 - Próprio Remetente";
        case TModalidadeFrete::mfProprioDestinatario:
            return "4 - Próprio Destinatário";
        case TModalidadeFrete::mfSemFrete:
            return "9 - Sem Transporte";
    }
    return {};
}

// Looks the payment code up by linear search in a static table. Code "99" with a free-text xPag
// prints that text instead. A code missing from the table prints as the bare code.
std::string DescricaoPagamento(const TpagCollectionItem& pag) {
    const std::string_view codigo = EnumToStr(pag.tPag);
    struct Meio {
        std::string_view codigo, nome;
    };
    static constexpr Meio kMeios[] = {
        {"01", "Dinheiro"},
        {"02", "Cheque"},
        {"03", "Cartão de Crédito"},
        {"04", "Cartão de Débito"},
        {"05", "Crédito Loja"},
        {"10", "Vale Alimentação"},
        {"11", "Vale Refeição"},
        {"12", "Vale Presente"},
        {"13", "Vale Combustível"},
        {"14", "Duplicata Mercantil"},
        {"15", "Boleto Bancário"},
        {"16", "Depósito Bancário"},
        {"17", "PIX Dinâmico"},
        {"18", "Transferência Bancária"},
        {"19", "Programa de Fidelidade"},
        {"20", "PIX Estático"},
        {"21", "Crédito em Loja"},
        {"22", "Falha de Hardware"},
        {"23", "PIX Automático"},
        {"24", "Transferência TEF"},
        {"90", "Sem Pagamento"},
        {"91", "Pagamento Posterior"},
        {"98", "Regime Especial"},
        {"99", "Outros"},
    };
    if (codigo == "99" && !pag.xPag.empty()) return pag.xPag;
    for (const auto& m : kMeios)
        if (m.codigo == codigo) return std::string(m.nome);
    return std::string(codigo);
}

// Builds the address line in a fixed order. The street always comes first, even when empty; each
// other part is skipped when blank, and the number also when "0". For example, "Rua A", "10",
// "Centro", CEP 1310100, "São Paulo", "SP" gives "Rua A, 10 - Centro - CEP:01310-100 - São Paulo -
// SP".
std::string EnderecoEmitente(const TEmit& emit) {
    const auto& e = emit.EnderEmit;
    std::string s = e.xLgr;
    if (!e.nro.empty() && e.nro != "0") s += ", " + e.nro;
    if (!e.xCpl.empty()) s += " " + e.xCpl;
    if (!e.xBairro.empty()) s += " - " + e.xBairro;
    if (e.CEP > 0) s += " - CEP:" + FormatarCEP(e.CEP);
    if (!e.xMun.empty()) s += " - " + e.xMun;
    if (!e.UF.empty()) s += " - " + e.UF;
    return s;
}

// Works in two stages. First the status comes from the cancellation flag, then from cStat. Then
// the emission type decides what the protocol box shows and which banners go on the page. The flag
// is tested first, so a note the caller marks as cancelled prints as cancelled even when its cStat
// says authorised.
DanfeSituacao AvaliarSituacao(const TNFe& nfe, bool cancelada, const std::string& protocoloInformado) {
    DanfeSituacao s;
    const int cStat = nfe.procNFe.cStat;
    const auto tpEmis = nfe.Ide.tpEmis;
    // Tests whether cStat is one of the listed codes.
    const auto in = [cStat](std::initializer_list<int> codes) {
        for (int c : codes)
            if (c == cStat) return true;
        return false;
    };

    if (cancelada) {
        s.status = "NF-e CANCELADA";
        s.sobreposicao = true;
        s.legendaProtocolo = "PROTOCOLO DE HOMOLOGAÇÃO DE CANCELAMENTO";
    } else if (cStat < 1 && (tpEmis == TZuTipoEmissao::teNormal || tpEmis == TZuTipoEmissao::teSCAN)) {
        s.status = "NF-E NÃO ENVIADA PARA SEFAZ";
        s.faixas.push_back("NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL");
    } else if (in({100, 150})) {
        s.legendaProtocolo = "PROTOCOLO DE AUTORIZAÇÃO DE USO";
    } else if (in({101, 135, 151, 155})) {
        s.status = "NF-e CANCELADA";
        s.sobreposicao = true;
        s.legendaProtocolo = "PROTOCOLO DE HOMOLOGAÇÃO DE CANCELAMENTO";
    } else if (in({110, 205, 301, 302})) {
        s.status = "NF-e DENEGADA";
        s.sobreposicao = true;
        s.legendaProtocolo = "PROTOCOLO DE DENEGAÇÃO DE USO";
    } else {
        s.status = nfe.procNFe.xMotivo;
    }
    // Captured before the emission-type branch, because FS and FS-DA overwrite legendaProtocolo.
    const bool temLegenda = !s.legendaProtocolo.empty();
    // Either "number date time" from the note's return, or empty when the note has no protocol
    // number.
    const std::string protocoloNota = nfe.procNFe.nProt.empty()
                                          ? std::string()
                                          : nfe.procNFe.nProt + " " + FormatarDataHora(nfe.procNFe.dhRecbto);

    std::string faixaContingencia;
    // Every non-normal emission gets this banner; DPEC without a protocol replaces it with its own
    // wording below.
    if (tpEmis != TZuTipoEmissao::teNormal)
        faixaContingencia = "DANFE em Contingência - Impresso em decorrência de problemas técnicos";
    // For FS and FS-DA the protocol box always shows the formatted contingency key, and
    // chaveContingencia makes the header draw the second bar code.
    if (tpEmis == TZuTipoEmissao::teContingencia || tpEmis == TZuTipoEmissao::teFSDA) {
        s.protocoloVisivel = true;
        s.legendaProtocolo = "DADOS DA NF-E";
        s.chaveContingencia = ChaveContingencia(nfe);
        s.protocolo = FormatarChave(s.chaveContingencia);
    } else if (tpEmis == TZuTipoEmissao::teDPEC) {
        // A DPEC note not yet authorised shows the registration number passed in by the caller;
        // once it has nProt, it shows the note's own protocol.
        if (nfe.procNFe.nProt.empty()) {
            faixaContingencia =
                "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil";
            s.protocoloVisivel = true;
            s.legendaProtocolo = "NÚMERO DE REGISTRO DO EPEC";
            s.protocolo = protocoloInformado;
        } else {
            s.protocoloVisivel = temLegenda;
            s.protocolo = protocoloNota;
        }
    } else {
        // Visible only with a legend and a positive cStat. A protocol given by the caller takes
        // precedence over the note's own.
        s.protocoloVisivel = temLegenda && cStat > 0;
        s.protocolo = protocoloInformado.empty() ? protocoloNota : protocoloInformado;
    }
    // Clearing here means a hidden protocol never carries text that a caller could print by
    // mistake.
    if (!s.protocoloVisivel) s.protocolo.clear();
    // Banner order on the page: the "not sent" banner (if any), then contingency, then
    // homologation.
    if (!faixaContingencia.empty()) s.faixas.push_back(faixaContingencia);
    if (nfe.Ide.tpAmb == TZuTipoAmbiente::taHomologacao)
        s.faixas.push_back("AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL");
    return s;
}

namespace {

// Caption for the origin of a referenced process or act; a value outside the listed cases gives an
// empty caption.
std::string OrigemProcesso(TIndicadorProcesso ind) {
    switch (ind) {
        case TIndicadorProcesso::ipSEFAZ:
            return "SEFAZ";
        case TIndicadorProcesso::ipJusticaFederal:
            return "JUSTIÇA FEDERAL";
        case TIndicadorProcesso::ipJusticaEstadual:
            return "JUSTIÇA ESTADUAL";
        case TIndicadorProcesso::ipSecexRFB:
            return "SECEX / RFB";
        case TIndicadorProcesso::ipCONFAZ:
            return "CONFAZ";
        case TIndicadorProcesso::ipOutros:
            return "OUTROS";
    }
    return {};
}

// For each reference, only the first filled kind is used, in the order NF-e, CT-e, NF, producer
// NF, ECF; references with none are skipped. Two NF-e keys give "DOCUMENTO(S) REFERENCIADO(S):
// NF-e: K1; NF-e: K2". No references gives an empty string, which Parte then drops.
std::string DocumentosReferenciados(const TNFe& nfe) {
    std::string s;
    for (const auto& ref : nfe.Ide.NFref) {
        std::string doc;
        if (!ref.refNFe.empty())
            doc = "NF-e: " + ref.refNFe;
        else if (!ref.refCTe.empty())
            doc = "CT-e: " + ref.refCTe;
        else if (ref.RefNF.nNF > 0)
            doc = "NF: " + std::to_string(ref.RefNF.nNF) + " SÉRIE: " + std::to_string(ref.RefNF.serie);
        else if (ref.RefNFP.nNF > 0)
            doc = "NF PRODUTOR: " + std::to_string(ref.RefNFP.nNF) +
                  " SÉRIE: " + std::to_string(ref.RefNFP.serie);
        else if (!ref.RefECF.nCOO.empty())
            doc = "ECF: " + ref.RefECF.nECF + " COO: " + ref.RefECF.nCOO;
        if (doc.empty()) continue;
        s += (s.empty() ? "" : "; ") + doc;
    }
    return s.empty() ? s : "DOCUMENTO(S) REFERENCIADO(S): " + s;
}

}  // namespace

// Assembles the parts in the order they print: the FS authorisation protocol, SUFRAMA, payments,
// references, fisco text, taxpayer and fisco observations, processes, the free text, and last the
// contingency lines. Parts added through Parte vanish when empty.
std::string InformacoesComplementares(const TNFe& nfe, const TDanfeOptions& opcoes) {
    std::string texto;
    const auto tpEmis = nfe.Ide.tpEmis;
    const bool formularioSeguranca =
        tpEmis == TZuTipoEmissao::teContingencia || tpEmis == TZuTipoEmissao::teFSDA;
    // On FS and FS-DA the protocol box holds the contingency key, so an authorised note repeats
    // its authorisation protocol here.
    if (formularioSeguranca && nfe.procNFe.cStat == 100)
        Parte(texto, "PROTOCOLO DE AUTORIZAÇÃO DE USO: " + nfe.procNFe.nProt + " " +
                         FormatarDataHora(nfe.procNFe.dhRecbto));
    if (!nfe.Dest.ISUF.empty()) Parte(texto, "INSCRIÇÃO SUFRAMA: " + nfe.Dest.ISUF);
    // Payments go here only with eipAdicionais; with eipQuadro the PDF draws its own block
    // instead. Two payments give "Pagamento(s): (Dinheiro R$ 10,00 PIX Dinâmico R$ 5,00)".
    if (opcoes.ExibeCampoDePagamento == TExibeCampoDePagamento::eipAdicionais && !nfe.pag.Empty()) {
        std::string valores;
        for (const auto& p : nfe.pag)
            valores +=
                (valores.empty() ? "" : " ") + DescricaoPagamento(p) + " R$ " + FormatarValorBR(p.vPag);
        Parte(texto, "Pagamento(s): (" + valores + ")");
    }
    if (opcoes.ExibeDadosDocReferenciados) Parte(texto, DocumentosReferenciados(nfe));
    Parte(texto, nfe.InfAdic.infAdFisco);
    for (const auto& o : nfe.InfAdic.obsCont) Parte(texto, o.xCampo + ": " + o.xTexto);
    for (const auto& o : nfe.InfAdic.obsFisco) Parte(texto, o.xCampo + ": " + o.xTexto);
    for (const auto& p : nfe.InfAdic.procRef)
        Parte(texto,
              "PROCESSO OU ATO CONCESSÓRIO Nº: " + p.nProc + " - ORIGEM: " + OrigemProcesso(p.indProc));
    Parte(texto, nfe.InfAdic.infCpl);
    // The DPEC lines are appended directly rather than through Parte, so they always appear. A
    // blank " " stands in for a missing start time or reason, so the label still prints.
    if (tpEmis == TZuTipoEmissao::teDPEC) {
        const std::string inicio = nfe.Ide.dhCont.IsZero() ? " " : FormatarDataHora(nfe.Ide.dhCont);
        const std::string motivo = nfe.Ide.xJust.empty() ? " " : nfe.Ide.xJust;
        texto +=
            "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO BRASIL\n";
        texto += "DATA/HORA INÍCIO: " + inicio + "\n";
        texto += "MOTIVO CONTINGÊNCIA: " + motivo + "\n";
    } else if (tpEmis != TZuTipoEmissao::teNormal) {
        texto += "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS\n";
    }
    return texto;
}

// Appends the optional details after xProd in a fixed order (vehicle, medicines, arms, fuel,
// tracing, approximate taxes), each joined by one blank. The add helper skips empty parts.
std::string DescricaoItem(const TDetCollectionItem& det) {
    const auto& p = det.Prod;
    std::string s = p.xProd;
    const auto add = [&s](const std::string& parte) {
        if (!parte.empty()) s += " " + parte;
    };
    const auto& v = p.veicProd;
    if (!v.chassi.empty()) {
        add("CHASSI: " + v.chassi + " COR: " + v.xCor + " POTÊNCIA: " + v.pot + " CILINDRADAS: " + v.Cilin +
            " COMBUSTÍVEL: " + v.tpComb + " Nº MOTOR: " + v.nMotor +
            " ANO MOD/FAB: " + std::to_string(v.anoMod) + "/" + std::to_string(v.anoFab));
    }
    // Each medicine entry can add its registration, its batch line and its maximum price, and each
    // of these is independent of the others.
    for (const auto& m : p.med) {
        if (!m.cProdANVISA.empty()) add("Registro ANVISA " + m.cProdANVISA);
        if (!m.nLote.empty())
            add("LOTE: " + m.nLote + " QTD: " + FormatarValorBR(m.qLote, 3) +
                " FAB: " + FormatarData(m.dFab) + " VAL: " + FormatarData(m.dVal));
        if (Ha(m.vPMC)) add("PMC: R$" + FormatarValorBR(m.vPMC));
    }
    for (const auto& a : p.arma)
        add(std::string("ARMA: ") +
            (a.tpArma == TTipoArma::taUsoPermitido ? "USO PERMITIDO" : "USO RESTRITO") +
            " Nº SÉRIE: " + a.nSerie + " Nº CANO: " + a.nCano + " DESCRIÇÃO: " + a.descr);
    if (p.comb.cProdANP > 0) {
        add("CÓD. PRODUTO ANP: " + std::to_string(p.comb.cProdANP) +
            (p.comb.descANP.empty() ? "" : " " + p.comb.descANP) +
            (p.comb.UFcons.empty() ? "" : " UF CONSUMO: " + p.comb.UFcons));
    }
    for (const auto& r : p.rastro) {
        add("LOTE: " + r.nLote + " QTD: " + FormatarValorBR(r.qLote, 3) + " FAB: " + FormatarData(r.dFab) +
            " VAL: " + FormatarData(r.dVal) + (r.cAgreg.empty() ? "" : " C.AGREGAÇÃO: " + r.cAgreg));
    }
    // The percentage is vTotTrib over vProd times 100, so 12,34 of taxes on 100,00 prints
    // "(12,34%)". A zero or negative product value prints 0,00% instead of dividing.
    if (Ha(det.Imposto.vTotTrib)) {
        const double base = p.vProd.ToDouble();
        const double pct = base > 0 ? det.Imposto.vTotTrib.ToDouble() / base * 100.0 : 0.0;
        add("Val Aprox Tributos: " + FormatarValorBR(det.Imposto.vTotTrib) + " (" +
            FormatarDecimalBR(pct, 2) + "%)");
    }
    return s;
}

// One line for the receipt: emission date, recipient name and the note total.
std::string ResumoCanhoto(const TNFe& nfe) {
    return "EMISSÃO: " + FormatarData(nfe.Ide.dEmi) + "  -  " + "DEST. / REM.: " + nfe.Dest.xNome + "  -  " +
           "VALOR TOTAL: R$ " + FormatarValorBR(nfe.Total.ICMSTot.vNF);
}

// localeconv reflects the locale set for the whole process, so the title's separator can change if
// another part of the program calls setlocale.
std::string TituloPdf(const TNFe& nfe) {
    // The number is grouped with the locale's thousands separator; a locale
    // without one (the C locale) gets the Brazilian ".".
    const std::lconv* lc = std::localeconv();
    // The C locale reports an empty separator, which this test turns into ".".
    const std::string sep = lc && lc->thousands_sep && *lc->thousands_sep ? lc->thousands_sep : ".";
    return "DANFE - Nota fiscal nº " + FormatarNumeroNF(nfe.Ide.nNF, sep);
}

// The subject repeats the title and adds the date, the recipient, the recipient's formatted
// document and the total, separated by "; ".
std::string AssuntoPdf(const TNFe& nfe) {
    return TituloPdf(nfe) + "; Data de emissão: " + FormatarData(nfe.Ide.dEmi) +
           "; Destinatário: " + nfe.Dest.xNome + "; CNPJ: " + FormatarCNPJCPF(nfe.Dest.CNPJCPF) +
           "; Valor total: " + FormatarValorBR(nfe.Total.ICMSTot.vNF);
}

}  // namespace zunfe
