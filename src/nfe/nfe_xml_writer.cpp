/*
 * Builds the XML of one NF-e or NFC-e from the TNFe model by adding libxml2 nodes through the
 * writer's AddNode, AddGroup and SetAttr helpers, recording an alert for each field that is out of
 * range or invalid. GerarXml is the entry point: it resets the alerts, copies version, environment
 * and model settings from NFe.Ide into writer fields, builds the access key and writes the code
 * and check digit back into NFe. It then calls one Gerar_ method per group, in the order the
 * elements appear in the output. The settings it copies (tpAmb, VersaoDF, ModeloDF and the value
 * formats) are read by those methods, so they are valid only after GerarXml has set them.
 * GerarXmlNFe wraps a single run and returns the text, the key and the alerts.
 */
#include "nfe/nfe_xml_writer.h"

#include <openssl/evp.h>

#include <cstdio>

#include "common/base64.h"
#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "nfe/access_key.h"
#include "nfe/document_checks.h"
#include "nfe/nfe_xml_writer_util.h"

namespace zunfe {
namespace {

using namespace writer_detail;
// Default namespace of the NFe or nfeProc root element created in GerarXml.
constexpr const char* kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";
// Namespace declared, with no prefix, on the Signature element built in Gerar_Signature, so all
// its children are in it.
constexpr const char* kNamespaceDSig = "http://www.w3.org/2000/09/xmldsig#";
// Written as the recipient's xNome for model 55 in the homologation environment, in place of the
// name from the model.
constexpr const char* kXNomeHomologacao = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

// Hashes the whole string with SHA-1 in one EVP_Digest call and returns the Base64 of the digest.
// A 20-byte SHA-1 digest gives 28 Base64 characters, the length the hashCSRT field expects.
std::string Sha1Base64(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // EVP_Digest returns 1 on success; any other result throws rather than writing a partial hash.
    if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr) != 1)
        throw EZuDFeException("Erro ao calcular o hashCSRT");
    return Base64Encode(std::string_view(reinterpret_cast<const char*>(md), len));
}

}  // namespace

// Tells whether a "force tag" setting applies in the current environment; it reads tpAmb, which
// GerarXml sets, so it is only meaningful after generation has begun. fgtNunca and any value not
// handled by the switch give false.
bool TNFeXmlWriter::ForcarAplica(TForcarGeracaoTag f) const {
    switch (f) {
        case TForcarGeracaoTag::fgtSempre:
            return true;
        case TForcarGeracaoTag::fgtSomenteProducao:
            return tpAmb == TZuTipoAmbiente::taProducao;
        case TForcarGeracaoTag::fgtSomenteHomologacao:
            return tpAmb == TZuTipoAmbiente::taHomologacao;
        case TForcarGeracaoTag::fgtNunca:
            break;
    }
    return false;
}

// The UTC offset written after a date-time. An offset already read with the document is returned
// unchanged, so a reloaded note keeps its original zone. Otherwise the offset comes from the
// issuer's UF code and the configured time-zone mode.
std::string TNFeXmlWriter::Offset(const LocalDateTime& d, const std::string& lido) const {
    if (!lido.empty()) return lido;
    // UF codes 90 and 91 are looked up as code 53; every other code is looked up as it stands.
    int cUF = NFe.Ide.cUF == 90 || NFe.Ide.cUF == 91 ? 53 : NFe.Ide.cUF;
    std::string_view uf = UFDoCodigo(cUF);
    // When the UF code maps to no acronym and the old-table mode is selected, the fixed offset
    // "-03:00" is used without consulting the table.
    if (uf.empty() && opcoes_.TimeZone.modo == TZuModoTimeZone::tzTabelaAntiga) return "-03:00";
    return OffsetFusoHorario(opcoes_.TimeZone, uf, d);
}

// Only adds an alert; the caller still writes every item. For example, 991 det items against the
// maximum of 990 give one alert, and all 991 are written.
void TNFeXmlWriter::AlertaOcorrencias(size_t count, size_t max, const char* id, const char* tag) {
    if (count > max)
        AdicionarAlerta(id, tag, "",
                        "Número de ocorrências maior que o máximo permitido - Máximo " + std::to_string(max));
}

// Writes the IE field and, if enabled, checks it against the UF. A trimmed value equal to "ISENTO"
// is kept; anything else is reduced to digits, so "123.456.789" becomes "123456789" and a
// lowercase "isento" becomes an empty string.
void TNFeXmlWriter::Gerar_IE(xmlNodePtr parent, const char* id, const std::string& ie, int ocorrencias,
                             std::string_view uf) {
    std::string valor = Trim(ie) == "ISENTO" ? std::string("ISENTO") : OnlyDigits(ie);
    AddNode(parent, T::tcStr, id, "IE", 0, 14, ocorrencias, valor, "Inscrição Estadual");
    // Validation is skipped for an empty value, and the validator's result is passed to
    // AdicionarAlerta as the alert text.
    if (opcoes_.ValidarInscricoes && !valor.empty())
        AdicionarAlerta(id, "IE", "Inscrição Estadual", ValidarIE(valor, uf));
}

// ---- generation -----------------------------------------------------------

void TNFeXmlWriter::GerarXml() {
    // Alerts from any earlier run on this writer are cleared, so ListaDeAlertas reflects only this
    // document.
    LimparAlertas();
    // Reset for each document; Gerar_Total, which runs after every det has been generated, reads
    // it to decide whether to write the IBSCBSTot group.
    GerarGrupoIBSCBSTot = false;
    ModeloDF = NFe.Ide.modelo;
    // Model 65 selects NFC-e; every other model number is treated as NF-e.
    ModelosDFe = ModeloDF == 65 ? TModeloDFe::moNFCe : TModeloDFe::moNFe;
    VersaoDF = NFe.infNFe.Versao;
    tpAmb = NFe.Ide.tpAmb;
    tpEmis = NFe.Ide.tpEmis;
    pRedutor = NFe.Ide.gCompraGov.pRedutor;
    tpEnteGov = NFe.Ide.gCompraGov.tpEnteGov;
    tpNFDebito = NFe.Ide.tpNFDebito;
    // Layout version 3.10 or later selects four-decimal values where older layouts used two. For
    // example, version 4.00 gives tcDe4 here and tcDe10 on the next line but one.
    pUsar_tcDe4 = VersaoDF >= 3.10;
    FormatoValor4ou2 = pUsar_tcDe4 ? T::tcDe4 : T::tcDe2;
    FormatoValor10ou4 = VersaoDF >= 2.00 ? T::tcDe10 : T::tcDe4;

    // The key, and with it the code and check digit written back.
    if (NFe.Ide.cNF == 0) NFe.Ide.cNF = SortearCodigoNumerico(NFe.Ide.nNF);
    DadosChaveAcesso dados;
    dados.cUF = NFe.Ide.cUF;
    dados.dEmi = NFe.Ide.dEmi;
    // The key carries the CNPJ of the avulsa group when that group has one, and the issuer's CNPJ
    // or CPF otherwise.
    dados.documento = Trim(NFe.Avulsa.CNPJ).empty() ? NFe.Emit.CNPJCPF : NFe.Avulsa.CNPJ;
    dados.modelo = NFe.Ide.modelo;
    dados.serie = NFe.Ide.serie;
    dados.nNF = NFe.Ide.nNF;
    dados.tpEmis = NFe.Ide.tpEmis;
    dados.cNF = NFe.Ide.cNF;
    pChaveNFe = MontarChaveAcesso(dados);
    NFe.infNFe.ID = "NFe" + pChaveNFe;
    // The key's last character is its check digit; subtracting '0' turns that character into its
    // numeric value.
    NFe.Ide.cDV = pChaveNFe.back() - '0';
    // The numeric code is read back from the key's eight digits starting at offset 35, so NFe
    // holds exactly the code that the key carries.
    NFe.Ide.cNF = std::stoi(pChaveNFe.substr(35, 8));

    NovoDocumento();
    // The version is written with two decimals, so 4 becomes "4.00" in both the root and the
    // infNFe attributes.
    const std::string versao = FormatDecimal(VersaoDF, 2);
    xmlNodePtr root;
    // A note with a protocol number is wrapped in nfeProc, with NFe as its child; the protocol is
    // then appended to nfeProc at the end.
    if (!Trim(NFe.procNFe.nProt).empty()) {
        xmlNodePtr proc = CriarRaiz("nfeProc", kNamespaceNFe);
        SetAttr(proc, "versao", versao);
        root = AddGroup(proc, "NFe");
    } else {
        root = CriarRaiz("NFe", kNamespaceNFe);
    }

    xmlNodePtr inf = AddGroup(root, "infNFe");
    SetAttr(inf, "Id", NFe.infNFe.ID);
    SetAttr(inf, "versao", versao);
    Gerar_Ide(inf);
    Gerar_Emit(inf);
    Gerar_Avulsa(inf);
    Gerar_Dest(inf);
    Gerar_Local(inf, "retirada", NFe.Retirada, "F");
    Gerar_Local(inf, "entrega", NFe.Entrega, "G");
    Gerar_AutXML(inf);
    // The alert comes before the loop because AlertaOcorrencias only reports; every det in the
    // list is generated either way.
    AlertaOcorrencias(NFe.Det.Count(), 990, "H02", "det");
    for (auto& det : NFe.Det) Gerar_Det(inf, det);
    Gerar_Total(inf);
    Gerar_Transp(inf);
    Gerar_Cobr(inf);
    Gerar_Pag(inf);
    Gerar_InfIntermed(inf);
    Gerar_InfAdic(inf);
    Gerar_Exporta(inf);
    Gerar_Compra(inf);
    Gerar_Cana(inf);
    Gerar_InfRespTec(inf);
    Gerar_Agropecuario(inf);

    // infNFeSupl and Signature are siblings of infNFe under NFe, which is why they take root
    // rather than inf.
    Gerar_InfNFeSupl(root);
    Gerar_Signature(root);
    // The document's root element is nfeProc here, so protNFe is added after the whole NFe
    // element.
    if (!Trim(NFe.procNFe.nProt).empty()) Gerar_ProtNFe(xmlDocGetRootElement(doc_.get()));
}

// Writes the ide group. Invalid UF and municipality codes raise alerts, but the values are still
// written. Optional fields appear only when their condition holds: a version, a purpose or model,
// or a set value.
void TNFeXmlWriter::Gerar_Ide(xmlNodePtr inf) {
    auto& ide = NFe.Ide;
    xmlNodePtr g = AddGroup(inf, "ide");
    AddNode(g, T::tcInt, "B02", "cUF", 2, 2, 1, I(ide.cUF), "Código IBGE da UF");
    if (!CodigoUFValido(ide.cUF)) AdicionarAlerta("B02", "cUF", "Código IBGE da UF", "Conteúdo inválido");
    AddNode(g, T::tcInt, "B03", "cNF", 8, 8, 1, I(ide.cNF), "Código numérico que compõe a chave de acesso");
    AddNode(g, T::tcStr, "B04", "natOp", 1, 60, 1, ide.natOp, "Descrição da natureza da operação");
    // indPag belongs to ide only in layouts older than 4.0; from 4.0 on it is written per payment
    // in Gerar_Pag.
    if (VersaoDF < 4.0 && ide.indPag != TIndicadorPagamento::ipNenhum)
        AddNode(g, T::tcStr, "B05", "indPag", 1, 1, 1, Code(ide.indPag), "Indicador da forma de pagamento");
    AddNode(g, T::tcInt, "B06", "mod", 2, 2, 1, I(ide.modelo), "Código do modelo do documento fiscal");
    AddNode(g, T::tcInt, "B07", "serie", 1, 3, 1, I(ide.serie), "Série do documento fiscal");
    AddNode(g, T::tcInt, "B08", "nNF", 1, 9, 1, I(ide.nNF), "Número do documento fiscal");
    // Each date-time is formatted with Offset, so the document's own zone for this field is used
    // when one was read in.
    AddNode(g, T::tcStr, "B09", "dhEmi", 25, 25, 1,
            FormatarDataHoraTZ(ide.dEmi, Offset(ide.dEmi, ide.fusoEmi)),
            "Data e hora de emissão do documento fiscal");
    // From dSaiEnt alone, as the ERP dated it; the separate hSaiEnt is not merged in.
    if (ModeloDF == 55 && !ide.dSaiEnt.IsZero())
        AddNode(g, T::tcStr, "B10", "dhSaiEnt", 25, 25, 0,
                FormatarDataHoraTZ(ide.dSaiEnt, Offset(ide.dSaiEnt, ide.fusoSaiEnt)),
                "Data e hora de saída ou entrada da mercadoria");
    AddNode(g, T::tcDat, "B10a", "dPrevEntrega", 10, 10, 0, ide.dPrevEntrega, "Data da previsão de entrega");
    AddNode(g, T::tcStr, "B11", "tpNF", 1, 1, 1, Code(ide.tpNF), "Tipo do documento fiscal");
    AddNode(g, T::tcStr, "B11a", "idDest", 1, 1, 1, Code(ide.idDest), "Identificador de local de destino");
    AddNode(g, T::tcInt, "B12", "cMunFG", 7, 7, 1, I(ide.cMunFG), "Código do município do fato gerador");
    if (!CodigoMunicipioValido(ide.cMunFG))
        AdicionarAlerta("B12", "cMunFG", "Código do município do fato gerador", "Conteúdo inválido");
    if (ide.cMunFGIBS > 0) {
        AddNode(g, T::tcInt, "B12b", "cMunFGIBS", 7, 7, 1, I(ide.cMunFGIBS),
                "Município do fato gerador do IBS");
        if (!CodigoMunicipioValido(ide.cMunFGIBS))
            AdicionarAlerta("B12b", "cMunFGIBS", "Município do fato gerador do IBS", "Conteúdo inválido");
    }
    AddNode(g, T::tcStr, "B21", "tpImp", 1, 1, 1, Code(ide.tpImp), "Formato de impressão do DANFE");
    AddNode(g, T::tcStr, "B22", "tpEmis", 1, 1, 1, Code(ide.tpEmis), "Forma de emissão da NF-e");
    AddNode(g, T::tcInt, "B23", "cDV", 1, 1, 1, I(ide.cDV), "Dígito verificador da chave de acesso");
    AddNode(g, T::tcStr, "B24", "tpAmb", 1, 1, 1, Code(ide.tpAmb), "Identificação do ambiente");
    AddNode(g, T::tcStr, "B25", "finNFe", 1, 1, 1, Code(ide.finNFe), "Finalidade de emissão da NF-e");
    // The debit and credit subtypes are written only for the matching purpose.
    if (ide.finNFe == TFinalidadeNFe::fnDebito)
        AddNode(g, T::tcStr, "B25d", "tpNFDebito", 2, 2, 1, Code(ide.tpNFDebito), "Tipo de nota de débito");
    if (ide.finNFe == TFinalidadeNFe::fnCredito)
        AddNode(g, T::tcStr, "B25e", "tpNFCredito", 2, 2, 1, Code(ide.tpNFCredito),
                "Tipo de nota de crédito");
    AddNode(g, T::tcStr, "B25a", "indFinal", 1, 1, 1, Code(ide.indFinal), "Operação com consumidor final");
    AddNode(g, T::tcStr, "B25b", "indPres", 1, 1, 1, Code(ide.indPres), "Indicador de presença do comprador");
    if (ide.indIntermed != TindIntermed::iiSemOperacao)
        AddNode(g, T::tcStr, "B25c", "indIntermed", 1, 1, 0, Code(ide.indIntermed),
                "Indicador de intermediador/marketplace");
    AddNode(g, T::tcStr, "B26", "procEmi", 1, 1, 1, Code(ide.procEmi), "Processo de emissão da NF-e");
    AddNode(g, T::tcStr, "B27", "verProc", 1, 20, 1, ide.verProc, "Versão do processo de emissão");
    // Contingency time and reason are written together, both as required, once either of them is
    // set.
    if (!ide.dhCont.IsZero() || !Trim(ide.xJust).empty()) {
        AddNode(g, T::tcStr, "B28", "dhCont", 25, 25, 1,
                FormatarDataHoraTZ(ide.dhCont, Offset(ide.dhCont, ide.fusoCont)),
                "Data e hora da entrada em contingência");
        AddNode(g, T::tcStr, "B29", "xJust", 15, 256, 1, ide.xJust,
                "Justificativa da entrada em contingência");
    }
    Gerar_NFref(g);
    // The government-purchase group is written only when its reduction percentage is above zero.
    if (ide.gCompraGov.pRedutor > 0) Gerar_gCompraGov(g, ide.gCompraGov);
    if (!ide.gPagAntecipado.refNFe.Empty()) {
        xmlNodePtr pa = AddGroup(g, "gPagAntecipado");
        for (const auto& r : ide.gPagAntecipado.refNFe)
            AddNode(pa, T::tcStr, "B31a", "refNFe", 44, 44, 1, OnlyDigits(r.refDFEChave),
                    "Chave de acesso da NF-e de pagamento antecipado");
    }
}

// Writes one NFref group per referenced document. Within a group, refNFe takes precedence over
// refNFeSig, and the refNF, refNFP, refCTe and refECF parts are each added when their own key
// field is filled.
void TNFeXmlWriter::Gerar_NFref(xmlNodePtr ide) {
    AlertaOcorrencias(NFe.Ide.NFref.Count(), 999, "B12a", "NFref");
    for (const auto& r : NFe.Ide.NFref) {
        xmlNodePtr g = AddGroup(ide, "NFref");
        if (!Trim(r.refNFe).empty())
            AddNode(g, T::tcEsp, "B13", "refNFe", 44, 44, 1, OnlyDigits(r.refNFe),
                    "Chave de acesso da NF-e referenciada");
        else if (!Trim(r.refNFeSig).empty())
            AddNode(g, T::tcEsp, "B13a", "refNFeSig", 44, 44, 1, OnlyDigits(r.refNFeSig),
                    "Chave de acesso da NF-e referenciada com assinatura");
        // A note number above zero is what marks the paper-note reference as present; the other
        // fields are written as they stand.
        if (r.RefNF.nNF > 0) {
            xmlNodePtr n = AddGroup(g, "refNF");
            AddNode(n, T::tcInt, "B15", "cUF", 2, 2, 1, I(r.RefNF.cUF), "Código da UF do emitente");
            AddNode(n, T::tcEsp, "B16", "AAMM", 4, 4, 1, r.RefNF.AAMM, "Ano e mês de emissão");
            AddNode(n, T::tcEsp, "B17", "CNPJ", 14, 14, 1, OnlyDigits(r.RefNF.CNPJ), "CNPJ do emitente");
            AddNode(n, T::tcInt, "B18", "mod", 2, 2, 1, I(r.RefNF.modelo), "Modelo do documento fiscal");
            AddNode(n, T::tcInt, "B19", "serie", 1, 3, 1, I(r.RefNF.serie), "Série do documento fiscal");
            AddNode(n, T::tcInt, "B20", "nNF", 1, 9, 1, I(r.RefNF.nNF), "Número do documento fiscal");
        }
        if (r.RefNFP.nNF > 0) {
            xmlNodePtr n = AddGroup(g, "refNFP");
            AddNode(n, T::tcInt, "B20b", "cUF", 2, 2, 1, I(r.RefNFP.cUF), "Código da UF do emitente");
            AddNode(n, T::tcEsp, "B20c", "AAMM", 4, 4, 1, r.RefNFP.AAMM, "Ano e mês de emissão");
            AddNodeCNPJCPF(n, "B20d", "B20e", r.RefNFP.CNPJCPF);
            Gerar_IE(n, "B20f", r.RefNFP.IE, 1, UFDoCodigo(r.RefNFP.cUF));
            AddNode(n, T::tcStr, "B20f", "mod", 2, 2, 1, r.RefNFP.modelo, "Modelo do documento fiscal");
            AddNode(n, T::tcInt, "B20g", "serie", 1, 3, 1, I(r.RefNFP.serie), "Série do documento fiscal");
            AddNode(n, T::tcInt, "B20h", "nNF", 1, 9, 1, I(r.RefNFP.nNF), "Número do documento fiscal");
        }
        if (!Trim(r.refCTe).empty())
            AddNode(g, T::tcEsp, "B20i", "refCTe", 44, 44, 1, OnlyDigits(r.refCTe),
                    "Chave de acesso do CT-e referenciado");
        if (!Trim(r.RefECF.nCOO).empty()) {
            xmlNodePtr n = AddGroup(g, "refECF");
            AddNode(n, T::tcStr, "B20k", "mod", 2, 2, 1, Code(r.RefECF.modelo), "Modelo do documento fiscal");
            // atoll returns 0 when no digits lead the text, and "007" is read as 7, so these
            // fields are written as plain numbers.
            AddNode(n, T::tcInt, "B20l", "nECF", 3, 3, 1,
                    static_cast<int64_t>(std::atoll(r.RefECF.nECF.c_str())),
                    "Número de ordem sequencial do ECF");
            AddNode(n, T::tcInt, "B20m", "nCOO", 6, 6, 1,
                    static_cast<int64_t>(std::atoll(r.RefECF.nCOO.c_str())),
                    "Número do contador de ordem de operação");
        }
    }
}

// Writes an address group with element ids built from idBase plus a fixed suffix, so "C" gives
// "C06" for xLgr. Addresses that are not marked Brazilian and have a country other than 0 and 1058
// are written as abroad.
void TNFeXmlWriter::Gerar_Endereco(xmlNodePtr parent, const char* tag, const TEndereco& e, bool brasileiro,
                                   const char* idBase) {
    const std::string id = idBase;
    const bool exterior = !brasileiro && e.cPais != 0 && e.cPais != 1058;
    xmlNodePtr g = AddGroup(parent, tag);
    AddNode(g, T::tcStr, id + "06", "xLgr", 2, 60, 1, e.xLgr, "Logradouro");
    AddNode(g, T::tcStr, id + "07", "nro", 1, 60, 1, e.nro, "Número");
    AddNode(g, T::tcStr, id + "08", "xCpl", 1, 60, 0, e.xCpl, "Complemento");
    AddNode(g, T::tcStr, id + "09", "xBairro", 2, 60, 1, e.xBairro, "Bairro");
    // An address abroad gets municipality code 9999999, name "EXTERIOR" and UF "EX" instead of its
    // own values, and its code and UF are not validated.
    AddNode(g, T::tcInt, id + "10", "cMun", 7, 7, 1, I(exterior ? 9999999 : e.cMun), "Código do município");
    if (!exterior && !CodigoMunicipioValido(e.cMun))
        AdicionarAlerta(id + "10", "cMun", "Código do município", "Conteúdo inválido");
    AddNode(g, T::tcStr, id + "11", "xMun", 2, 60, 1, exterior ? std::string("EXTERIOR") : e.xMun,
            "Nome do município");
    AddNode(g, T::tcStr, id + "12", "UF", 2, 2, 1, exterior ? std::string("EX") : e.UF, "Sigla da UF");
    if (!exterior && !SiglaUFValida(Trim(e.UF)))
        AdicionarAlerta(id + "12", "UF", "Sigla da UF", "Conteúdo inválido");
    // The postal code is required only in Brazilian addresses.
    AddNode(g, T::tcInt, id + "13", "CEP", 8, 8, brasileiro ? 1 : 0, I(e.CEP), "Código do CEP");
    AddNode(g, T::tcInt, id + "14", "cPais", 1, 4, 0, I(e.cPais), "Código do país");
    AddNode(g, T::tcStr, id + "15", "xPais", 2, 60, 0, e.xPais, "Nome do país");
    AddNode(g, T::tcStr, id + "16", "fone", 6, 14, 0, OnlyDigits(e.fone), "Telefone");
}

// Writes the emit group; its address is always treated as Brazilian, and the IE is validated
// against the address's UF.
void TNFeXmlWriter::Gerar_Emit(xmlNodePtr inf) {
    auto& e = NFe.Emit;
    xmlNodePtr g = AddGroup(inf, "emit");
    AddNodeCNPJCPF(g, "C02", "C02a", e.CNPJCPF, true, true);
    AddNode(g, T::tcStr, "C03", "xNome", 2, 60, 1, e.xNome, "Razão social ou nome do emitente");
    AddNode(g, T::tcStr, "C04", "xFant", 1, 60, 0, e.xFant, "Nome fantasia");
    Gerar_Endereco(g, "enderEmit", e.EnderEmit, true, "C");
    Gerar_IE(g, "C17", e.IE, 1, Trim(e.EnderEmit.UF));
    AddNode(g, T::tcStr, "C18", "IEST", 2, 14, 0, OnlyDigits(e.IEST), "IE do substituto tributário");
    // The CNAE is written only together with a municipal registration.
    if (!Trim(e.IM).empty()) {
        AddNode(g, T::tcStr, "C19", "IM", 1, 15, 1, e.IM, "Inscrição municipal");
        AddNode(g, T::tcStr, "C20", "CNAE", 7, 7, 0, OnlyDigits(e.CNAE), "CNAE fiscal");
    }
    AddNode(g, T::tcStr, "C21", "CRT", 1, 1, 1, Code(e.CRT), "Código de regime tributário");
}

// The avulsa group is written only when its CNPJ is filled; this is the same condition under which
// GerarXml puts that CNPJ in the key.
void TNFeXmlWriter::Gerar_Avulsa(xmlNodePtr inf) {
    auto& a = NFe.Avulsa;
    if (Trim(a.CNPJ).empty()) return;
    xmlNodePtr g = AddGroup(inf, "avulsa");
    AddNode(g, T::tcStr, "D02", "CNPJ", 14, 14, 1, OnlyDigits(a.CNPJ), "CNPJ do órgão emitente");
    AddNode(g, T::tcStr, "D03", "xOrgao", 1, 60, 1, a.xOrgao, "Órgão emitente");
    AddNode(g, T::tcStr, "D04", "matr", 1, 60, 1, a.matr, "Matrícula do agente");
    AddNode(g, T::tcStr, "D05", "xAgente", 1, 60, 1, a.xAgente, "Nome do agente");
    AddNode(g, T::tcStr, "D06", "fone", 6, 14, 0, OnlyDigits(a.fone), "Telefone");
    AddNode(g, T::tcStr, "D07", "UF", 2, 2, 1, a.UF, "Sigla da UF");
    AddNode(g, T::tcStr, "D08", "nDAR", 1, 60, 0, a.nDAR, "Número do DAR");
    AddNode(g, T::tcDat, "D09", "dEmi", 10, 10, 0, a.dEmi, "Data de emissão do DAR");
    AddNode(g, T::tcDe2, "D10", "vDAR", 1, 15, 0, a.vDAR, "Valor total do DAR");
    AddNode(g, T::tcStr, "D11", "repEmi", 1, 60, 1, a.repEmi, "Repartição fiscal emitente");
    AddNode(g, T::tcDat, "D12", "dPag", 10, 10, 0, a.dPag, "Data de pagamento do DAR");
}

// Writes the recipient. An NFC-e with no CNPJ or CPF digits, no foreign id and UF other than "EX"
// gets no dest group at all. For NF-e the name and address are required; for NFC-e they are
// optional.
void TNFeXmlWriter::Gerar_Dest(xmlNodePtr inf) {
    auto& d = NFe.Dest;
    const bool nfe = ModeloDF == 55;
    // A foreign id, or a country other than 0 and 1058, marks the recipient as foreign, and then
    // idEstrangeiro is written instead of CNPJ or CPF.
    const bool estrangeiro =
        !Trim(d.idEstrangeiro).empty() || (d.EnderDest.cPais != 0 && d.EnderDest.cPais != 1058);
    if (!nfe && OnlyDigits(d.CNPJCPF).empty() && Trim(d.idEstrangeiro).empty() &&
        Trim(d.EnderDest.UF) != "EX")
        return;
    // This assignment changes the writer's NFe model itself, not a copy, so the replaced name
    // remains there after generation.
    if (nfe && tpAmb == TZuTipoAmbiente::taHomologacao) d.xNome = kXNomeHomologacao;

    xmlNodePtr g = AddGroup(inf, "dest");
    if (estrangeiro)
        AddNode(g, T::tcStr, "E03a", "idEstrangeiro", 0, 20, 1, d.idEstrangeiro,
                "Identificação do destinatário estrangeiro");
    else
        AddNodeCNPJCPF(g, "E02", "E03", d.CNPJCPF, true, nfe);
    AddNode(g, T::tcStr, "E04", "xNome", 2, 60, nfe ? 1 : 0, d.xNome, "Razão social ou nome do destinatário");
    if (nfe || !Trim(d.EnderDest.xLgr).empty()) Gerar_Endereco(g, "enderDest", d.EnderDest, false, "E");
    AddNode(g, T::tcStr, "E16a", "indIEDest", 1, 1, 1, Code(d.indIEDest), "Indicador da IE do destinatário");
    // An exempt recipient, or one without IE text, gets no IE element.
    if (d.indIEDest != TindIEDest::inIsento && !Trim(d.IE).empty())
        Gerar_IE(g, "E17", d.IE, 1, Trim(d.EnderDest.UF));
    AddNode(g, T::tcStr, "E18", "ISUF", 8, 9, 0, d.ISUF, "Inscrição na SUFRAMA");
    AddNode(g, T::tcStr, "E18a", "IM", 1, 15, 0, d.IM, "Inscrição municipal do tomador do serviço");
    AddNode(g, T::tcStr, "E19", "email", 1, 60, 0, d.Email, "E-mail");
}

// Writes the pickup or delivery place; it is skipped when the street is blank. The idBase "F" or
// "G" prefixes every element id, so "F" gives "F02" and "F02a".
void TNFeXmlWriter::Gerar_Local(xmlNodePtr inf, const char* tag, const TLocal& l, const char* idBase) {
    if (Trim(l.xLgr).empty()) return;
    const std::string id = idBase;
    xmlNodePtr g = AddGroup(inf, tag);
    AddNodeCNPJCPF(g, id + "02", id + "02a", l.CNPJCPF, false, true);
    AddNode(g, T::tcStr, id + "02b", "xNome", 2, 60, 0, l.xNome, "Razão social ou nome");
    AddNode(g, T::tcStr, id + "03", "xLgr", 2, 60, 1, l.xLgr, "Logradouro");
    AddNode(g, T::tcStr, id + "04", "nro", 1, 60, 1, l.nro, "Número");
    AddNode(g, T::tcStr, id + "05", "xCpl", 1, 60, 0, l.xCpl, "Complemento");
    AddNode(g, T::tcStr, id + "06", "xBairro", 2, 60, 1, l.xBairro, "Bairro");
    AddNode(g, T::tcInt, id + "07", "cMun", 7, 7, 1, I(l.cMun), "Código do município");
    AddNode(g, T::tcStr, id + "08", "xMun", 2, 60, 1, l.xMun, "Nome do município");
    AddNode(g, T::tcStr, id + "09", "UF", 2, 2, 1, l.UF, "Sigla da UF");
    AddNode(g, T::tcInt, id + "10", "CEP", 8, 8, 0, I(l.CEP), "Código do CEP");
    AddNode(g, T::tcInt, id + "11", "cPais", 1, 4, 0, I(l.cPais), "Código do país");
    AddNode(g, T::tcStr, id + "12", "xPais", 2, 60, 0, l.xPais, "Nome do país");
    AddNode(g, T::tcStr, id + "13", "fone", 6, 14, 0, OnlyDigits(l.fone), "Telefone");
    AddNode(g, T::tcStr, id + "14", "email", 1, 60, 0, l.Email, "E-mail");
    AddNode(g, T::tcStr, id + "15", "IE", 2, 14, 0, OnlyDigits(l.IE), "Inscrição Estadual");
}

// Writes one autXML group per authorized CNPJ or CPF; more than 10 only raises an alert.
void TNFeXmlWriter::Gerar_AutXML(xmlNodePtr inf) {
    AlertaOcorrencias(NFe.autXML.Count(), 10, "G50", "autXML");
    for (const auto& a : NFe.autXML) {
        xmlNodePtr g = AddGroup(inf, "autXML");
        AddNodeCNPJCPF(g, "GA02", "GA03", a.CNPJCPF, true, true);
    }
}

// ---- totals, transport, billing, payment ------------------------------------------

void TNFeXmlWriter::Gerar_Total(xmlNodePtr inf) {
    const auto& t = NFe.Total;
    const auto& c = t.ICMSTot;
    xmlNodePtr total = AddGroup(inf, "total");
    xmlNodePtr g = AddGroup(total, "ICMSTot");
    // Every ICMSTot field shares the two-decimal format and the 1 to 15 size, so the lambda fixes
    // those and takes only id, tag, value and occurrence.
    auto v = [&](const char* id, const char* tag, Money val, int occ, const char* desc) {
        AddNode(g, T::tcDe2, id, tag, 1, 15, occ, val, desc);
    };
    v("W03", "vBC", c.vBC, 1, "Base de cálculo do ICMS");
    v("W04", "vICMS", c.vICMS, 1, "Valor total do ICMS");
    v("W04a", "vICMSDeson", c.vICMSDeson, 1, "Valor total do ICMS desonerado");
    v("W04c", "vFCPUFDest", c.vFCPUFDest, 1, "Valor total do FCP da UF de destino");
    v("W04e", "vICMSUFDest", c.vICMSUFDest, 1, "Valor total do ICMS da UF de destino");
    v("W04g", "vICMSUFRemet", c.vICMSUFRemet, 1, "Valor total do ICMS da UF do remetente");
    v("W04h", "vFCP", c.vFCP, 1, "Valor total do FCP");
    v("W05", "vBCST", c.vBCST, 1, "Base de cálculo do ICMS ST");
    v("W06", "vST", c.vST, 1, "Valor total do ICMS ST");
    v("W06a", "vFCPST", c.vFCPST, 1, "Valor total do FCP retido por ST");
    v("W06b", "vFCPSTRet", c.vFCPSTRet, 1, "Valor total do FCP retido anteriormente por ST");
    v("W06c", "qBCMono", c.qBCMono, 0, "Quantidade tributada do ICMS monofásico próprio");
    v("W06d", "vICMSMono", c.vICMSMono, 0, "Valor total do ICMS monofásico próprio");
    v("W06e", "qBCMonoReten", c.qBCMonoReten, 0,
      "Quantidade tributada do ICMS monofásico sujeito a retenção");
    v("W06f", "vICMSMonoReten", c.vICMSMonoReten, 0, "Valor total do ICMS monofásico sujeito a retenção");
    v("W06g", "qBCMonoRet", c.qBCMonoRet, 0, "Quantidade tributada do ICMS monofásico retido");
    v("W06h", "vICMSMonoRet", c.vICMSMonoRet, 0, "Valor do ICMS monofásico retido");
    v("W07", "vProd", c.vProd, 1, "Valor total dos produtos e serviços");
    v("W08", "vFrete", c.vFrete, 1, "Valor total do frete");
    v("W09", "vSeg", c.vSeg, 1, "Valor total do seguro");
    v("W10", "vDesc", c.vDesc, 1, "Valor total do desconto");
    v("W11", "vII", c.vII, 1, "Valor total do II");
    v("W12", "vIPI", c.vIPI, 1, "Valor total do IPI");
    v("W12a", "vIPIDevol", c.vIPIDevol, 1, "Valor total do IPI devolvido");
    v("W13", "vPIS", c.vPIS, 1, "Valor do PIS");
    v("W14", "vCOFINS", c.vCOFINS, 1, "Valor da COFINS");
    v("W15", "vOutro", c.vOutro, 1, "Outras despesas acessórias");
    v("W16", "vNF", c.vNF, 1, "Valor total da NF-e");
    v("W16a", "vTotTrib", c.vTotTrib, 0, "Valor aproximado total de tributos");

    const auto& s = t.ISSQNtot;
    // The ISSQN totals group is written when any value passes Pos or a service date is set; its
    // cRegTrib is written only when one is chosen.
    if (Pos(s.vServ) || Pos(s.vBC) || Pos(s.vISS) || Pos(s.vPIS) || Pos(s.vCOFINS) || !s.dCompet.IsZero()) {
        xmlNodePtr q = AddGroup(total, "ISSQNtot");
        AddNode(q, T::tcDe2, "W18", "vServ", 1, 15, 0, s.vServ, "Valor total dos serviços");
        AddNode(q, T::tcDe2, "W19", "vBC", 1, 15, 0, s.vBC, "Base de cálculo do ISS");
        AddNode(q, T::tcDe2, "W20", "vISS", 1, 15, 0, s.vISS, "Valor total do ISS");
        AddNode(q, T::tcDe2, "W21", "vPIS", 1, 15, 0, s.vPIS, "Valor do PIS sobre serviços");
        AddNode(q, T::tcDe2, "W22", "vCOFINS", 1, 15, 0, s.vCOFINS, "Valor da COFINS sobre serviços");
        AddNode(q, T::tcDat, "W22a", "dCompet", 10, 10, 1, s.dCompet, "Data da prestação do serviço");
        AddNode(q, T::tcDe2, "W22b", "vDeducao", 1, 15, 0, s.vDeducao, "Valor total dedução");
        AddNode(q, T::tcDe2, "W22c", "vOutro", 1, 15, 0, s.vOutro, "Valor total outras retenções");
        AddNode(q, T::tcDe2, "W22d", "vDescIncond", 1, 15, 0, s.vDescIncond,
                "Valor total desconto incondicionado");
        AddNode(q, T::tcDe2, "W22e", "vDescCond", 1, 15, 0, s.vDescCond, "Valor total desconto condicionado");
        AddNode(q, T::tcDe2, "W22f", "vISSRet", 1, 15, 0, s.vISSRet, "Valor total retenção ISS");
        if (s.cRegTrib != TRegTribISSQN::RTISSNenhum)
            AddNode(q, T::tcStr, "W22g", "cRegTrib", 1, 1, 0, Code(s.cRegTrib),
                    "Código do regime especial de tributação");
    }
    const auto& r = t.retTrib;
    // The retention group is written when any of its seven values passes Pos.
    if (Pos(r.vRetPIS) || Pos(r.vRetCOFINS) || Pos(r.vRetCSLL) || Pos(r.vBCIRRF) || Pos(r.vIRRF) ||
        Pos(r.vBCRetPrev) || Pos(r.vRetPrev)) {
        xmlNodePtr q = AddGroup(total, "retTrib");
        AddNode(q, T::tcDe2, "W24", "vRetPIS", 1, 15, 0, r.vRetPIS, "Valor retido de PIS");
        AddNode(q, T::tcDe2, "W25", "vRetCOFINS", 1, 15, 0, r.vRetCOFINS, "Valor retido de COFINS");
        AddNode(q, T::tcDe2, "W26", "vRetCSLL", 1, 15, 0, r.vRetCSLL, "Valor retido de CSLL");
        AddNode(q, T::tcDe2, "W27", "vBCIRRF", 1, 15, 0, r.vBCIRRF, "Base de cálculo do IRRF");
        AddNode(q, T::tcDe2, "W28", "vIRRF", 1, 15, 0, r.vIRRF, "Valor retido do IRRF");
        AddNode(q, T::tcDe2, "W29", "vBCRetPrev", 1, 15, 0, r.vBCRetPrev,
                "Base de cálculo da retenção previdenciária");
        AddNode(q, T::tcDe2, "W30", "vRetPrev", 1, 15, 0, r.vRetPrev, "Valor da retenção previdenciária");
    }
    // The IS totals appear only when the total IS value is above zero.
    if (t.ISTot.vIS > 0) Gerar_ISTot(total, t.ISTot);
    if (GerarGrupoIBSCBSTot) Gerar_IBSCBSTot(total, t.IBSCBSTot);
    // vNFTot is added directly under total, after the optional groups, with occurrence 0.
    AddNode(total, T::tcDe2, "W60", "vNFTot", 1, 15, 0, t.vNFTot, "Valor total da NF-e com IBS, CBS e IS");
}

// Writes transp. The freight mode is always written; the transporta, retTransp and veicTransp
// groups appear only when one of their fields is filled. Trailers and volumes add one group per
// list item.
void TNFeXmlWriter::Gerar_Transp(xmlNodePtr inf) {
    const auto& t = NFe.Transp;
    xmlNodePtr g = AddGroup(inf, "transp");
    AddNode(g, T::tcStr, "X02", "modFrete", 1, 1, 1, Code(t.modFrete), "Modalidade do frete");
    const auto& tr = t.Transporta;
    if (!Trim(tr.CNPJCPF).empty() || !Trim(tr.xNome).empty() || !Trim(tr.IE).empty() ||
        !Trim(tr.xEnder).empty() || !Trim(tr.xMun).empty() || !Trim(tr.UF).empty()) {
        xmlNodePtr x = AddGroup(g, "transporta");
        // CNPJ or CPF is written only when the text has digits, so a value made only of
        // punctuation is left out.
        if (!OnlyDigits(tr.CNPJCPF).empty()) AddNodeCNPJCPF(x, "X04", "X05", tr.CNPJCPF, true, false);
        AddNode(x, T::tcStr, "X06", "xNome", 2, 60, 0, tr.xNome, "Razão social ou nome");
        if (!Trim(tr.IE).empty()) Gerar_IE(x, "X07", tr.IE, 0, Trim(tr.UF));
        AddNode(x, T::tcStr, "X08", "xEnder", 1, 60, 0, tr.xEnder, "Endereço completo");
        AddNode(x, T::tcStr, "X09", "xMun", 1, 60, 0, tr.xMun, "Nome do município");
        if (!Trim(tr.UF).empty()) {
            AddNode(x, T::tcStr, "X10", "UF", 2, 2, 0, tr.UF, "Sigla da UF");
            if (!SiglaUFValida(Trim(tr.UF))) AdicionarAlerta("X10", "UF", "Sigla da UF", "Conteúdo inválido");
        }
    }
    const auto& rt = t.retTransp;
    if (Pos(rt.vServ) || Pos(rt.vBCRet) || Pos(rt.pICMSRet) || Pos(rt.vICMSRet) || !Trim(rt.CFOP).empty() ||
        rt.cMunFG > 0) {
        xmlNodePtr x = AddGroup(g, "retTransp");
        AddNode(x, T::tcDe2, "X12", "vServ", 1, 15, 1, rt.vServ, "Valor do serviço");
        AddNode(x, T::tcDe2, "X13", "vBCRet", 1, 15, 1, rt.vBCRet, "BC da retenção do ICMS");
        // The rate uses the version's format: four decimals from layout 3.10, two before.
        AddNode(x, FormatoValor4ou2, "X14", "pICMSRet", 1, 7, 1, rt.pICMSRet, "Alíquota da retenção");
        AddNode(x, T::tcDe2, "X15", "vICMSRet", 1, 15, 1, rt.vICMSRet, "Valor do ICMS retido");
        AddNode(x, T::tcEsp, "X16", "CFOP", 4, 4, 1, OnlyDigits(rt.CFOP), "CFOP");
        AddNode(x, T::tcInt, "X17", "cMunFG", 7, 7, 1, I(rt.cMunFG),
                "Município do fato gerador do ICMS do transporte");
    }
    const auto& v = t.veicTransp;
    if (!Trim(v.placa).empty() || !Trim(v.UF).empty() || !Trim(v.RNTC).empty()) {
        xmlNodePtr x = AddGroup(g, "veicTransp");
        AddNode(x, T::tcStr, "X19", "placa", 6, 7, 1, v.placa, "Placa do veículo");
        AddNode(x, T::tcStr, "X20", "UF", 2, 2, 0, v.UF, "Sigla da UF");
        AddNode(x, T::tcStr, "X21", "RNTC", 1, 20, 0, v.RNTC, "Registro nacional de transportador de carga");
    }
    AlertaOcorrencias(t.Reboque.Count(), 5, "X22", "reboque");
    for (const auto& r : t.Reboque) {
        xmlNodePtr x = AddGroup(g, "reboque");
        AddNode(x, T::tcStr, "X23", "placa", 6, 7, 1, r.placa, "Placa do veículo");
        AddNode(x, T::tcStr, "X24", "UF", 2, 2, 0, r.UF, "Sigla da UF");
        AddNode(x, T::tcStr, "X25", "RNTC", 1, 20, 0, r.RNTC, "Registro nacional de transportador de carga");
    }
    AddNode(g, T::tcStr, "X25a", "vagao", 1, 20, 0, t.vagao, "Identificação do vagão");
    AddNode(g, T::tcStr, "X25b", "balsa", 1, 20, 0, t.balsa, "Identificação da balsa");
    for (const auto& vol : t.Vol) {
        xmlNodePtr x = AddGroup(g, "vol");
        AddNode(x, T::tcInt, "X27", "qVol", 1, 15, 1, I(vol.qVol), "Quantidade de volumes transportados");
        AddNode(x, T::tcStr, "X28", "esp", 1, 60, 0, vol.esp, "Espécie dos volumes");
        AddNode(x, T::tcStr, "X29", "marca", 1, 60, 0, vol.marca, "Marca dos volumes");
        AddNode(x, T::tcStr, "X30", "nVol", 1, 60, 0, vol.nVol, "Numeração dos volumes");
        AddNode(x, T::tcDe3, "X31", "pesoL", 1, 15, 0, vol.pesoL, "Peso líquido (em kg)");
        AddNode(x, T::tcDe3, "X32", "pesoB", 1, 15, 0, vol.pesoB, "Peso bruto (em kg)");
        // Each seal gets its own lacres group inside its volume.
        for (const auto& l : vol.Lacres) {
            xmlNodePtr lc = AddGroup(x, "lacres");
            AddNode(lc, T::tcStr, "X34", "nLacre", 1, 60, 1, l.nLacre, "Número dos lacres");
        }
    }
}

// Writes cobr when there is an invoice or at least one installment. The invoice counts as present
// when it has a number or any value passing Pos.
void TNFeXmlWriter::Gerar_Cobr(xmlNodePtr inf) {
    const auto& c = NFe.Cobr;
    const auto& f = c.Fat;
    const bool fat = !Trim(f.nFat).empty() || Pos(f.vOrig) || Pos(f.vDesc) || Pos(f.vLiq);
    if (!fat && c.Dup.Empty()) return;
    xmlNodePtr g = AddGroup(inf, "cobr");
    if (fat) {
        // With the option off, the invoice fields are optional, so empty ones may be left out by
        // AddNode.
        const int occ = opcoes_.CamposFatObrigatorios ? 1 : 0;
        xmlNodePtr x = AddGroup(g, "fat");
        AddNode(x, T::tcStr, "Y03", "nFat", 1, 60, occ, f.nFat, "Número da fatura");
        AddNode(x, T::tcDe2, "Y04", "vOrig", 1, 15, occ, f.vOrig, "Valor original da fatura");
        AddNode(x, T::tcDe2, "Y05", "vDesc", 1, 15, occ, f.vDesc, "Valor do desconto");
        AddNode(x, T::tcDe2, "Y06", "vLiq", 1, 15, occ, f.vLiq, "Valor líquido da fatura");
    }
    AlertaOcorrencias(c.Dup.Count(), 120, "Y07", "dup");
    for (const auto& d : c.Dup) {
        xmlNodePtr x = AddGroup(g, "dup");
        AddNode(x, T::tcStr, "Y08", "nDup", 1, 60, 1, d.nDup, "Número da duplicata");
        AddNode(x, T::tcDat, "Y09", "dVenc", 10, 10, 1, d.dVenc, "Data de vencimento");
        AddNode(x, T::tcDe2, "Y10", "vDup", 1, 15, 1, d.vDup, "Valor da duplicata");
    }
}

// The payment group exists only from layout 4.0 on, or for model 65 in any version. It is written
// even when the list is empty, and then carries only vTroco.
void TNFeXmlWriter::Gerar_Pag(xmlNodePtr inf) {
    if (!(VersaoDF >= 4.0 || ModeloDF == 65)) return;
    const auto& pag = NFe.pag;
    xmlNodePtr g = AddGroup(inf, "pag");
    AlertaOcorrencias(pag.Count(), 100, "YA01", "detPag");
    for (const auto& p : pag) {
        xmlNodePtr d = AddGroup(g, "detPag");
        if (p.indPag != TIndicadorPagamento::ipNenhum)
            AddNode(d, T::tcStr, "YA01b", "indPag", 1, 1, 0, Code(p.indPag),
                    "Indicador da forma de pagamento");
        AddNode(d, T::tcStr, "YA02", "tPag", 2, 2, 1, Code(p.tPag), "Forma de pagamento");
        AddNode(d, T::tcStr, "YA02a", "xPag", 2, 60, 0, p.xPag, "Descrição do meio de pagamento");
        AddNode(d, T::tcDe2, "YA03", "vPag", 1, 15, 1, p.vPag, "Valor do pagamento");
        AddNode(d, T::tcDat, "YA03a", "dPag", 10, 10, 0, p.dPag, "Data do pagamento");
        // The transaction CNPJ and its UF are written as a pair once either is filled, both
        // required.
        if (!Trim(p.CNPJPag).empty() || !Trim(p.UFPag).empty()) {
            AddNode(d, T::tcStr, "YA03b", "CNPJPag", 14, 14, 1, OnlyDigits(p.CNPJPag),
                    "CNPJ transacional do pagamento");
            AddNode(d, T::tcStr, "YA03c", "UFPag", 2, 2, 1, p.UFPag, "UF do CNPJ do estabelecimento");
        }
        // Card data is written only when an integration type was chosen.
        if (p.tpIntegra != TtpIntegra::tiNaoInformado) {
            xmlNodePtr c = AddGroup(d, "card");
            AddNode(c, T::tcStr, "YA04a", "tpIntegra", 1, 1, 1, Code(p.tpIntegra),
                    "Tipo de integração para pagamento");
            AddNode(c, T::tcStr, "YA05", "CNPJ", 14, 14, 0, OnlyDigits(p.CNPJ),
                    "CNPJ da instituição de pagamento");
            AddNode(c, T::tcStr, "YA06", "tBand", 2, 2, 0, Code(p.tBand), "Bandeira da operadora de cartão");
            AddNode(c, T::tcStr, "YA07", "cAut", 1, 128, 0, p.cAut, "Número de autorização da operação");
            AddNode(c, T::tcStr, "YA07a", "CNPJReceb", 14, 14, 0, OnlyDigits(p.CNPJReceb),
                    "CNPJ do beneficiário do pagamento");
            AddNode(c, T::tcStr, "YA07b", "idTermPag", 1, 40, 0, p.idTermPag,
                    "Identificador do terminal de pagamento");
        }
    }
    AddNode(g, T::tcDe2, "YA09", "vTroco", 1, 15, 0, pag.vTroco, "Valor do troco");
}

// ---- additional groups ----------------------------------------------------------------

void TNFeXmlWriter::Gerar_InfIntermed(xmlNodePtr inf) {
    // The intermediary group exists only from layout 4.0 on, and only with a CNPJ.
    const auto& i = NFe.infIntermed;
    if (VersaoDF < 4.0 || Trim(i.CNPJ).empty()) return;
    xmlNodePtr g = AddGroup(inf, "infIntermed");
    AddNode(g, T::tcStr, "YB02", "CNPJ", 14, 14, 1, OnlyDigits(i.CNPJ), "CNPJ do intermediador da transação");
    AddNode(g, T::tcStr, "YB03", "idCadIntTran", 2, 60, 1, i.idCadIntTran,
            "Identificador cadastrado no intermediador");
}

// Writes infAdic unless all its texts and lists are empty. obsCont and obsFisco share one lambda
// and the item type, and differ only in tag and ids.
void TNFeXmlWriter::Gerar_InfAdic(xmlNodePtr inf) {
    const auto& a = NFe.InfAdic;
    if (Trim(a.infAdFisco).empty() && Trim(a.infCpl).empty() && a.obsCont.Empty() && a.obsFisco.Empty() &&
        a.procRef.Empty())
        return;
    xmlNodePtr g = AddGroup(inf, "infAdic");
    AddNode(g, T::tcStr, "Z02", "infAdFisco", 1, 2000, 0, a.infAdFisco,
            "Informações adicionais de interesse do fisco");
    AddNode(g, T::tcStr, "Z03", "infCpl", 1, 5000, 0, a.infCpl,
            "Informações complementares de interesse do contribuinte");
    auto obs = [&](const TZuObjectList<TobsContCollectionItem>& list, const char* tag, const char* id,
                   const char* idTexto) {
        AlertaOcorrencias(list.Count(), 10, id, tag);
        for (const auto& o : list) {
            const std::string campo = Trim(o.xCampo);
            // The label is checked by UTF-8 character count, not by bytes; "Observação" is 10
            // characters but 12 bytes. An empty or longer label raises an alert and is still
            // written as the xCampo attribute.
            if (campo.empty())
                AdicionarAlerta("ZO5", "xCampo", "Identificação do campo", "Nenhum valor informado");
            else if (Utf8Chars(campo) > 20)
                AdicionarAlerta("ZO5", "xCampo", "Identificação do campo",
                                "Tamanho maior que o máximo permitido [" + campo + "]");
            xmlNodePtr x = AddGroup(g, tag);
            SetAttr(x, "xCampo", campo);
            AddNode(x, T::tcStr, idTexto, "xTexto", 1, 60, 1, o.xTexto, "Conteúdo do campo");
        }
    };
    obs(a.obsCont, "obsCont", "Z04", "Z06");
    obs(a.obsFisco, "obsFisco", "Z07", "Z09");
    AlertaOcorrencias(a.procRef.Count(), 100, "Z10", "procRef");
    for (const auto& p : a.procRef) {
        xmlNodePtr x = AddGroup(g, "procRef");
        AddNode(x, T::tcStr, "Z11", "nProc", 1, 60, 1, p.nProc,
                "Identificador do processo ou ato concessório");
        AddNode(x, T::tcStr, "Z12", "indProc", 1, 1, 1, Code(p.indProc), "Indicador da origem do processo");
        // The act type is written only when one is set.
        if (p.tpAto != TtpAto::taNenhum)
            AddNode(x, T::tcStr, "Z13", "tpAto", 2, 2, 0, Code(p.tpAto), "Tipo do ato concessório");
    }
}

// The export group depends on the boarding UF alone; without it the other two fields are dropped.
void TNFeXmlWriter::Gerar_Exporta(xmlNodePtr inf) {
    const auto& e = NFe.exporta;
    if (Trim(e.UFSaidaPais).empty()) return;
    xmlNodePtr g = AddGroup(inf, "exporta");
    AddNode(g, T::tcStr, "ZA02", "UFSaidaPais", 2, 2, 1, e.UFSaidaPais,
            "Sigla da UF de embarque ou transposição");
    AddNode(g, T::tcStr, "ZA03", "xLocExporta", 1, 60, 1, e.xLocExporta, "Local de embarque ou transposição");
    AddNode(g, T::tcStr, "ZA04", "xLocDespacho", 1, 60, 0, e.xLocDespacho, "Local de despacho");
}

// Written when any of the three texts is filled; each field is then optional.
void TNFeXmlWriter::Gerar_Compra(xmlNodePtr inf) {
    const auto& c = NFe.compra;
    if (Trim(c.xNEmp).empty() && Trim(c.xPed).empty() && Trim(c.xCont).empty()) return;
    xmlNodePtr g = AddGroup(inf, "compra");
    AddNode(g, T::tcStr, "ZB02", "xNEmp", 1, 22, 0, c.xNEmp, "Nota de empenho");
    AddNode(g, T::tcStr, "ZB03", "xPed", 1, 60, 0, c.xPed, "Pedido");
    AddNode(g, T::tcStr, "ZB04", "xCont", 1, 60, 0, c.xCont, "Contrato");
}

// Writes the sugarcane group when a harvest is named. Each forDia item carries its day as an
// attribute, and the quantity fields use ten decimals.
void TNFeXmlWriter::Gerar_Cana(xmlNodePtr inf) {
    const auto& c = NFe.cana;
    if (Trim(c.safra).empty()) return;
    xmlNodePtr g = AddGroup(inf, "cana");
    AddNode(g, T::tcStr, "ZC02", "safra", 4, 9, 1, c.safra, "Identificação da safra");
    AddNode(g, T::tcStr, "ZC03", "ref", 7, 7, 1, c.ref, "Mês e ano de referência");
    AlertaOcorrencias(c.fordia.Count(), 31, "ZC04", "forDia");
    for (const auto& f : c.fordia) {
        xmlNodePtr x = AddGroup(g, "forDia");
        SetAttr(x, "dia", std::to_string(f.dia));
        AddNode(x, T::tcDe10, "ZC06", "qtde", 1, 21, 1, f.qtde, "Quantidade em quilogramas");
    }
    AddNode(g, T::tcDe10, "ZC07", "qTotMes", 1, 21, 1, c.qTotMes, "Quantidade total do mês");
    AddNode(g, T::tcDe10, "ZC08", "qTotAnt", 1, 21, 1, c.qTotAnt, "Quantidade total anterior");
    AddNode(g, T::tcDe10, "ZC09", "qTotGer", 1, 21, 1, c.qTotGer, "Quantidade total geral");
    AlertaOcorrencias(c.deduc.Count(), 10, "ZC10", "deduc");
    for (const auto& d : c.deduc) {
        xmlNodePtr x = AddGroup(g, "deduc");
        AddNode(x, T::tcStr, "ZC11", "xDed", 1, 60, 1, d.xDed, "Descrição da dedução");
        AddNode(x, T::tcDe2, "ZC12", "vDed", 1, 15, 1, d.vDed, "Valor da dedução");
    }
    AddNode(g, T::tcDe2, "ZC13", "vFor", 1, 15, 1, c.vFor, "Valor dos fornecimentos");
    AddNode(g, T::tcDe2, "ZC14", "vTotDed", 1, 15, 1, c.vTotDed, "Valor total da dedução");
    AddNode(g, T::tcDe2, "ZC15", "vLiqFor", 1, 15, 1, c.vLiqFor, "Valor líquido dos fornecimentos");
}

// Writes the technical-responsible group from layout 4.0 on when a CNPJ is given. The CSRT pair is
// added only with a non-zero id and a non-empty CSRT.
void TNFeXmlWriter::Gerar_InfRespTec(xmlNodePtr inf) {
    const auto& r = NFe.infRespTec;
    if (VersaoDF < 4.0 || Trim(r.CNPJ).empty()) return;
    xmlNodePtr g = AddGroup(inf, "infRespTec");
    AddNodeCNPJCPF(g, "ZD02", "ZD02", r.CNPJ, true, true);
    AddNode(g, T::tcStr, "ZD04", "xContato", 2, 60, 1, r.xContato, "Nome da pessoa de contato");
    AddNode(g, T::tcStr, "ZD05", "email", 6, 60, 1, r.email, "E-mail da pessoa jurídica");
    AddNode(g, T::tcStr, "ZD06", "fone", 6, 14, 1, OnlyDigits(r.fone), "Telefone da pessoa jurídica");
    if (IdCSRT != 0 && !CSRT.empty()) {
        char id[8];
        // The id is zero-padded to two digits, so 5 becomes "05".
        std::snprintf(id, sizeof id, "%02d", IdCSRT);
        AddNode(g, T::tcStr, "ZD08", "idCSRT", 2, 2, 1, std::string(id), "Identificador do CSRT");
        // The hash covers the CSRT followed by the 44-digit key built in GerarXml, so it depends
        // on GerarXml having set pChaveNFe first.
        AddNode(g, T::tcStr, "ZD09", "hashCSRT", 28, 28, 1, Sha1Base64(CSRT + pChaveNFe), "Hash do CSRT");
    }
}

// Writes the agricultural group. Pesticide prescriptions take precedence: the transit guide is
// written only when there are none and the guide number is set.
void TNFeXmlWriter::Gerar_Agropecuario(xmlNodePtr inf) {
    const auto& a = NFe.agropecuario;
    const bool guia = !Trim(a.guiaTransito.nGuia).empty();
    if (a.defensivo.Empty() && !guia) return;
    xmlNodePtr g = AddGroup(inf, "agropecuario");
    if (!a.defensivo.Empty()) {
        AlertaOcorrencias(a.defensivo.Count(), 20, "ZF02", "defensivo");
        for (const auto& d : a.defensivo) {
            xmlNodePtr x = AddGroup(g, "defensivo");
            AddNode(x, T::tcStr, "ZF03", "nReceituario", 1, 30, 1, d.nReceituario, "Número do receituário");
            AddNode(x, T::tcStr, "ZF04", "CPFRespTec", 11, 11, 1, OnlyDigits(d.CPFRespTec),
                    "CPF do responsável técnico");
        }
    } else {
        xmlNodePtr x = AddGroup(g, "guiaTransito");
        AddNode(x, T::tcStr, "ZF06", "tpGuia", 1, 1, 1, Code(a.guiaTransito.tpGuia), "Tipo da guia");
        AddNode(x, T::tcStr, "ZF07", "UFGuia", 2, 2, 1, a.guiaTransito.UFGuia, "UF de emissão");
        AddNode(x, T::tcStr, "ZF08", "serieGuia", 1, 9, 0, a.guiaTransito.serieGuia, "Série da guia");
        AddNode(x, T::tcStr, "ZF09", "nGuia", 1, 9, 1, a.guiaTransito.nGuia, "Número da guia");
    }
}

// Writes the NFC-e supplement when a QR code is present. A code without "?p=" is put in CDATA so
// its "&" characters stay as they are; other codes are written as ordinary text.
void TNFeXmlWriter::Gerar_InfNFeSupl(xmlNodePtr root) {
    auto& s = NFe.infNFeSupl;
    if (Trim(s.qrCode).empty()) return;
    xmlNodePtr g = AddGroup(root, "infNFeSupl");
    const std::string qr = Trim(s.qrCode);
    if (qr.find("?p=") == std::string::npos) {
        // Older QR-code versions carry "&" in the URL: kept verbatim in CDATA.
        xmlNodePtr n = AddNode(g, T::tcStr, "ZX02", "qrCode", 60, 1000, 1, std::string(), "Texto do QR-Code");
        // AddNode's result is checked before the CDATA is attached to it.
        if (n) AddCData(n, qr);
    } else {
        AddNode(g, T::tcStr, "ZX02", "qrCode", 60, 1000, 1, qr, "Texto do QR-Code", false);
    }
    // urlChave is part of the supplement only from layout 4.0 on.
    if (VersaoDF >= 4.0)
        AddNode(g, T::tcStr, "ZX03", "urlChave", 21, 100, 1, s.urlChave, "URL de consulta", false);
}

// Writes the enveloped Signature element from the stored digest, signature and certificate; it
// signs nothing itself. The option chooses whether to write it always, only when all three values
// are present, only when all three are empty, or never.
void TNFeXmlWriter::Gerar_Signature(xmlNodePtr root) {
    auto& sig = NFe.signature;
    const bool assinada =
        !sig.DigestValue.empty() && !sig.SignatureValue.empty() && !sig.X509Certificate.empty();
    const bool vazia = sig.DigestValue.empty() && sig.SignatureValue.empty() && sig.X509Certificate.empty();
    bool gerar = false;
    switch (opcoes_.GerarTagAssinatura) {
        case TGerarTagAssinatura::taSempre:
            gerar = true;
            break;
        case TGerarTagAssinatura::taSomenteSeAssinada:
            gerar = assinada;
            break;
        case TGerarTagAssinatura::taSomenteParaNaoAssinada:
            gerar = vazia;
            break;
        case TGerarTagAssinatura::taNunca:
            break;
    }
    if (!gerar) return;
    // The reference is "#NFe" plus the digits of infNFe's Id, so it points back at the infNFe
    // attribute set in GerarXml.
    sig.URI = "#NFe" + OnlyDigits(NFe.infNFe.ID);
    // The element is created without a namespace; the xmldsig namespace is then declared on it as
    // the default and assigned to it.
    xmlNodePtr s = xmlNewChild(root, nullptr, BAD_CAST "Signature", nullptr);
    xmlNsPtr ds = xmlNewNs(s, BAD_CAST kNamespaceDSig, nullptr);
    xmlSetNs(s, ds);
    auto child = [&](xmlNodePtr p, const char* tag, const std::string& text = {}) {
        // Empty text is passed as null, so an empty DigestValue or SignatureValue gives an empty
        // element. libxml2's xmlNewTextChild escapes any text it receives.
        return xmlNewTextChild(p, ds, BAD_CAST tag, text.empty() ? nullptr : BAD_CAST text.c_str());
    };
    auto alg = [&](xmlNodePtr p, const char* tag, const char* uri) {
        xmlNodePtr n = child(p, tag);
        SetAttr(n, "Algorithm", uri);
        return n;
    };
    xmlNodePtr si = child(s, "SignedInfo");
    alg(si, "CanonicalizationMethod", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
    alg(si, "SignatureMethod", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    xmlNodePtr ref = child(si, "Reference");
    SetAttr(ref, "URI", sig.URI);
    xmlNodePtr tr = child(ref, "Transforms");
    alg(tr, "Transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
    alg(tr, "Transform", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
    alg(ref, "DigestMethod", "http://www.w3.org/2000/09/xmldsig#sha1");
    child(ref, "DigestValue", sig.DigestValue);
    child(s, "SignatureValue", sig.SignatureValue);
    xmlNodePtr x509 = child(child(s, "KeyInfo"), "X509Data");
    child(x509, "X509Certificate", sig.X509Certificate);
}

// Appends protNFe to nfeProc with the receipt data. The Id attribute is written only when
// non-blank, and chNFe falls back to the key built in this run when none was read.
void TNFeXmlWriter::Gerar_ProtNFe(xmlNodePtr root) {
    const auto& p = NFe.procNFe;
    xmlNodePtr prot = AddGroup(root, "protNFe");
    SetAttr(prot, "versao", FormatDecimal(VersaoDF, 2));
    xmlNodePtr inf = AddGroup(prot, "infProt");
    if (!Trim(p.Id).empty()) SetAttr(inf, "Id", Trim(p.Id));
    AddNode(inf, T::tcStr, "PR05", "tpAmb", 1, 1, 1, Code(p.tpAmb), "Identificação do ambiente");
    AddNode(inf, T::tcStr, "PR06", "verAplic", 1, 20, 1, p.verAplic, "Versão do aplicativo");
    AddNode(inf, T::tcStr, "PR07", "chNFe", 44, 44, 1, p.chDFe.empty() ? pChaveNFe : p.chDFe,
            "Chave de acesso");
    // The receipt time uses the offset read with the protocol when there is one, otherwise the UF
    // table through Offset.
    AddNode(inf, T::tcStr, "PR08", "dhRecbto", 25, 25, 1,
            FormatarDataHoraTZ(p.dhRecbto, Offset(p.dhRecbto, p.fusoRecbto)), "Data e hora de processamento");
    AddNode(inf, T::tcStr, "PR09", "nProt", 15, 15, 0, p.nProt, "Número do protocolo");
    AddNode(inf, T::tcStr, "PR10", "digVal", 28, 28, 0, p.digVal, "Digest value da NF-e");
    AddNode(inf, T::tcInt, "PR11", "cStat", 3, 3, 1, I(p.cStat), "Código do status");
    AddNode(inf, T::tcStr, "PR12", "xMotivo", 1, 255, 1, p.xMotivo, "Descrição do status");
}

// Runs one generation on a fresh writer with the given options and CSRT, then returns the XML
// text, the access key and the alerts. GerarXml changes the TNFe it receives, for example its
// code, check digit and Id.
TNFeXmlGerado GerarXmlNFe(TNFe& nfe, const TNFeXmlWriterOptions& opcoes, int idCSRT, std::string_view csrt) {
    TNFeXmlWriter writer(nfe);
    writer.Opcoes() = opcoes;
    writer.IdCSRT = idCSRT;
    writer.CSRT = std::string(csrt);
    writer.GerarXml();
    return {writer.GetXml(), writer.ChaveNFe(), writer.ListaDeAlertas()};
}

}  // namespace zunfe
