#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/money.h"
#include "nfe/nfe_classes.h"
#include "output/danfe_options.h"

// The texts the DANFE prints, kept apart from the drawing so each rule can be
// checked on its own.
namespace zunfe {

// "1.234,56": Brazilian grouping and decimal comma.
std::string FormatarValorBR(Money value, int decimals = 2);
std::string FormatarDecimalBR(double value, int decimals);
// 14 digits as 00.000.000/0000-00, 11 as 000.000.000-00; anything else unchanged.
std::string FormatarCNPJCPF(std::string_view documento);
// "00000-000"; empty for zero.
std::string FormatarCEP(int cep);
// "(00)0000-0000", "(00)00000-0000", "0000-0000"; other lengths as given.
std::string FormatarFone(std::string_view fone);
// "000.000.000".
std::string FormatarNumeroNF(int nNF);
// The number grouped in threes with `separador`, zero-padded to nine digits.
std::string FormatarNumeroNF(int nNF, std::string_view separador);
// Groups of four digits separated by a blank.
std::string FormatarChave(std::string_view chave);
// "DD/MM/YYYY", "DD/MM/YYYY hh:nn:ss", "hh:nn:ss"; empty for the zero date.
std::string FormatarData(const LocalDateTime& d);
std::string FormatarDataHora(const LocalDateTime& d);
std::string FormatarHora(const LocalDateTime& d);

// The access key of a note: its infNFe identifier without the first "NFe" (in
// any letter case), so the letters of an alphanumeric CNPJ stay.
std::string ChaveDaNota(const TNFe& nfe);

// The 36-digit key of the FS and FS-DA forms: UF, emission type, issuer
// document, total in cents, own-ICMS and ST flags, emission day, check digit.
std::string ChaveContingencia(const TNFe& nfe);

// "CIF"/"FOB" style caption of the freight mode.
std::string DescricaoModFrete(TModalidadeFrete mod);
// The payment means' description (xPag for "other" when the note has one).
std::string DescricaoPagamento(const TpagCollectionItem& pag);

// The issuer's address line: street, number (left out when "0"), complement,
// district, CEP, city and UF.
std::string EnderecoEmitente(const TEmit& emit);

// The texts a note's status and emission type put on the DANFE.
struct DanfeSituacao {
    std::string status;         // status text, empty when none
    bool sobreposicao = false;  // the status also goes over the page (cancelled, denied)
    bool protocoloVisivel = false;
    std::string legendaProtocolo;
    std::string protocolo;
    std::string chaveContingencia;    // FS and FS-DA: the second bar code
    std::vector<std::string> faixas;  // banners, top to bottom
};
DanfeSituacao AvaliarSituacao(const TNFe& nfe, bool cancelada, const std::string& protocoloInformado);

// The text of "INFORMAÇÕES COMPLEMENTARES", every part ending with a line break.
std::string InformacoesComplementares(const TNFe& nfe, const TDanfeOptions& opcoes);

// The description column of an item: xProd with its details appended
// (vehicle, medicines, arms, fuel, tracing, approximate taxes).
std::string DescricaoItem(const TDetCollectionItem& det);

// "EMISSÃO: ... - DEST. / REM.: ... - VALOR TOTAL: R$ ...".
std::string ResumoCanhoto(const TNFe& nfe);

// Document title and subject of the PDF.
std::string TituloPdf(const TNFe& nfe);
std::string AssuntoPdf(const TNFe& nfe);

}  // namespace zunfe
