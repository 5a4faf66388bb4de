#include "nfe/nfe_xml_writer.h"

#include <openssl/evp.h>

#include <cstdio>

#include "common/base64.h"
#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "nfe/access_key.h"
#include "nfe/document_checks.h"

namespace zunfe {
namespace {

using T = TZuTipoCampo;
constexpr const char* kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";
constexpr const char* kNamespaceDSig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kXNomeHomologacao = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
constexpr const char* kXProdHomologacao = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

std::string Code(auto e) {
    return std::string(EnumToStr(e));
}
int64_t I(int32_t v) {
    return v;
}
bool Pos(Money m) {
    return m > Money();
}

std::string Sha1Base64(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr) != 1)
        throw EZuDFeException("Erro ao calcular o hashCSRT");
    return Base64Encode(std::string_view(reinterpret_cast<const char*>(md), len));
}

}  // namespace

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

std::string TNFeXmlWriter::Offset(const LocalDateTime& d) const {
    int cUF = NFe.Ide.cUF == 90 || NFe.Ide.cUF == 91 ? 53 : NFe.Ide.cUF;
    std::string_view uf = UFDoCodigo(cUF);
    if (uf.empty() && opcoes_.TimeZone.modo == TZuModoTimeZone::tzTabelaAntiga) return "-03:00";
    return OffsetFusoHorario(opcoes_.TimeZone, uf, d);
}

void TNFeXmlWriter::AlertaOcorrencias(size_t count, size_t max, const char* id, const char* tag) {
    if (count > max)
        AdicionarAlerta(id, tag, "",
                        "Número de ocorrências maior que o máximo permitido - Máximo " + std::to_string(max));
}

void TNFeXmlWriter::Gerar_IE(xmlNodePtr parent, const char* id, const std::string& ie, int ocorrencias,
                             std::string_view uf) {
    std::string valor = Trim(ie) == "ISENTO" ? std::string("ISENTO") : OnlyDigits(ie);
    AddNode(parent, T::tcStr, id, "IE", 0, 14, ocorrencias, valor, "Inscrição Estadual");
    if (opcoes_.ValidarInscricoes && !valor.empty())
        AdicionarAlerta(id, "IE", "Inscrição Estadual", ValidarIE(valor, uf));
}

// ---- generation -----------------------------------------------------------

void TNFeXmlWriter::GerarXml() {
    LimparAlertas();
    GerarGrupoIBSCBSTot = false;
    ModeloDF = NFe.Ide.modelo;
    ModelosDFe = ModeloDF == 65 ? TModeloDFe::moNFCe : TModeloDFe::moNFe;
    VersaoDF = NFe.infNFe.Versao;
    tpAmb = NFe.Ide.tpAmb;
    tpEmis = NFe.Ide.tpEmis;
    pRedutor = NFe.Ide.gCompraGov.pRedutor;
    tpEnteGov = NFe.Ide.gCompraGov.tpEnteGov;
    tpNFDebito = NFe.Ide.tpNFDebito;
    pUsar_tcDe4 = VersaoDF >= 3.10;
    FormatoValor4ou2 = pUsar_tcDe4 ? T::tcDe4 : T::tcDe2;
    FormatoValor10ou4 = VersaoDF >= 2.00 ? T::tcDe10 : T::tcDe4;

    // The key, and with it the code and check digit written back.
    if (NFe.Ide.cNF == 0) NFe.Ide.cNF = SortearCodigoNumerico(NFe.Ide.nNF);
    DadosChaveAcesso dados;
    dados.cUF = NFe.Ide.cUF;
    dados.dEmi = NFe.Ide.dEmi;
    dados.documento = Trim(NFe.Avulsa.CNPJ).empty() ? NFe.Emit.CNPJCPF : NFe.Avulsa.CNPJ;
    dados.modelo = NFe.Ide.modelo;
    dados.serie = NFe.Ide.serie;
    dados.nNF = NFe.Ide.nNF;
    dados.tpEmis = NFe.Ide.tpEmis;
    dados.cNF = NFe.Ide.cNF;
    pChaveNFe = MontarChaveAcesso(dados);
    NFe.infNFe.ID = "NFe" + pChaveNFe;
    NFe.Ide.cDV = pChaveNFe.back() - '0';
    NFe.Ide.cNF = std::stoi(pChaveNFe.substr(35, 8));

    NovoDocumento();
    const std::string versao = FormatDecimal(VersaoDF, 2);
    xmlNodePtr root;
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

    Gerar_InfNFeSupl(root);
    Gerar_Signature(root);
    if (!Trim(NFe.procNFe.nProt).empty()) Gerar_ProtNFe(xmlDocGetRootElement(doc_.get()));
}

void TNFeXmlWriter::Gerar_Ide(xmlNodePtr inf) {
    auto& ide = NFe.Ide;
    xmlNodePtr g = AddGroup(inf, "ide");
    AddNode(g, T::tcInt, "B02", "cUF", 2, 2, 1, I(ide.cUF), "Código IBGE da UF");
    if (!CodigoUFValido(ide.cUF)) AdicionarAlerta("B02", "cUF", "Código IBGE da UF", "Conteúdo inválido");
    AddNode(g, T::tcInt, "B03", "cNF", 8, 8, 1, I(ide.cNF), "Código numérico que compõe a chave de acesso");
    AddNode(g, T::tcStr, "B04", "natOp", 1, 60, 1, ide.natOp, "Descrição da natureza da operação");
    if (VersaoDF < 4.0 && ide.indPag != TIndicadorPagamento::ipNenhum)
        AddNode(g, T::tcStr, "B05", "indPag", 1, 1, 1, Code(ide.indPag), "Indicador da forma de pagamento");
    AddNode(g, T::tcInt, "B06", "mod", 2, 2, 1, I(ide.modelo), "Código do modelo do documento fiscal");
    AddNode(g, T::tcInt, "B07", "serie", 1, 3, 1, I(ide.serie), "Série do documento fiscal");
    AddNode(g, T::tcInt, "B08", "nNF", 1, 9, 1, I(ide.nNF), "Número do documento fiscal");
    AddNode(g, T::tcStr, "B09", "dhEmi", 25, 25, 1, FormatarDataHoraTZ(ide.dEmi, Offset(ide.dEmi)),
            "Data e hora de emissão do documento fiscal");
    if (ModeloDF == 55 && !ide.dSaiEnt.IsZero()) {
        LocalDateTime saida = ide.dSaiEnt;
        if (saida.hour == 0 && saida.minute == 0 && saida.second == 0 && !ide.hSaiEnt.IsZero()) {
            saida.hour = ide.hSaiEnt.hour;
            saida.minute = ide.hSaiEnt.minute;
            saida.second = ide.hSaiEnt.second;
        }
        AddNode(g, T::tcStr, "B10", "dhSaiEnt", 25, 25, 0, FormatarDataHoraTZ(saida, Offset(saida)),
                "Data e hora de saída ou entrada da mercadoria");
    }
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
    if (!ide.dhCont.IsZero() || !Trim(ide.xJust).empty()) {
        AddNode(g, T::tcStr, "B28", "dhCont", 25, 25, 1, FormatarDataHoraTZ(ide.dhCont, Offset(ide.dhCont)),
                "Data e hora da entrada em contingência");
        AddNode(g, T::tcStr, "B29", "xJust", 15, 256, 1, ide.xJust,
                "Justificativa da entrada em contingência");
    }
    Gerar_NFref(g);
    if (ide.gCompraGov.pRedutor > 0) Gerar_gCompraGov(g, ide.gCompraGov);
    if (!ide.gPagAntecipado.refNFe.Empty()) {
        xmlNodePtr pa = AddGroup(g, "gPagAntecipado");
        for (const auto& r : ide.gPagAntecipado.refNFe)
            AddNode(pa, T::tcStr, "B31a", "refNFe", 44, 44, 1, OnlyDigits(r.refDFEChave),
                    "Chave de acesso da NF-e de pagamento antecipado");
    }
}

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
            AddNode(n, T::tcInt, "B20l", "nECF", 3, 3, 1,
                    static_cast<int64_t>(std::atoll(r.RefECF.nECF.c_str())),
                    "Número de ordem sequencial do ECF");
            AddNode(n, T::tcInt, "B20m", "nCOO", 6, 6, 1,
                    static_cast<int64_t>(std::atoll(r.RefECF.nCOO.c_str())),
                    "Número do contador de ordem de operação");
        }
    }
}

void TNFeXmlWriter::Gerar_Endereco(xmlNodePtr parent, const char* tag, const TEndereco& e, bool brasileiro,
                                   const char* idBase) {
    const std::string id = idBase;
    const bool exterior = !brasileiro && e.cPais != 0 && e.cPais != 1058;
    xmlNodePtr g = AddGroup(parent, tag);
    AddNode(g, T::tcStr, id + "06", "xLgr", 2, 60, 1, e.xLgr, "Logradouro");
    AddNode(g, T::tcStr, id + "07", "nro", 1, 60, 1, e.nro, "Número");
    AddNode(g, T::tcStr, id + "08", "xCpl", 1, 60, 0, e.xCpl, "Complemento");
    AddNode(g, T::tcStr, id + "09", "xBairro", 2, 60, 1, e.xBairro, "Bairro");
    AddNode(g, T::tcInt, id + "10", "cMun", 7, 7, 1, I(exterior ? 9999999 : e.cMun), "Código do município");
    if (!exterior && !CodigoMunicipioValido(e.cMun))
        AdicionarAlerta(id + "10", "cMun", "Código do município", "Conteúdo inválido");
    AddNode(g, T::tcStr, id + "11", "xMun", 2, 60, 1, exterior ? std::string("EXTERIOR") : e.xMun,
            "Nome do município");
    AddNode(g, T::tcStr, id + "12", "UF", 2, 2, 1, exterior ? std::string("EX") : e.UF, "Sigla da UF");
    if (!exterior && !SiglaUFValida(Trim(e.UF)))
        AdicionarAlerta(id + "12", "UF", "Sigla da UF", "Conteúdo inválido");
    AddNode(g, T::tcInt, id + "13", "CEP", 8, 8, brasileiro ? 1 : 0, I(e.CEP), "Código do CEP");
    AddNode(g, T::tcInt, id + "14", "cPais", 1, 4, 0, I(e.cPais), "Código do país");
    AddNode(g, T::tcStr, id + "15", "xPais", 2, 60, 0, e.xPais, "Nome do país");
    AddNode(g, T::tcStr, id + "16", "fone", 6, 14, 0, OnlyDigits(e.fone), "Telefone");
}

void TNFeXmlWriter::Gerar_Emit(xmlNodePtr inf) {
    auto& e = NFe.Emit;
    xmlNodePtr g = AddGroup(inf, "emit");
    AddNodeCNPJCPF(g, "C02", "C02a", e.CNPJCPF, true, true);
    AddNode(g, T::tcStr, "C03", "xNome", 2, 60, 1, e.xNome, "Razão social ou nome do emitente");
    AddNode(g, T::tcStr, "C04", "xFant", 1, 60, 0, e.xFant, "Nome fantasia");
    Gerar_Endereco(g, "enderEmit", e.EnderEmit, true, "C");
    Gerar_IE(g, "C17", e.IE, 1, Trim(e.EnderEmit.UF));
    AddNode(g, T::tcStr, "C18", "IEST", 2, 14, 0, OnlyDigits(e.IEST), "IE do substituto tributário");
    if (!Trim(e.IM).empty()) {
        AddNode(g, T::tcStr, "C19", "IM", 1, 15, 1, e.IM, "Inscrição municipal");
        AddNode(g, T::tcStr, "C20", "CNAE", 7, 7, 0, OnlyDigits(e.CNAE), "CNAE fiscal");
    }
    AddNode(g, T::tcStr, "C21", "CRT", 1, 1, 1, Code(e.CRT), "Código de regime tributário");
}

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

void TNFeXmlWriter::Gerar_Dest(xmlNodePtr inf) {
    auto& d = NFe.Dest;
    const bool nfe = ModeloDF == 55;
    const bool estrangeiro =
        !Trim(d.idEstrangeiro).empty() || (d.EnderDest.cPais != 0 && d.EnderDest.cPais != 1058);
    if (!nfe && OnlyDigits(d.CNPJCPF).empty() && !estrangeiro && Trim(d.EnderDest.UF) != "EX") return;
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
    if (d.indIEDest != TindIEDest::inIsento && !Trim(d.IE).empty())
        Gerar_IE(g, "E17", d.IE, 1, Trim(d.EnderDest.UF));
    AddNode(g, T::tcStr, "E18", "ISUF", 8, 9, 0, d.ISUF, "Inscrição na SUFRAMA");
    AddNode(g, T::tcStr, "E18a", "IM", 1, 15, 0, d.IM, "Inscrição municipal do tomador do serviço");
    AddNode(g, T::tcStr, "E19", "email", 1, 60, 0, d.Email, "E-mail");
}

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

void TNFeXmlWriter::Gerar_AutXML(xmlNodePtr inf) {
    AlertaOcorrencias(NFe.autXML.Count(), 10, "G50", "autXML");
    for (const auto& a : NFe.autXML) {
        xmlNodePtr g = AddGroup(inf, "autXML");
        AddNodeCNPJCPF(g, "GA02", "GA03", a.CNPJCPF, true, true);
    }
}

// ---- items ----------------------------------------------------------------------

void TNFeXmlWriter::Gerar_Det(xmlNodePtr inf, TDetCollectionItem& det) {
    xmlNodePtr g = AddGroup(inf, "det");
    SetAttr(g, "nItem", std::to_string(det.Prod.nItem));
    Gerar_Prod(g, det.Prod);
    Gerar_Imposto(g, det);
    if (Pos(det.pDevol)) {
        xmlNodePtr dev = AddGroup(g, "impostoDevol");
        AddNode(dev, T::tcDe2, "UA02", "pDevol", 1, 5, 1, det.pDevol, "Percentual da mercadoria devolvida");
        xmlNodePtr ipi = AddGroup(dev, "IPI");
        AddNode(ipi, T::tcDe2, "UA04", "vIPIDevol", 1, 15, 1, det.vIPIDevol, "Valor do IPI devolvido");
    }
    AddNode(g, T::tcStr, "V01", "infAdProd", 1, 500, 0, det.infAdProd, "Informações adicionais do produto");
    const bool cont = !Trim(det.obsCont.xTexto).empty(), fisco = !Trim(det.obsFisco.xTexto).empty();
    if (cont || fisco) {
        xmlNodePtr obs = AddGroup(g, "obsItem");
        if (cont) {
            xmlNodePtr o = AddGroup(obs, "obsCont");
            SetAttr(o, "xCampo", Trim(det.obsCont.xCampo));
            AddNode(o, T::tcStr, "VA05", "xTexto", 1, 60, 1, det.obsCont.xTexto, "Conteúdo do campo");
        }
        if (fisco) {
            xmlNodePtr o = AddGroup(obs, "obsFisco");
            SetAttr(o, "xCampo", Trim(det.obsFisco.xCampo));
            AddNode(o, T::tcStr, "VA08", "xTexto", 1, 60, 1, det.obsFisco.xTexto, "Conteúdo do campo");
        }
    }
    AddNode(g, T::tcDe2, "VB01", "vItem", 1, 15, 0, det.vItem, "Valor total do item");
    if (!Trim(det.DFeReferenciado.chaveAcesso).empty()) {
        xmlNodePtr r = AddGroup(g, "DFeReferenciado");
        AddNode(r, T::tcEsp, "VC02", "chaveAcesso", 44, 44, 1, OnlyDigits(det.DFeReferenciado.chaveAcesso),
                "Chave de acesso do DF-e referenciado");
        AddNode(r, T::tcInt, "VC03", "nItem", 1, 3, 0, I(det.DFeReferenciado.nItem),
                "Número do item referenciado");
    }
}

void TNFeXmlWriter::Gerar_Prod(xmlNodePtr det, TProd& p) {
    xmlNodePtr g = AddGroup(det, "prod");
    const bool semGtinObrigatorio =
        VersaoDF >= 4.0 && NFe.Ide.dEmi.DateOnly() > LocalDateTime::Date(2018, 12, 1);
    for (std::string* ean : {&p.cEAN, &p.cEANTrib})
        if (semGtinObrigatorio && Trim(*ean).empty()) *ean = "SEM GTIN";
    if (p.nItem == 1 && tpAmb == TZuTipoAmbiente::taHomologacao &&
        (ModeloDF == 65 || NFe.Ide.tpImp == TZuTipoImpressao::tiSimplificadoTipo2))
        p.xProd = kXProdHomologacao;

    auto gtin = [&](const char* id, const char* tag, const std::string& code) {
        AddNode(g, T::tcStr, id, tag, 0, 14, 1, code, "GTIN");
        std::string c = Trim(code);
        if (!c.empty() && c != "SEM GTIN") AdicionarAlerta(id, tag, "GTIN", ValidarGTIN(c));
    };
    AddNode(g, T::tcStr, "I02", "cProd", 1, 60, 1, p.cProd, "Código do produto ou serviço");
    gtin("I03", "cEAN", p.cEAN);
    AddNode(g, T::tcStr, "I03a", "cBarra", 3, 30, 0, p.cBarra, "Código de barras diferente do GTIN");
    AddNode(g, T::tcStr, "I04", "xProd", 1, 120, 1, p.xProd, "Descrição do produto ou serviço");
    AddNode(g, T::tcStr, "I05", "NCM", 2, 8, 1, OnlyDigits(p.NCM), "Código NCM");
    AlertaOcorrencias(p.NVE.Count(), 8, "I05a", "NVE");
    for (const auto& n : p.NVE)
        AddNode(g, T::tcStr, "I05a", "NVE", 6, 6, 1, n.NVE, "Nomenclatura de valor aduaneiro");
    const std::string cest = OnlyDigits(p.CEST);
    if (!cest.empty()) {
        AddNode(g, T::tcStr, "I05c", "CEST", 7, 7, 1, cest, "Código CEST");
        if (p.indEscala != TIndEscala::ieNenhum)
            AddNode(g, T::tcStr, "I05d", "indEscala", 1, 1, 0, Code(p.indEscala),
                    "Indicador de escala relevante");
        AddNode(g, T::tcStr, "I05e", "CNPJFab", 14, 14, 0, OnlyDigits(p.CNPJFab), "CNPJ do fabricante");
    }
    AddNode(g, T::tcStr, "I05f", "cBenef", 8, 10, 0, p.cBenef, "Código de benefício fiscal");
    AlertaOcorrencias(p.CredPresumido.Count(), 4, "I05g", "gCred");
    for (const auto& c : p.CredPresumido) {
        xmlNodePtr cr = AddGroup(g, "gCred");
        AddNode(cr, T::tcStr, "I05h", "cCredPresumido", 8, 10, 1, c.cCredPresumido,
                "Código de crédito presumido");
        AddNode(cr, T::tcDe4, "I05i", "pCredPresumido", 1, 7, 1, c.pCredPresumido,
                "Percentual do crédito presumido");
        AddNode(cr, T::tcDe2, "I05j", "vCredPresumido", 1, 15, 1, c.vCredPresumido,
                "Valor do crédito presumido");
    }
    if (p.tpCredPresIBSZFM != TTpCredPresIBSZFM::tcpNenhum)
        AddNode(g, T::tcStr, "I05k", "tpCredPresIBSZFM", 1, 1, 1, Code(p.tpCredPresIBSZFM),
                "Tipo de crédito presumido do IBS na ZFM");
    AddNode(g, T::tcStr, "I06", "EXTIPI", 2, 3, 0, p.EXTIPI, "EX da TIPI");
    AddNode(g, T::tcEsp, "I08", "CFOP", 4, 4, 1, OnlyDigits(p.CFOP),
            "Código fiscal de operações e prestações");
    AddNode(g, T::tcStr, "I09", "uCom", 1, 6, 1, p.uCom, "Unidade comercial");
    AddNode(g, T::tcDe4, "I10", "qCom", 1, 15, 1, p.qCom, "Quantidade comercial");
    AddNode(g, FormatoValor10ou4, "I10a", "vUnCom", 1, 21, 1, p.vUnCom, "Valor unitário de comercialização");
    AddNode(g, T::tcDe2, "I11", "vProd", 1, 15, 1, p.vProd, "Valor total bruto dos produtos ou serviços");
    gtin("I12", "cEANTrib", p.cEANTrib);
    AddNode(g, T::tcStr, "I12a", "cBarraTrib", 3, 30, 0, p.cBarraTrib,
            "Código de barras da unidade tributável");
    AddNode(g, T::tcStr, "I13", "uTrib", 1, 6, 1, p.uTrib, "Unidade tributável");
    AddNode(g, T::tcDe4, "I14", "qTrib", 1, 15, 1, p.qTrib, "Quantidade tributável");
    AddNode(g, FormatoValor10ou4, "I14a", "vUnTrib", 1, 21, 1, p.vUnTrib, "Valor unitário de tributação");
    AddNode(g, T::tcDe2, "I15", "vFrete", 1, 15, 0, p.vFrete, "Valor total do frete");
    AddNode(g, T::tcDe2, "I16", "vSeg", 1, 15, 0, p.vSeg, "Valor total do seguro");
    AddNode(g, T::tcDe2, "I17", "vDesc", 1, 15, 0, p.vDesc, "Valor do desconto");
    AddNode(g, T::tcDe2, "I17a", "vOutro", 1, 15, 0, p.vOutro, "Outras despesas acessórias");
    AddNode(g, T::tcStr, "I17b", "indTot", 1, 1, 1, Code(p.IndTot),
            "Indica se o valor compõe o total da NF-e");
    if (p.indBemMovelUsado == TIndicadorEx::tieSim)
        AddNode(g, T::tcStr, "I17c", "indBemMovelUsado", 1, 1, 1, Code(p.indBemMovelUsado),
                "Bem móvel usado");

    AlertaOcorrencias(p.DI.Count(), 100, "I18", "DI");
    for (const auto& di : p.DI) {
        xmlNodePtr d = AddGroup(g, "DI");
        AddNode(d, T::tcStr, "I19", "nDI", 1, 15, 1, di.nDi, "Número do documento de importação");
        AddNode(d, T::tcDat, "I20", "dDI", 10, 10, 1, di.dDi, "Data de registro do documento de importação");
        AddNode(d, T::tcStr, "I21", "xLocDesemb", 1, 60, 1, di.xLocDesemb, "Local de desembaraço");
        AddNode(d, T::tcStr, "I22", "UFDesemb", 2, 2, 1, di.UFDesemb, "UF do desembaraço");
        AddNode(d, T::tcDat, "I23", "dDesemb", 10, 10, 1, di.dDesemb, "Data do desembaraço");
        AddNode(d, T::tcStr, "I23a", "tpViaTransp", 1, 2, 1, Code(di.tpViaTransp),
                "Via de transporte internacional");
        AddNode(d, T::tcDe2, "I23b", "vAFRMM", 1, 15, di.tpViaTransp == TTipoViaTransp::tvMaritima ? 1 : 0,
                di.vAFRMM, "Valor do AFRMM");
        AddNode(d, T::tcStr, "I23c", "tpIntermedio", 1, 1, 1, Code(di.tpIntermedio), "Forma de importação");
        if (!OnlyDigits(di.CNPJ).empty()) AddNodeCNPJCPF(d, "I23d", "I23d", di.CNPJ, true, false);
        AddNode(d, T::tcStr, "I23e", "UFTerceiro", 2, 2, 0, di.UFTerceiro,
                "UF do adquirente ou encomendante");
        AddNode(d, T::tcStr, "I24", "cExportador", 1, 60, 1, di.cExportador, "Código do exportador");
        AlertaOcorrencias(di.adi.Count(), 999, "I25", "adi");
        for (const auto& a : di.adi) {
            xmlNodePtr ad = AddGroup(d, "adi");
            AddNode(ad, T::tcInt, "I26", "nAdicao", 1, 3, 0, I(a.nAdicao), "Número da adição");
            AddNode(ad, T::tcInt, "I27", "nSeqAdic", 1, 5, 1, I(a.nSeqAdi),
                    "Número sequencial do item na adição");
            AddNode(ad, T::tcStr, "I28", "cFabricante", 1, 60, 1, a.cFabricante,
                    "Código do fabricante estrangeiro");
            AddNode(ad, T::tcDe2, "I29", "vDescDI", 1, 15, 0, a.vDescDI, "Valor do desconto do item da DI");
            AddNode(ad, T::tcStr, "I29a", "nDraw", 1, 20, 0, a.nDraw,
                    "Número do ato concessório de drawback");
        }
    }
    AlertaOcorrencias(p.detExport.Count(), 500, "I50", "detExport");
    for (const auto& e : p.detExport) {
        xmlNodePtr d = AddGroup(g, "detExport");
        AddNode(d, T::tcStr, "I51", "nDraw", 1, 20, 0, e.nDraw, "Número do ato concessório de drawback");
        if (!Trim(e.nRE).empty() || !Trim(e.chNFe).empty() || Pos(e.qExport)) {
            xmlNodePtr x = AddGroup(d, "exportInd");
            AddNode(x, T::tcStr, "I53", "nRE", 0, 12, 1, e.nRE, "Número do registro de exportação");
            AddNode(x, T::tcStr, "I54", "chNFe", 44, 44, 1, OnlyDigits(e.chNFe),
                    "Chave de acesso da NF-e recebida");
            AddNode(x, T::tcDe4, "I55", "qExport", 1, 15, 1, e.qExport, "Quantidade exportada");
        }
    }
    AddNode(g, T::tcStr, "I60", "xPed", 1, 15, 0, p.xPed, "Número do pedido de compra");
    AddNode(g, T::tcStr, "I61", "nItemPed", 1, 6, 0, OnlyDigits(p.nItemPed), "Item do pedido de compra");
    AddNode(g, T::tcStr, "I70", "nFCI", 36, 36, 0, p.nFCI, "Número de controle da FCI");
    AlertaOcorrencias(p.rastro.Count(), 500, "I80", "rastro");
    for (const auto& r : p.rastro) {
        xmlNodePtr d = AddGroup(g, "rastro");
        AddNode(d, T::tcStr, "I81", "nLote", 1, 20, 1, r.nLote, "Número do lote do produto");
        AddNode(d, T::tcDe3, "I82", "qLote", 1, 11, 1, r.qLote, "Quantidade de produto no lote");
        AddNode(d, T::tcDat, "I83", "dFab", 10, 10, 1, r.dFab, "Data de fabricação");
        AddNode(d, T::tcDat, "I84", "dVal", 10, 10, 1, r.dVal, "Data de validade");
        AddNode(d, T::tcStr, "I85", "cAgreg", 1, 20, 0, r.cAgreg, "Código de agregação");
    }

    // One specific product group at most, in the layout's order of choice.
    const auto& v = p.veicProd;
    if (!Trim(v.chassi).empty()) {
        xmlNodePtr d = AddGroup(g, "veicProd");
        AddNode(d, T::tcStr, "J02", "tpOp", 1, 1, 1, v.tpOP, "Tipo da operação");
        AddNode(d, T::tcStr, "J03", "chassi", 17, 17, 1, v.chassi, "Chassi do veículo");
        AddNode(d, T::tcStr, "J04", "cCor", 1, 4, 1, v.cCor, "Cor");
        AddNode(d, T::tcStr, "J05", "xCor", 1, 40, 1, v.xCor, "Descrição da cor");
        AddNode(d, T::tcStr, "J06", "pot", 1, 4, 1, v.pot, "Potência do motor");
        AddNode(d, T::tcStr, "J07", "cilin", 1, 4, 1, v.Cilin, "Cilindradas");
        AddNode(d, T::tcStr, "J08", "pesoL", 1, 9, 1, v.pesoL, "Peso líquido");
        AddNode(d, T::tcStr, "J09", "pesoB", 1, 9, 1, v.pesoB, "Peso bruto");
        AddNode(d, T::tcStr, "J10", "nSerie", 1, 9, 1, v.nSerie, "Serial");
        AddNode(d, T::tcStr, "J11", "tpComb", 1, 2, 1, v.tpComb, "Tipo de combustível");
        AddNode(d, T::tcStr, "J12", "nMotor", 1, 21, 1, v.nMotor, "Número do motor");
        AddNode(d, T::tcStr, "J13", "CMT", 1, 9, 1, v.CMT, "Capacidade máxima de tração");
        AddNode(d, T::tcStr, "J14", "dist", 1, 4, 1, v.dist, "Distância entre eixos");
        AddNode(d, T::tcInt, "J16", "anoMod", 4, 4, 1, I(v.anoMod), "Ano modelo de fabricação");
        AddNode(d, T::tcInt, "J17", "anoFab", 4, 4, 1, I(v.anoFab), "Ano de fabricação");
        AddNode(d, T::tcStr, "J18", "tpPint", 1, 1, 1, v.tpPint, "Tipo de pintura");
        AddNode(d, T::tcInt, "J19", "tpVeic", 1, 2, 1, I(v.tpVeic), "Tipo de veículo");
        AddNode(d, T::tcInt, "J20", "espVeic", 1, 1, 1, I(v.espVeic), "Espécie de veículo");
        AddNode(d, T::tcStr, "J21", "VIN", 1, 1, 1, v.VIN, "Condição do VIN");
        AddNode(d, T::tcStr, "J22", "condVeic", 1, 1, 1, Code(v.condVeic), "Condição do veículo");
        AddNode(d, T::tcStr, "J23", "cMod", 1, 6, 1, v.cMod, "Código marca modelo");
        AddNode(d, T::tcStr, "J24", "cCorDENATRAN", 1, 2, 1, v.cCorDENATRAN, "Código da cor DENATRAN");
        AddNode(d, T::tcInt, "J25", "lota", 1, 3, 1, I(v.lota), "Capacidade máxima de lotação");
        AddNode(d, T::tcInt, "J26", "tpRest", 1, 1, 1, I(v.tpRest), "Restrição");
    } else if (!p.med.Empty()) {
        AlertaOcorrencias(p.med.Count(), VersaoDF >= 4.0 ? 1 : 500, "K01", "med");
        for (const auto& m : p.med) {
            xmlNodePtr d = AddGroup(g, "med");
            AddNode(d, T::tcStr, "K01a", "cProdANVISA", 11, 13, 1, m.cProdANVISA,
                    "Código de produto da ANVISA");
            AddNode(d, T::tcStr, "K01b", "xMotivoIsencao", 1, 255, 0, m.xMotivoIsencao,
                    "Motivo da isenção da ANVISA");
            AddNode(d, T::tcDe2, "K06", "vPMC", 1, 15, 1, m.vPMC, "Preço máximo ao consumidor");
        }
    } else if (!p.arma.Empty()) {
        AlertaOcorrencias(p.arma.Count(), 500, "L01", "arma");
        for (const auto& a : p.arma) {
            xmlNodePtr d = AddGroup(g, "arma");
            AddNode(d, T::tcStr, "L02", "tpArma", 1, 1, 1, Code(a.tpArma), "Indicador do tipo de arma");
            AddNode(d, T::tcStr, "L03", "nSerie", 1, 15, 1, a.nSerie, "Número de série da arma");
            AddNode(d, T::tcStr, "L04", "nCano", 1, 15, 1, a.nCano, "Número de série do cano");
            AddNode(d, T::tcStr, "L05", "descr", 1, 256, 1, a.descr, "Descrição completa da arma");
        }
    } else if (p.comb.cProdANP > 0) {
        Gerar_Comb(g, p.comb);
    } else if (!Trim(p.nRECOPI).empty()) {
        AddNode(g, T::tcStr, "LB01", "nRECOPI", 20, 20, 1, p.nRECOPI, "Número do RECOPI");
    }
}

void TNFeXmlWriter::Gerar_Comb(xmlNodePtr prod, const TComb& c) {
    xmlNodePtr g = AddGroup(prod, "comb");
    AddNode(g, T::tcInt, "LA02", "cProdANP", 9, 9, 1, I(c.cProdANP), "Código de produto da ANP");
    AddNode(g, T::tcStr, "LA03", "descANP", 2, 95, 1, c.descANP, "Descrição do produto conforme ANP");
    if (c.cProdANP == 210203001) {
        // The layout caps these at 100 and accepts 100 only as "100.00".
        auto perc = [&](const char* id, const char* tag, Money v, const char* desc) {
            AddNode(g, v == Money(100.0) ? T::tcDe2 : T::tcDe4, id, tag, 1, 7, 1, v, desc);
        };
        perc("LA03a", "pGLP", c.pGLP, "Percentual do GLP derivado do petróleo");
        perc("LA03b", "pGNn", c.pGNn, "Percentual de gás natural nacional");
        perc("LA03c", "pGNi", c.pGNi, "Percentual de gás natural importado");
    }
    AddNode(g, T::tcDe2, "LA03d", "vPart", 1, 15, 0, c.vPart, "Valor de partida");
    AddNode(g, T::tcEsp, "LA04", "CODIF", 1, 21, 0, c.CODIF, "Código de autorização CODIF");
    AddNode(g, T::tcDe4, "LA05", "qTemp", 1, 16, 0, c.qTemp, "Quantidade faturada à temperatura ambiente");
    AddNode(g, T::tcStr, "LA06", "UFCons", 2, 2, 1, c.UFcons, "UF de consumo");
    if (Pos(c.CIDE.qBCProd) || Pos(c.CIDE.vAliqProd) || Pos(c.CIDE.vCIDE)) {
        xmlNodePtr d = AddGroup(g, "CIDE");
        AddNode(d, T::tcDe4, "LA08", "qBCProd", 1, 16, 1, c.CIDE.qBCProd, "BC da CIDE");
        AddNode(d, T::tcDe4, "LA09", "vAliqProd", 1, 15, 1, c.CIDE.vAliqProd, "Alíquota da CIDE");
        AddNode(d, T::tcDe2, "LA10", "vCIDE", 1, 15, 1, c.CIDE.vCIDE, "Valor da CIDE");
    }
    if (c.encerrante.nBico > 0) {
        xmlNodePtr d = AddGroup(g, "encerrante");
        AddNode(d, T::tcInt, "LA12", "nBico", 1, 3, 1, I(c.encerrante.nBico), "Número do bico");
        AddNode(d, T::tcInt, "LA13", "nBomba", 1, 3, 0, I(c.encerrante.nBomba), "Número da bomba");
        AddNode(d, T::tcInt, "LA14", "nTanque", 1, 3, 1, I(c.encerrante.nTanque), "Número do tanque");
        AddNode(d, T::tcDe3, "LA15", "vEncIni", 1, 15, 1, c.encerrante.vEncIni, "Encerrante no início");
        AddNode(d, T::tcDe3, "LA16", "vEncFin", 1, 15, 1, c.encerrante.vEncFin, "Encerrante no final");
    }
    AddNode(g, T::tcDe4, "LA17", "pBio", 1, 7, 0, c.pBio, "Percentual do índice de mistura do biodiesel");
    AlertaOcorrencias(c.origComb.Count(), 30, "LA18", "origComb");
    for (const auto& o : c.origComb) {
        xmlNodePtr d = AddGroup(g, "origComb");
        AddNode(d, T::tcStr, "LA19", "indImport", 1, 1, 1, Code(o.indImport), "Indicador de importação");
        AddNode(d, T::tcInt, "LA20", "cUFOrig", 2, 2, 1, I(o.cUFOrig), "UF de origem");
        AddNode(d, T::tcDe4, "LA21", "pOrig", 1, 7, 1, o.pOrig, "Percentual originário");
    }
}

// ---- item taxes -----------------------------------------------------------------

void TNFeXmlWriter::Gerar_Imposto(xmlNodePtr det, TDetCollectionItem& d) {
    auto& imp = d.Imposto;
    const auto& ide = NFe.Ide;
    xmlNodePtr g = AddGroup(det, "imposto");
    AddNode(g, T::tcDe2, "M02", "vTotTrib", 1, 15, 0, imp.vTotTrib, "Valor aproximado total de tributos");

    // Credit and debit notes (and government purchases paid by the buyer)
    // carry the regular taxes only when they adjust the operation itself.
    const bool notaCredDeb = ide.finNFe == TFinalidadeNFe::fnCredito ||
                             ide.finNFe == TFinalidadeNFe::fnDebito ||
                             ide.gCompraGov.tpOperGov == TtpOperGov::togRecebimentoPag;
    const bool regulares = !notaCredDeb || ide.tpNFCredito == TtpNFCredito::tcRetorno ||
                           ide.tpNFCredito == TtpNFCredito::tcReducaoValores ||
                           ide.tpNFCredito == TtpNFCredito::tcRetornoRecusaParcial ||
                           ide.tpNFDebito == TtpNFDebito::tdPerdaEmEstoque;
    const bool semPrimeiraParte = notaCredDeb && ide.tpNFDebito == TtpNFDebito::tdPagamentoAntecipado;
    if (regulares) {
        if (!semPrimeiraParte) {
            const bool issqn = imp.ISSQN.cSitTrib != TISSQNcSitTrib::ISSQNcSitTribVazio ||
                               !Trim(imp.ISSQN.cListServ).empty();
            if (issqn) {
                Gerar_IPI(g, imp.IPI);
                Gerar_ISSQN(g, imp.ISSQN);
            } else {
                Gerar_ICMS(g, imp.ICMS);
                Gerar_IPI(g, imp.IPI);
                Gerar_II(g, imp.II, OnlyDigits(d.Prod.CFOP));
            }
        }
        Gerar_PIS_COFINS(g, imp);
        if (Pos(imp.ICMSUFDest.pICMSInterPart)) Gerar_ICMSUFDest(g, imp.ICMSUFDest);
    }
    if (!Trim(imp.ISel.CSTIS).empty() && imp.ISel.vBCIS > 0) Gerar_IS(g, imp.ISel);
    Gerar_IBSCBS(g, imp.IBSCBS);
}

void TNFeXmlWriter::Gerar_FCP(xmlNodePtr g, const TICMS& i, int occ) {
    if (!(Pos(i.vBCFCP) || Pos(i.pFCP) || Pos(i.vFCP))) return;
    AddNode(g, T::tcDe2, "N17a", "vBCFCP", 1, 15, occ, i.vBCFCP, "Base de cálculo do FCP");
    AddNode(g, FormatoValor4ou2, "N17b", "pFCP", 1, 7, occ, i.pFCP, "Percentual do FCP");
    AddNode(g, T::tcDe2, "N17c", "vFCP", 1, 15, occ, i.vFCP, "Valor do FCP");
}

void TNFeXmlWriter::Gerar_FCPST(xmlNodePtr g, const TICMS& i, int occ) {
    if (!(Pos(i.vBCFCPST) || Pos(i.pFCPST) || Pos(i.vFCPST))) return;
    AddNode(g, T::tcDe2, "N23a", "vBCFCPST", 1, 15, occ, i.vBCFCPST, "Base de cálculo do FCP retido por ST");
    AddNode(g, FormatoValor4ou2, "N23b", "pFCPST", 1, 7, occ, i.pFCPST, "Percentual do FCP retido por ST");
    AddNode(g, T::tcDe2, "N23d", "vFCPST", 1, 15, occ, i.vFCPST, "Valor do FCP retido por ST");
}

void TNFeXmlWriter::Gerar_Deson(xmlNodePtr g, const TICMS& i) {
    if (!Pos(i.vICMSDeson)) return;
    AddNode(g, T::tcDe2, "N28a", "vICMSDeson", 1, 15, 1, i.vICMSDeson, "Valor do ICMS desonerado");
    AddNode(g, T::tcStr, "N28", "motDesICMS", 1, 2, 1, Code(i.motDesICMS), "Motivo da desoneração do ICMS");
    if (i.indDeduzDeson != TIndicadorEx::tieNenhum)
        AddNode(g, T::tcStr, "N28b", "indDeduzDeson", 1, 1, 1, Code(i.indDeduzDeson),
                "Indica se o ICMS desonerado é deduzido do item");
}

void TNFeXmlWriter::Gerar_DesonST(xmlNodePtr g, const TICMS& i) {
    if (!Pos(i.vICMSSTDeson)) return;
    AddNode(g, T::tcDe2, "N33a", "vICMSSTDeson", 1, 15, 1, i.vICMSSTDeson, "Valor do ICMS-ST desonerado");
    AddNode(g, T::tcStr, "N33b", "motDesICMSST", 1, 2, 1, Code(i.motDesICMSST),
            "Motivo da desoneração do ICMS-ST");
}

void TNFeXmlWriter::Gerar_ST(xmlNodePtr g, const TICMS& i, bool pMVASTDe2) {
    AddNode(g, T::tcStr, "N18", "modBCST", 1, 1, 1, Code(i.modBCST),
            "Modalidade de determinação da BC do ICMS ST");
    AddNode(g, pMVASTDe2 ? T::tcDe2 : FormatoValor4ou2, "N19", "pMVAST", 1, 7, 0, i.pMVAST,
            "Percentual da margem de valor adicionado do ICMS ST");
    AddNode(g, FormatoValor4ou2, "N20", "pRedBCST", 1, 7, 0, i.pRedBCST,
            "Percentual da redução de BC do ICMS ST");
    AddNode(g, T::tcDe2, "N21", "vBCST", 1, 15, 1, i.vBCST, "Valor da BC do ICMS ST");
    AddNode(g, FormatoValor4ou2, "N22", "pICMSST", 1, 7, 1, i.pICMSST, "Alíquota do imposto do ICMS ST");
    AddNode(g, T::tcDe2, "N23", "vICMSST", 1, 15, 1, i.vICMSST, "Valor do ICMS ST");
    Gerar_FCPST(g, i, 1);
}

// ICMS60, ICMSSN500: the ST retained before and the effective values.
void TNFeXmlWriter::Gerar_ICMS_Retido(xmlNodePtr g, const TICMS& i) {
    const bool forcar938 = ForcarAplica(opcoes_.ForcarGerarTagRejeicao938);
    if (Pos(i.vBCSTRet) || Pos(i.pST) || Pos(i.vICMSSubstituto) || Pos(i.vICMSSTRet) || forcar938) {
        AddNode(g, T::tcDe2, "N26", "vBCSTRet", 1, 15, 1, i.vBCSTRet, "Valor da BC do ICMS ST retido");
        AddNode(g, FormatoValor4ou2, "N26a", "pST", 1, 7, 1, i.pST,
                "Alíquota suportada pelo consumidor final");
        AddNode(g, T::tcDe2, "N26b", "vICMSSubstituto", 1, 15, forcar938 ? 1 : 0, i.vICMSSubstituto,
                "Valor do ICMS próprio do substituto");
        AddNode(g, T::tcDe2, "N27", "vICMSSTRet", 1, 15, 1, i.vICMSSTRet, "Valor do ICMS ST retido");
    }
    if (Pos(i.vBCFCPSTRet) || Pos(i.pFCPSTRet) || Pos(i.vFCPSTRet)) {
        AddNode(g, T::tcDe2, "N27a", "vBCFCPSTRet", 1, 15, 1, i.vBCFCPSTRet,
                "BC do FCP retido anteriormente por ST");
        AddNode(g, FormatoValor4ou2, "N27b", "pFCPSTRet", 1, 7, 1, i.pFCPSTRet,
                "Percentual do FCP retido por ST");
        AddNode(g, T::tcDe2, "N27d", "vFCPSTRet", 1, 15, 1, i.vFCPSTRet, "Valor do FCP retido por ST");
    }
    const bool forcar906 = NFe.Ide.indFinal == TConsumidorFinal::cfConsumidorFinal &&
                           ForcarAplica(opcoes_.ForcarGerarTagRejeicao906);
    if (Pos(i.pRedBCEfet) || Pos(i.vBCEfet) || Pos(i.pICMSEfet) || Pos(i.vICMSEfet) || forcar906) {
        AddNode(g, FormatoValor4ou2, "N34", "pRedBCEfet", 1, 7, 1, i.pRedBCEfet,
                "Percentual de redução da BC efetiva");
        AddNode(g, T::tcDe2, "N35", "vBCEfet", 1, 15, 1, i.vBCEfet, "Valor da BC efetiva");
        AddNode(g, FormatoValor4ou2, "N36", "pICMSEfet", 1, 7, 1, i.pICMSEfet, "Alíquota do ICMS efetiva");
        AddNode(g, T::tcDe2, "N37", "vICMSEfet", 1, 15, 1, i.vICMSEfet, "Valor do ICMS efetivo");
    }
}

void TNFeXmlWriter::Gerar_ICMS(xmlNodePtr imposto, const TICMS& icms) {
    xmlNodePtr g = AddGroup(imposto, "ICMS");
    const bool monofasico = icms.CST == TCSTIcms::cst02 || icms.CST == TCSTIcms::cst15 ||
                            icms.CST == TCSTIcms::cst53 || icms.CST == TCSTIcms::cst61;
    const auto crt = NFe.Emit.CRT;
    if (monofasico || crt == TCRT::crtSimplesExcessoReceita || crt == TCRT::crtRegimeNormal)
        Gerar_ICMS_CST(g, icms);
    else
        Gerar_ICMS_CSOSN(g, icms);
}

void TNFeXmlWriter::Gerar_ICMS_CST(xmlNodePtr icms, const TICMS& i) {
    using C = TCSTIcms;
    const char* tag = nullptr;
    switch (i.CST) {
        case C::cst00:
            tag = "ICMS00";
            break;
        case C::cst02:
            tag = "ICMS02";
            break;
        case C::cst10:
            tag = "ICMS10";
            break;
        case C::cst15:
            tag = "ICMS15";
            break;
        case C::cst20:
        case C::cstPart20:
            tag = "ICMS20";
            break;
        case C::cst30:
            tag = "ICMS30";
            break;
        case C::cst40:
        case C::cst41:
        case C::cst50:
            tag = "ICMS40";
            break;
        case C::cst51:
            tag = "ICMS51";
            break;
        case C::cst53:
            tag = "ICMS53";
            break;
        case C::cst60:
            tag = "ICMS60";
            break;
        case C::cst61:
            tag = "ICMS61";
            break;
        case C::cst70:
            tag = "ICMS70";
            break;
        case C::cst90:
            tag = "ICMS90";
            break;
        case C::cstPart10:
        case C::cstPart90:
            tag = "ICMSPart";
            break;
        case C::cstRep41:
            tag = "ICMSST";
            break;
        case C::cstRep60:
            tag = VersaoDF >= 4.0 ? "ICMSST" : "ICMS60";
            break;
        default:
            break;
    }
    if (!tag) {
        AdicionarAlerta("N12", "CST", "Tributação do ICMS", "Conteúdo inválido");
        return;
    }
    xmlNodePtr g = AddGroup(icms, tag);
    const std::string tagStr = tag;
    AddNode(g, T::tcStr, "N11", "orig", 1, 1, 1, Code(i.orig), "Origem da mercadoria");
    std::string cst = Code(i.CST).substr(0, 2);
    AddNode(g, T::tcStr, "N12", "CST", 2, 2, 1, cst, "Tributação do ICMS");
    auto proprio = [&](bool pRedBC, TZuTipoCampo tipoRedBC, int occRedBC) {
        AddNode(g, T::tcStr, "N13", "modBC", 1, 1, 1, Code(i.modBC),
                "Modalidade de determinação da BC do ICMS");
        if (pRedBC && tagStr != "ICMS90" && tagStr != "ICMSPart")
            AddNode(g, tipoRedBC, "N14", "pRedBC", 1, 7, occRedBC, i.pRedBC, "Percentual da redução de BC");
        AddNode(g, T::tcDe2, "N15", "vBC", 1, 15, 1, i.vBC, "Valor da BC do ICMS");
        if (tagStr == "ICMS90" || tagStr == "ICMSPart")
            AddNode(g, tipoRedBC, "N14", "pRedBC", 1, 7, occRedBC, i.pRedBC, "Percentual da redução de BC");
        AddNode(g, FormatoValor4ou2, "N16", "pICMS", 1, 7, 1, i.pICMS, "Alíquota do imposto");
        AddNode(g, T::tcDe2, "N17", "vICMS", 1, 15, 1, i.vICMS, "Valor do ICMS");
    };
    const bool part10 = i.CST == C::cstPart10;
    switch (i.CST) {
        case C::cst00:
            proprio(false, FormatoValor4ou2, 0);
            Gerar_FCP(g, i, 1);
            break;
        case C::cst02:
            AddNode(g, T::tcDe4, "N37a", "qBCMono", 1, 15, 0, i.qBCMono, "Quantidade tributada");
            AddNode(g, T::tcDe4, "N37b", "adRemICMS", 1, 7, 1, i.adRemICMS, "Alíquota ad rem do imposto");
            AddNode(g, T::tcDe2, "N37c", "vICMSMono", 1, 15, 1, i.vICMSMono, "Valor do ICMS próprio");
            break;
        case C::cst15:
            AddNode(g, T::tcDe4, "N37a", "qBCMono", 1, 15, 0, i.qBCMono, "Quantidade tributada");
            AddNode(g, T::tcDe4, "N37b", "adRemICMS", 1, 7, 1, i.adRemICMS, "Alíquota ad rem do imposto");
            AddNode(g, T::tcDe2, "N37c", "vICMSMono", 1, 15, 1, i.vICMSMono, "Valor do ICMS próprio");
            AddNode(g, T::tcDe4, "N37d", "qBCMonoReten", 1, 15, 0, i.qBCMonoReten,
                    "Quantidade tributada sujeita a retenção");
            AddNode(g, T::tcDe4, "N37e", "adRemICMSReten", 1, 7, 1, i.adRemICMSReten,
                    "Alíquota ad rem com retenção");
            AddNode(g, T::tcDe2, "N37f", "vICMSMonoReten", 1, 15, 1, i.vICMSMonoReten,
                    "Valor do ICMS com retenção");
            if (Pos(i.pRedAdRem)) {
                AddNode(g, T::tcDe2, "N37g", "pRedAdRem", 1, 5, 1, i.pRedAdRem,
                        "Percentual de redução do ad rem");
                AddNode(g, T::tcStr, "N37h", "motRedAdRem", 1, 1, 1, Code(i.motRedAdRem),
                        "Motivo da redução do ad rem");
            }
            break;
        case C::cst10:
            proprio(false, T::tcDe2, 0);
            Gerar_FCP(g, i, 1);
            Gerar_ST(g, i, false);
            Gerar_DesonST(g, i);
            break;
        case C::cst20:
        case C::cstPart20:
            proprio(true, FormatoValor4ou2, 1);
            Gerar_FCP(g, i, 1);
            Gerar_Deson(g, i);
            break;
        case C::cst30:
            Gerar_ST(g, i, false);
            Gerar_Deson(g, i);
            break;
        case C::cst40:
        case C::cst41:
        case C::cst50:
            Gerar_Deson(g, i);
            break;
        case C::cst51: {
            // RJ, SP and PR require the deferral fields even when zero.
            const int occ = NFe.Ide.cUF == 33 || NFe.Ide.cUF == 35 || NFe.Ide.cUF == 41 ? 1 : 0;
            if (i.modBC != TDeterminacaoBaseIcms::dbiNenhum)
                AddNode(g, T::tcStr, "N13", "modBC", 1, 1, occ, Code(i.modBC),
                        "Modalidade de determinação da BC do ICMS");
            AddNode(g, FormatoValor4ou2, "N14", "pRedBC", 1, 7, occ, i.pRedBC, "Percentual da redução de BC");
            AddNode(g, T::tcStr, "N14a", "cBenefRBC", 8, 10, 0, i.cBenefRBC,
                    "Código de benefício fiscal da redução de BC");
            AddNode(g, T::tcDe2, "N15", "vBC", 1, 15, occ, i.vBC, "Valor da BC do ICMS");
            AddNode(g, FormatoValor4ou2, "N16", "pICMS", 1, 7, occ, i.pICMS, "Alíquota do imposto");
            AddNode(g, T::tcDe2, "N16a", "vICMSOp", 1, 15, occ, i.vICMSOp, "Valor do ICMS da operação");
            AddNode(g, FormatoValor4ou2, "N16b", "pDif", 1, 7, occ, i.pDif, "Percentual do diferimento");
            AddNode(g, T::tcDe2, "N16c", "vICMSDif", 1, 15, occ, i.vICMSDif, "Valor do ICMS diferido");
            AddNode(g, T::tcDe2, "N17", "vICMS", 1, 15, occ, i.vICMS, "Valor do ICMS");
            Gerar_FCP(g, i, 1);
            if (Pos(i.pFCPDif) || Pos(i.vFCPDif) || Pos(i.vFCPEfet)) {
                AddNode(g, FormatoValor4ou2, "N17d", "pFCPDif", 1, 7, 1, i.pFCPDif,
                        "Percentual do diferimento do FCP");
                AddNode(g, T::tcDe2, "N17e", "vFCPDif", 1, 15, 1, i.vFCPDif, "Valor do FCP diferido");
                AddNode(g, T::tcDe2, "N17f", "vFCPEfet", 1, 15, 0, i.vFCPEfet, "Valor efetivo do FCP");
            }
            break;
        }
        case C::cst53:
            AddNode(g, T::tcDe4, "N37a", "qBCMono", 1, 15, 0, i.qBCMono, "Quantidade tributada");
            AddNode(g, T::tcDe4, "N37b", "adRemICMS", 1, 7, 0, i.adRemICMS, "Alíquota ad rem do imposto");
            AddNode(g, T::tcDe2, "N37i", "vICMSMonoOp", 1, 15, 0, i.vICMSMonoOp, "Valor do ICMS da operação");
            AddNode(g, T::tcDe4, "N37j", "pDif", 1, 7, 0, i.pDif, "Percentual do diferimento");
            AddNode(g, T::tcDe2, "N37k", "vICMSMonoDif", 1, 15, 0, i.vICMSMonoDif, "Valor do ICMS diferido");
            AddNode(g, T::tcDe2, "N37c", "vICMSMono", 1, 15, 0, i.vICMSMono, "Valor do ICMS próprio devido");
            AddNode(g, T::tcDe4, "N37l", "qBCMonoDif", 1, 15, 0, i.qBCMonoDif,
                    "Quantidade tributada diferida");
            AddNode(g, T::tcDe4, "N37m", "adRemICMSDif", 1, 7, 0, i.adRemICMSDif, "Alíquota ad rem diferida");
            break;
        case C::cst60:
            Gerar_ICMS_Retido(g, i);
            break;
        case C::cst61:
            AddNode(g, T::tcDe4, "N37n", "qBCMonoRet", 1, 15, 0, i.qBCMonoRet, "Quantidade tributada retida");
            AddNode(g, T::tcDe4, "N37o", "adRemICMSRet", 1, 7, 1, i.adRemICMSRet, "Alíquota ad rem retida");
            AddNode(g, T::tcDe2, "N37p", "vICMSMonoRet", 1, 15, 1, i.vICMSMonoRet, "Valor do ICMS retido");
            break;
        case C::cst70:
            proprio(true, FormatoValor4ou2, 1);
            Gerar_FCP(g, i, 1);
            Gerar_ST(g, i, false);
            Gerar_Deson(g, i);
            Gerar_DesonST(g, i);
            break;
        case C::cst90:
        case C::cstPart90:
        case C::cstPart10: {
            const bool cst90 = i.CST == C::cst90;
            if (Pos(i.vBC) || Pos(i.vICMS) || !cst90) {
                proprio(true, part10 ? T::tcDe2 : FormatoValor4ou2, part10 ? 1 : 0);
                if (cst90) Gerar_FCP(g, i, 0);
            }
            if (Pos(i.vBCST) || Pos(i.vICMSST) || Pos(i.pICMSST) || !cst90) {
                AddNode(g, T::tcStr, "N18", "modBCST", 1, 1, 1, Code(i.modBCST),
                        "Modalidade de determinação da BC do ICMS ST");
                AddNode(g, T::tcDe2, "N19", "pMVAST", 1, 7, 0, i.pMVAST,
                        "Percentual da margem de valor adicionado do ICMS ST");
                AddNode(g, FormatoValor4ou2, "N20", "pRedBCST", 1, 7, 0, i.pRedBCST,
                        "Percentual da redução de BC do ICMS ST");
                AddNode(g, T::tcDe2, "N21", "vBCST", 1, 15, 1, i.vBCST, "Valor da BC do ICMS ST");
                AddNode(g, FormatoValor4ou2, "N22", "pICMSST", 1, 7, 1, i.pICMSST,
                        "Alíquota do imposto do ICMS ST");
                AddNode(g, T::tcDe2, "N23", "vICMSST", 1, 15, 1, i.vICMSST, "Valor do ICMS ST");
                Gerar_FCPST(g, i, cst90 ? 0 : 1);
            }
            if (cst90) {
                Gerar_Deson(g, i);
                Gerar_DesonST(g, i);
            } else {
                AddNode(g, FormatoValor4ou2, "N25", "pBCOp", 1, 7, 1, i.pBCOp,
                        "Percentual da BC da operação própria");
                AddNode(g, T::tcStr, "N24", "UFST", 2, 2, 1, i.UFST, "UF para a qual é devido o ICMS ST");
            }
            break;
        }
        case C::cstRep41:
        case C::cstRep60: {
            if (tagStr == "ICMS60") {
                Gerar_ICMS_Retido(g, i);
                break;
            }
            const bool forcar938 = ForcarAplica(opcoes_.ForcarGerarTagRejeicao938);
            AddNode(g, T::tcDe2, "N26", "vBCSTRet", 1, 15, 1, i.vBCSTRet, "Valor da BC do ICMS ST retido");
            AddNode(g, FormatoValor4ou2, "N26a", "pST", 1, 7, forcar938 ? 1 : 0, i.pST,
                    "Alíquota suportada pelo consumidor final");
            AddNode(g, T::tcDe2, "N26b", "vICMSSubstituto", 1, 15, forcar938 ? 1 : 0, i.vICMSSubstituto,
                    "Valor do ICMS próprio do substituto");
            AddNode(g, T::tcDe2, "N27", "vICMSSTRet", 1, 15, 1, i.vICMSSTRet, "Valor do ICMS ST retido");
            if (Pos(i.vBCFCPSTRet) || Pos(i.pFCPSTRet) || Pos(i.vFCPSTRet)) {
                AddNode(g, T::tcDe2, "N27a", "vBCFCPSTRet", 1, 15, 1, i.vBCFCPSTRet,
                        "BC do FCP retido anteriormente por ST");
                AddNode(g, FormatoValor4ou2, "N27b", "pFCPSTRet", 1, 7, 1, i.pFCPSTRet,
                        "Percentual do FCP retido por ST");
                AddNode(g, T::tcDe2, "N27d", "vFCPSTRet", 1, 15, 1, i.vFCPSTRet,
                        "Valor do FCP retido por ST");
            }
            AddNode(g, T::tcDe2, "N31", "vBCSTDest", 1, 15, 1, i.vBCSTDest,
                    "Valor da BC do ICMS ST da UF de destino");
            AddNode(g, T::tcDe2, "N32", "vICMSSTDest", 1, 15, 1, i.vICMSSTDest,
                    "Valor do ICMS ST da UF de destino");
            if (Pos(i.pRedBCEfet) || Pos(i.vBCEfet) || Pos(i.pICMSEfet) || Pos(i.vICMSEfet)) {
                AddNode(g, FormatoValor4ou2, "N34", "pRedBCEfet", 1, 7, 1, i.pRedBCEfet,
                        "Percentual de redução da BC efetiva");
                AddNode(g, T::tcDe2, "N35", "vBCEfet", 1, 15, 1, i.vBCEfet, "Valor da BC efetiva");
                AddNode(g, FormatoValor4ou2, "N36", "pICMSEfet", 1, 7, 1, i.pICMSEfet,
                        "Alíquota do ICMS efetiva");
                AddNode(g, T::tcDe2, "N37", "vICMSEfet", 1, 15, 1, i.vICMSEfet, "Valor do ICMS efetivo");
            }
            break;
        }
        default:
            break;
    }
}

void TNFeXmlWriter::Gerar_ICMS_CSOSN(xmlNodePtr icms, const TICMS& i) {
    using S = TCSOSNIcms;
    const char* tag = nullptr;
    switch (i.CSOSN) {
        case S::csosn101:
            tag = "ICMSSN101";
            break;
        case S::csosn102:
        case S::csosn103:
        case S::csosn300:
        case S::csosn400:
            tag = "ICMSSN102";
            break;
        case S::csosn201:
            tag = "ICMSSN201";
            break;
        case S::csosn202:
        case S::csosn203:
            tag = "ICMSSN202";
            break;
        case S::csosn500:
            tag = "ICMSSN500";
            break;
        case S::csosn900:
            tag = "ICMSSN900";
            break;
        default:
            break;
    }
    if (!tag) {
        AdicionarAlerta("N12a", "CSOSN", "Código de situação da operação - Simples Nacional",
                        "Conteúdo inválido");
        return;
    }
    xmlNodePtr g = AddGroup(icms, tag);
    const bool origOpcional = i.CSOSN == S::csosn102 || i.CSOSN == S::csosn103 || i.CSOSN == S::csosn300 ||
                              i.CSOSN == S::csosn400 || i.CSOSN == S::csosn900;
    if (!(origOpcional && i.orig == TOrigemMercadoria::oeVazio))
        AddNode(g, T::tcStr, "N11", "orig", 1, 1, 1, Code(i.orig), "Origem da mercadoria");
    AddNode(g, T::tcStr, "N12a", "CSOSN", 3, 3, 1, Code(i.CSOSN),
            "Código de situação da operação - Simples Nacional");
    auto credito = [&](int occ) {
        AddNode(g, FormatoValor4ou2, "N29", "pCredSN", 1, 7, occ, i.pCredSN,
                "Alíquota aplicável de cálculo do crédito");
        AddNode(g, T::tcDe2, "N30", "vCredICMSSN", 1, 15, occ, i.vCredICMSSN, "Valor do crédito do ICMS");
    };
    switch (i.CSOSN) {
        case S::csosn101:
            credito(1);
            break;
        case S::csosn201:
            Gerar_ST(g, i, false);
            credito(1);
            break;
        case S::csosn202:
        case S::csosn203:
            Gerar_ST(g, i, false);
            break;
        case S::csosn500:
            Gerar_ICMS_Retido(g, i);
            break;
        case S::csosn900:
            if (Pos(i.vBC) || Pos(i.vICMS)) {
                AddNode(g, T::tcStr, "N13", "modBC", 1, 1, 1, Code(i.modBC),
                        "Modalidade de determinação da BC do ICMS");
                AddNode(g, T::tcDe2, "N15", "vBC", 1, 15, 1, i.vBC, "Valor da BC do ICMS");
                AddNode(g, FormatoValor4ou2, "N14", "pRedBC", 1, 7, 0, i.pRedBC,
                        "Percentual da redução de BC");
                AddNode(g, FormatoValor4ou2, "N16", "pICMS", 1, 7, 1, i.pICMS, "Alíquota do imposto");
                AddNode(g, T::tcDe2, "N17", "vICMS", 1, 15, 1, i.vICMS, "Valor do ICMS");
            }
            if (Pos(i.vBCST) || Pos(i.vICMSST)) Gerar_ST(g, i, false);
            if (Pos(i.pCredSN)) credito(1);
            break;
        default:
            break;
    }
}

void TNFeXmlWriter::Gerar_IPI(xmlNodePtr imposto, TIPI& ipi) {
    if (ModeloDF != 55) return;
    const bool vazio = !(Pos(ipi.vBC) || Pos(ipi.qUnid) || Pos(ipi.vUnid) || Pos(ipi.pIPI) || Pos(ipi.vIPI));
    if (Trim(ipi.cEnq).empty() && ipi.CST == TCstIpi::ipi00 && vazio) return;
    if (Trim(ipi.cEnq).empty()) ipi.cEnq = "999";
    xmlNodePtr g = AddGroup(imposto, "IPI");
    AddNode(g, T::tcStr, "O03", "CNPJProd", 14, 14, 0, OnlyDigits(ipi.CNPJProd),
            "CNPJ do produtor da mercadoria");
    AddNode(g, T::tcStr, "O04", "cSelo", 1, 60, 0, ipi.cSelo, "Código do selo de controle IPI");
    AddNode(g, T::tcInt, "O05", "qSelo", 1, 12, 0, I(ipi.qSelo), "Quantidade de selo de controle");
    AddNode(g, T::tcStr, "O06", "cEnq", 1, 3, 1, ipi.cEnq, "Código de enquadramento legal do IPI");
    using C = TCstIpi;
    const bool naoTributado = ipi.CST == C::ipi01 || ipi.CST == C::ipi02 || ipi.CST == C::ipi03 ||
                              ipi.CST == C::ipi04 || ipi.CST == C::ipi05 || ipi.CST == C::ipi51 ||
                              ipi.CST == C::ipi52 || ipi.CST == C::ipi53 || ipi.CST == C::ipi54 ||
                              ipi.CST == C::ipi55;
    if (naoTributado) {
        if (!opcoes_.GerarTagIPIparaNaoTributado) return;
        xmlNodePtr nt = AddGroup(g, "IPINT");
        AddNode(nt, T::tcStr, "O09", "CST", 2, 2, 1, Code(ipi.CST), "Código da situação tributária do IPI");
        return;
    }
    xmlNodePtr t = AddGroup(g, "IPITrib");
    AddNode(t, T::tcStr, "O09", "CST", 2, 2, 1, Code(ipi.CST), "Código da situação tributária do IPI");
    const bool quantidade = Pos(ipi.qUnid + ipi.vUnid);
    if (quantidade && Pos(ipi.vBC + ipi.pIPI))
        AdicionarAlerta(
            "O10", "vBC", "IPI",
            "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e <vUnid>");
    if (quantidade) {
        AddNode(t, T::tcDe4, "O11", "qUnid", 1, 16, 1, ipi.qUnid, "Quantidade total na unidade padrão");
        AddNode(t, T::tcDe4, "O12", "vUnid", 1, 15, 1, ipi.vUnid, "Valor por unidade tributável");
    } else {
        AddNode(t, T::tcDe2, "O10", "vBC", 1, 15, 1, ipi.vBC, "Valor da BC do IPI");
        AddNode(t, FormatoValor4ou2, "O13", "pIPI", 1, 7, 1, ipi.pIPI, "Alíquota do IPI");
    }
    AddNode(t, T::tcDe2, "O14", "vIPI", 1, 15, 1, ipi.vIPI, "Valor do IPI");
}

void TNFeXmlWriter::Gerar_II(xmlNodePtr imposto, const TII& ii, const std::string& cfop) {
    if (!(Pos(ii.vBc) || Pos(ii.vDespAdu) || Pos(ii.vII) || Pos(ii.vIOF) || cfop.starts_with("3"))) return;
    xmlNodePtr g = AddGroup(imposto, "II");
    AddNode(g, T::tcDe2, "P02", "vBC", 1, 15, 1, ii.vBc, "Valor da BC do imposto de importação");
    AddNode(g, T::tcDe2, "P03", "vDespAdu", 1, 15, 1, ii.vDespAdu, "Valor das despesas aduaneiras");
    AddNode(g, T::tcDe2, "P04", "vII", 1, 15, 1, ii.vII, "Valor do imposto de importação");
    AddNode(g, T::tcDe2, "P05", "vIOF", 1, 15, 1, ii.vIOF, "Valor do IOF");
}

void TNFeXmlWriter::Gerar_PIS_COFINS(xmlNodePtr imposto, const TImposto& imp) {
    // PIS and COFINS share their shape; only the names differ.
    struct Tax {
        const char* nome;  // "PIS" / "COFINS"
        const char* aliq;  // pPIS / pCOFINS
        std::string cst;
        Money vBC, p, v, qBCProd, vAliqProd;
        const char* id;
    };
    const Tax taxes[2] = {
        {"PIS", "pPIS", Code(imp.PIS.CST), imp.PIS.vBC, imp.PIS.pPIS, imp.PIS.vPIS, imp.PIS.qBCProd,
         imp.PIS.vAliqProd, "Q"},
        {"COFINS", "pCOFINS", Code(imp.COFINS.CST), imp.COFINS.vBC, imp.COFINS.pCOFINS, imp.COFINS.vCOFINS,
         imp.COFINS.qBCProd, imp.COFINS.vAliqProd, "S"},
    };
    auto conflito = [&](const Tax& t) {
        return "As TAG <vBC> e <" + std::string(t.aliq) +
               "> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>";
    };
    auto outr = [&](xmlNodePtr g, const Tax& t, const std::string& id, Money vBC, Money p, Money q,
                    Money vAliq, Money v) {
        const bool quantidade = Pos(q + vAliq);
        if (quantidade && Pos(vBC + p)) AdicionarAlerta(id + "07", "vBC", t.nome, conflito(t));
        if (quantidade) {
            AddNode(g, T::tcDe4, id + "10", "qBCProd", 1, 16, 1, q, "Quantidade vendida");
            AddNode(g, T::tcDe4, id + "11", "vAliqProd", 1, 15, 1, vAliq, "Alíquota em reais");
        } else {
            AddNode(g, T::tcDe2, id + "07", "vBC", 1, 15, 1, vBC, "Valor da base de cálculo");
            AddNode(g, FormatoValor4ou2, id + "08", t.aliq, 1, 7, 1, p, "Alíquota em percentual");
        }
        AddNode(g, T::tcDe2, id + "09", std::string("v") + t.nome, 1, 15, 1, v, "Valor");
    };
    for (int k = 0; k < 2; ++k) {
        const Tax& t = taxes[k];
        const std::string id = t.id;
        if (ModeloDF == 65 && !(Pos(t.vBC) || Pos(t.p) || Pos(t.v) || Pos(t.qBCProd) || Pos(t.vAliqProd)))
            continue;
        xmlNodePtr g = AddGroup(imposto, t.nome);
        const int n = std::atoi(t.cst.c_str());
        xmlNodePtr s;
        if (n == 1 || n == 2) {
            s = AddGroup(g, (std::string(t.nome) + "Aliq").c_str());
            AddNode(s, T::tcStr, id + "06", "CST", 2, 2, 1, t.cst, "Código de situação tributária");
            AddNode(s, T::tcDe2, id + "07", "vBC", 1, 15, 1, t.vBC, "Valor da base de cálculo");
            AddNode(s, FormatoValor4ou2, id + "08", t.aliq, 1, 7, 1, t.p, "Alíquota em percentual");
            AddNode(s, T::tcDe2, id + "09", std::string("v") + t.nome, 1, 15, 1, t.v, "Valor");
        } else if (n == 3) {
            s = AddGroup(g, (std::string(t.nome) + "Qtde").c_str());
            AddNode(s, T::tcStr, id + "06", "CST", 2, 2, 1, t.cst, "Código de situação tributária");
            AddNode(s, T::tcDe4, id + "10", "qBCProd", 1, 16, 1, t.qBCProd, "Quantidade vendida");
            AddNode(s, T::tcDe4, id + "11", "vAliqProd", 1, 15, 1, t.vAliqProd, "Alíquota em reais");
            AddNode(s, T::tcDe2, id + "09", std::string("v") + t.nome, 1, 15, 1, t.v, "Valor");
        } else if (n >= 4 && n <= 9) {
            s = AddGroup(g, (std::string(t.nome) + "NT").c_str());
            AddNode(s, T::tcStr, id + "06", "CST", 2, 2, 1, t.cst, "Código de situação tributária");
        } else {
            s = AddGroup(g, (std::string(t.nome) + "Outr").c_str());
            AddNode(s, T::tcStr, id + "06", "CST", 2, 2, 1, t.cst, "Código de situação tributária");
            outr(s, t, id, t.vBC, t.p, t.qBCProd, t.vAliqProd, t.v);
        }
        // PISST follows PIS, COFINSST follows COFINS.
        if (k == 0) {
            const auto& st = imp.PISST;
            if (Pos(st.vBc) || Pos(st.pPis) || Pos(st.qBCProd) || Pos(st.vAliqProd) || Pos(st.vPIS)) {
                xmlNodePtr x = AddGroup(imposto, "PISST");
                outr(x, t, "R", st.vBc, st.pPis, st.qBCProd, st.vAliqProd, st.vPIS);
                if (st.indSomaPISST != TIndSomaPISST::ispNenhum)
                    AddNode(x, T::tcStr, "R07", "indSomaPISST", 1, 1, 1, Code(st.indSomaPISST),
                            "Indica se compõe o total");
            }
        } else {
            const auto& st = imp.COFINSST;
            if (Pos(st.vBC) || Pos(st.pCOFINS) || Pos(st.qBCProd) || Pos(st.vAliqProd) || Pos(st.vCOFINS)) {
                xmlNodePtr x = AddGroup(imposto, "COFINSST");
                outr(x, t, "T", st.vBC, st.pCOFINS, st.qBCProd, st.vAliqProd, st.vCOFINS);
                if (st.indSomaCOFINSST != TIndSomaCOFINSST::iscNenhum)
                    AddNode(x, T::tcStr, "T07", "indSomaCOFINSST", 1, 1, 1, Code(st.indSomaCOFINSST),
                            "Indica se compõe o total");
            }
        }
    }
}

void TNFeXmlWriter::Gerar_ISSQN(xmlNodePtr imposto, const TISSQN& s) {
    xmlNodePtr g = AddGroup(imposto, "ISSQN");
    AddNode(g, T::tcDe2, "U02", "vBC", 1, 15, 1, s.vBC, "Valor da BC do ISSQN");
    AddNode(g, FormatoValor4ou2, "U03", "vAliq", 1, 7, 1, s.vAliq, "Alíquota do ISSQN");
    AddNode(g, T::tcDe2, "U04", "vISSQN", 1, 15, 1, s.vISSQN, "Valor do ISSQN");
    AddNode(g, T::tcInt, "U05", "cMunFG", 7, 7, 1, I(s.cMunFG), "Município de ocorrência do fato gerador");
    AddNode(g, T::tcStr, "U06", "cListServ", 5, 5, 1, s.cListServ, "Item da lista de serviços");
    AddNode(g, T::tcDe2, "U07", "vDeducao", 1, 15, 0, s.vDeducao, "Valor dedução");
    AddNode(g, T::tcDe2, "U08", "vOutro", 1, 15, 0, s.vOutro, "Valor outras retenções");
    AddNode(g, T::tcDe2, "U09", "vDescIncond", 1, 15, 0, s.vDescIncond, "Valor desconto incondicionado");
    AddNode(g, T::tcDe2, "U10", "vDescCond", 1, 15, 0, s.vDescCond, "Valor desconto condicionado");
    AddNode(g, T::tcDe2, "U11", "vISSRet", 1, 15, 0, s.vISSRet, "Valor retenção ISS");
    AddNode(g, T::tcStr, "U12", "indISS", 1, 1, 1, Code(s.indISS), "Indicador da exigibilidade do ISS");
    AddNode(g, T::tcStr, "U13", "cServico", 1, 20, 0, s.cServico, "Código do serviço prestado");
    AddNode(g, T::tcInt, "U14", "cMun", 7, 7, 0, I(s.cMun), "Código do município de incidência");
    AddNode(g, T::tcInt, "U15", "cPais", 1, 4, 0, I(s.cPais), "Código do país");
    AddNode(g, T::tcStr, "U16", "nProcesso", 1, 30, 0, s.nProcesso, "Número do processo judicial");
    AddNode(g, T::tcStr, "U17", "indIncentivo", 1, 1, 1, Code(s.indIncentivo),
            "Indicador de incentivo fiscal");
}

void TNFeXmlWriter::Gerar_ICMSUFDest(xmlNodePtr imposto, const TICMSUFDest& d) {
    xmlNodePtr g = AddGroup(imposto, "ICMSUFDest");
    AddNode(g, T::tcDe2, "NA03", "vBCUFDest", 1, 15, 1, d.vBCUFDest, "Valor da BC do ICMS na UF de destino");
    AddNode(g, T::tcDe2, "NA04", "vBCFCPUFDest", 1, 15, 1, d.vBCFCPUFDest,
            "Valor da BC do FCP na UF de destino");
    AddNode(g, FormatoValor4ou2, "NA05", "pFCPUFDest", 1, 7, 1, d.pFCPUFDest,
            "Percentual do FCP na UF de destino");
    AddNode(g, FormatoValor4ou2, "NA07", "pICMSUFDest", 1, 7, 1, d.pICMSUFDest,
            "Alíquota interna da UF de destino");
    AddNode(g, T::tcDe2, "NA09", "pICMSInter", 1, 5, 1, d.pICMSInter, "Alíquota interestadual");
    AddNode(g, FormatoValor4ou2, "NA11", "pICMSInterPart", 1, 7, 1, d.pICMSInterPart,
            "Percentual de partilha");
    AddNode(g, T::tcDe2, "NA13", "vFCPUFDest", 1, 15, 1, d.vFCPUFDest, "Valor do FCP da UF de destino");
    AddNode(g, T::tcDe2, "NA15", "vICMSUFDest", 1, 15, 1, d.vICMSUFDest, "Valor do ICMS da UF de destino");
    AddNode(g, T::tcDe2, "NA17", "vICMSUFRemet", 1, 15, 1, d.vICMSUFRemet,
            "Valor do ICMS da UF do remetente");
}

// ---- totals, transport, billing, payment ------------------------------------------

void TNFeXmlWriter::Gerar_Total(xmlNodePtr inf) {
    const auto& t = NFe.Total;
    const auto& c = t.ICMSTot;
    xmlNodePtr total = AddGroup(inf, "total");
    xmlNodePtr g = AddGroup(total, "ICMSTot");
    auto v = [&](const char* id, const char* tag, Money val, int occ, const char* desc) {
        AddNode(g, T::tcDe2, id, tag, 1, 15, occ, val, desc);
    };
    v("W03", "vBC", c.vBC, 1, "Base de cálculo do ICMS");
    v("W04", "vICMS", c.vICMS, 1, "Valor total do ICMS");
    v("W04a", "vICMSDeson", c.vICMSDeson, 1, "Valor total do ICMS desonerado");
    v("W04c", "vFCPUFDest", c.vFCPUFDest, 0, "Valor total do FCP da UF de destino");
    v("W04e", "vICMSUFDest", c.vICMSUFDest, 0, "Valor total do ICMS da UF de destino");
    v("W04g", "vICMSUFRemet", c.vICMSUFRemet, 0, "Valor total do ICMS da UF do remetente");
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
    if (t.ISTot.vIS > 0) Gerar_ISTot(total, t.ISTot);
    if (GerarGrupoIBSCBSTot) Gerar_IBSCBSTot(total, t.IBSCBSTot);
    AddNode(total, T::tcDe2, "W60", "vNFTot", 1, 15, 0, t.vNFTot, "Valor total da NF-e com IBS, CBS e IS");
}

void TNFeXmlWriter::Gerar_Transp(xmlNodePtr inf) {
    const auto& t = NFe.Transp;
    xmlNodePtr g = AddGroup(inf, "transp");
    AddNode(g, T::tcStr, "X02", "modFrete", 1, 1, 1, Code(t.modFrete), "Modalidade do frete");
    const auto& tr = t.Transporta;
    if (!Trim(tr.CNPJCPF).empty() || !Trim(tr.xNome).empty() || !Trim(tr.IE).empty() ||
        !Trim(tr.xEnder).empty() || !Trim(tr.xMun).empty() || !Trim(tr.UF).empty()) {
        xmlNodePtr x = AddGroup(g, "transporta");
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
        for (const auto& l : vol.Lacres) {
            xmlNodePtr lc = AddGroup(x, "lacres");
            AddNode(lc, T::tcStr, "X34", "nLacre", 1, 60, 1, l.nLacre, "Número dos lacres");
        }
    }
}

void TNFeXmlWriter::Gerar_Cobr(xmlNodePtr inf) {
    const auto& c = NFe.Cobr;
    const auto& f = c.Fat;
    const bool fat = !Trim(f.nFat).empty() || Pos(f.vOrig) || Pos(f.vDesc) || Pos(f.vLiq);
    if (!fat && c.Dup.Empty()) return;
    xmlNodePtr g = AddGroup(inf, "cobr");
    if (fat) {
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
        if (!Trim(p.CNPJPag).empty() || !Trim(p.UFPag).empty()) {
            AddNode(d, T::tcStr, "YA03b", "CNPJPag", 14, 14, 1, OnlyDigits(p.CNPJPag),
                    "CNPJ transacional do pagamento");
            AddNode(d, T::tcStr, "YA03c", "UFPag", 2, 2, 1, p.UFPag, "UF do CNPJ do estabelecimento");
        }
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
    const auto& i = NFe.infIntermed;
    if (VersaoDF < 4.0 || Trim(i.CNPJ).empty()) return;
    xmlNodePtr g = AddGroup(inf, "infIntermed");
    AddNode(g, T::tcStr, "YB02", "CNPJ", 14, 14, 1, OnlyDigits(i.CNPJ), "CNPJ do intermediador da transação");
    AddNode(g, T::tcStr, "YB03", "idCadIntTran", 2, 60, 1, i.idCadIntTran,
            "Identificador cadastrado no intermediador");
}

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
            if (campo.empty())
                AdicionarAlerta("ZO5", "xCampo", "Identificação do campo", "Nenhum valor informado");
            else if (campo.size() > 20)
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
        if (p.tpAto != TtpAto::taNenhum)
            AddNode(x, T::tcStr, "Z13", "tpAto", 2, 2, 0, Code(p.tpAto), "Tipo do ato concessório");
    }
}

void TNFeXmlWriter::Gerar_Exporta(xmlNodePtr inf) {
    const auto& e = NFe.exporta;
    if (Trim(e.UFSaidaPais).empty()) return;
    xmlNodePtr g = AddGroup(inf, "exporta");
    AddNode(g, T::tcStr, "ZA02", "UFSaidaPais", 2, 2, 1, e.UFSaidaPais,
            "Sigla da UF de embarque ou transposição");
    AddNode(g, T::tcStr, "ZA03", "xLocExporta", 1, 60, 1, e.xLocExporta, "Local de embarque ou transposição");
    AddNode(g, T::tcStr, "ZA04", "xLocDespacho", 1, 60, 0, e.xLocDespacho, "Local de despacho");
}

void TNFeXmlWriter::Gerar_Compra(xmlNodePtr inf) {
    const auto& c = NFe.compra;
    if (Trim(c.xNEmp).empty() && Trim(c.xPed).empty() && Trim(c.xCont).empty()) return;
    xmlNodePtr g = AddGroup(inf, "compra");
    AddNode(g, T::tcStr, "ZB02", "xNEmp", 1, 22, 0, c.xNEmp, "Nota de empenho");
    AddNode(g, T::tcStr, "ZB03", "xPed", 1, 60, 0, c.xPed, "Pedido");
    AddNode(g, T::tcStr, "ZB04", "xCont", 1, 60, 0, c.xCont, "Contrato");
}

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
        std::snprintf(id, sizeof id, "%02d", IdCSRT);
        AddNode(g, T::tcStr, "ZD08", "idCSRT", 2, 2, 1, std::string(id), "Identificador do CSRT");
        AddNode(g, T::tcStr, "ZD09", "hashCSRT", 28, 28, 1, Sha1Base64(CSRT + pChaveNFe), "Hash do CSRT");
    }
}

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

void TNFeXmlWriter::Gerar_InfNFeSupl(xmlNodePtr root) {
    auto& s = NFe.infNFeSupl;
    if (Trim(s.qrCode).empty()) return;
    xmlNodePtr g = AddGroup(root, "infNFeSupl");
    const std::string qr = Trim(s.qrCode);
    if (qr.find("?p=") == std::string::npos) {
        // Older QR-code versions carry "&" in the URL: kept verbatim in CDATA.
        xmlNodePtr n = AddNode(g, T::tcStr, "ZX02", "qrCode", 60, 1000, 1, std::string(), "Texto do QR-Code");
        if (n) AddCData(n, qr);
    } else {
        AddNode(g, T::tcStr, "ZX02", "qrCode", 60, 1000, 1, qr, "Texto do QR-Code", false);
    }
    if (VersaoDF >= 4.0)
        AddNode(g, T::tcStr, "ZX03", "urlChave", 21, 100, 1, s.urlChave, "URL de consulta", false);
}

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
    sig.URI = "#NFe" + OnlyDigits(NFe.infNFe.ID);
    xmlNodePtr s = xmlNewChild(root, nullptr, BAD_CAST "Signature", nullptr);
    xmlNsPtr ds = xmlNewNs(s, BAD_CAST kNamespaceDSig, nullptr);
    xmlSetNs(s, ds);
    auto child = [&](xmlNodePtr p, const char* tag, const std::string& text = {}) {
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
    AddNode(inf, T::tcStr, "PR08", "dhRecbto", 25, 25, 1, FormatarDataHoraTZ(p.dhRecbto, Offset(p.dhRecbto)),
            "Data e hora de processamento");
    AddNode(inf, T::tcStr, "PR09", "nProt", 15, 15, 0, p.nProt, "Número do protocolo");
    AddNode(inf, T::tcStr, "PR10", "digVal", 28, 28, 0, p.digVal, "Digest value da NF-e");
    AddNode(inf, T::tcInt, "PR11", "cStat", 3, 3, 1, I(p.cStat), "Código do status");
    AddNode(inf, T::tcStr, "PR12", "xMotivo", 1, 255, 1, p.xMotivo, "Descrição do status");
}

TNFeXmlGerado GerarXmlNFe(TNFe& nfe, const TNFeXmlWriterOptions& opcoes, int idCSRT, std::string_view csrt) {
    TNFeXmlWriter writer(nfe);
    writer.Opcoes() = opcoes;
    writer.IdCSRT = idCSRT;
    writer.CSRT = std::string(csrt);
    writer.GerarXml();
    return {writer.GetXml(), writer.ChaveNFe(), writer.ListaDeAlertas()};
}

}  // namespace zunfe
