#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "nfe/nfe_classes.h"
#include "nfe/nfe_time_zone.h"
#include "nfe/zu_xml_writer.h"

namespace zunfe {

struct TNFeXmlWriterOptions : TZuXmlWriterOptions {
    bool AjustarTagNro = false;
    bool GerarTagIPIparaNaoTributado = true;
    bool NormatizarMunicipios = false;
    std::string PathArquivoMunicipios;
    TGerarTagAssinatura GerarTagAssinatura = TGerarTagAssinatura::taSomenteSeAssinada;
    bool ValidarInscricoes = false;
    bool ValidarListaServicos = false;
    bool CamposFatObrigatorios = true;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
    TForcarGeracaoTag ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtNunca;
    TZuTimeZoneConfig TimeZone;  // zone offset of dhEmi, dhSaiEnt, dhCont, dhRecbto
};

enum class TModeloDFe { moNFe, moNFCe };

// Writers of the tax-reform groups (IBS, CBS, IS) with the state they share
// across one generation.
class TDFeRTCXmlWriter : public TZuXmlWriter {
  protected:
    void Gerar_IS(xmlNodePtr imposto, const TgIS& is);
    void Gerar_IBSCBS(xmlNodePtr imposto, const TIBSCBS& ibscbs);
    void Gerar_ISTot(xmlNodePtr total, const TISTot& tot);
    void Gerar_IBSCBSTot(xmlNodePtr total, const TIBSCBSTot& tot);
    void Gerar_gCompraGov(xmlNodePtr ide, const TgCompraGov& g);

    double pRedutor = 0;
    TtpEnteGov tpEnteGov = TtpEnteGov::tcgNenhum;
    TModeloDFe ModelosDFe = TModeloDFe::moNFe;
    TtpNFDebito tpNFDebito = TtpNFDebito::tdNenhum;
    bool GerarGrupoIBSCBSTot = false;  // set by the first IBSCBS group written

  private:
    void Gerar_gIBSCBS(xmlNodePtr parent, const TgIBSCBS& g);
    void Gerar_gIBSCBSMono(xmlNodePtr parent, const TgIBSCBSMono& g);
    void Gerar_Aliquota(xmlNodePtr parent, const char* grupo, const char* tagAliq, double aliq,
                        const TgDif& dif, const TgDevTrib& dev, const TgRed& red, const char* tagValor,
                        double valor);
};

// The NF-e layout 4.00 writer. Generation writes back into the document: the
// Id and key parts (cNF, cDV), the "SEM GTIN" codes, the "999" of an empty IPI
// cEnq, the homologation texts and the signature URI.
class TNFeXmlWriter : public TDFeRTCXmlWriter {
  public:
    explicit TNFeXmlWriter(TNFe& nfe) : NFe(nfe) {}

    TNFeXmlWriterOptions& Opcoes() override { return opcoes_; }
    const TNFeXmlWriterOptions& Opcoes() const override { return opcoes_; }

    // Builds the whole document; the text is then GetXml(). Raises
    // EZuDFeException when the key cannot be built or serialisation fails.
    void GerarXml();

    const std::string& ChaveNFe() const { return pChaveNFe; }

    TNFe& NFe;
    int IdCSRT = 0;
    std::string CSRT;

  private:
    bool ForcarAplica(TForcarGeracaoTag f) const;
    // The offset read with the date-time when there is one, else the configured one.
    std::string Offset(const LocalDateTime& d, const std::string& lido) const;
    void Gerar_Ide(xmlNodePtr inf);
    void Gerar_NFref(xmlNodePtr ide);
    void Gerar_Emit(xmlNodePtr inf);
    void Gerar_Avulsa(xmlNodePtr inf);
    void Gerar_Dest(xmlNodePtr inf);
    void Gerar_Endereco(xmlNodePtr parent, const char* tag, const TEndereco& e, bool brasileiro,
                        const char* idBase);
    void Gerar_Local(xmlNodePtr inf, const char* tag, const TLocal& l, const char* idBase);
    void Gerar_AutXML(xmlNodePtr inf);
    void Gerar_Det(xmlNodePtr inf, TDetCollectionItem& det);
    void Gerar_Prod(xmlNodePtr det, TProd& prod);
    void Gerar_Comb(xmlNodePtr prod, const TComb& comb);
    void Gerar_Imposto(xmlNodePtr det, TDetCollectionItem& det_);
    void Gerar_ICMS(xmlNodePtr imposto, const TICMS& icms);
    void Gerar_ICMS_CST(xmlNodePtr icms, const TICMS& i);
    void Gerar_ICMS_CSOSN(xmlNodePtr icms, const TICMS& i);
    void Gerar_ICMS_Retido(xmlNodePtr g, const TICMS& i);
    void Gerar_FCP(xmlNodePtr g, const TICMS& i, int ocorrencias);
    void Gerar_FCPST(xmlNodePtr g, const TICMS& i, int ocorrencias);
    void Gerar_Deson(xmlNodePtr g, const TICMS& i);
    void Gerar_DesonST(xmlNodePtr g, const TICMS& i);
    void Gerar_ST(xmlNodePtr g, const TICMS& i, bool pMVASTDe2);
    void Gerar_IPI(xmlNodePtr imposto, TIPI& ipi);
    void Gerar_II(xmlNodePtr imposto, const TII& ii, const std::string& cfop);
    void Gerar_PIS_COFINS(xmlNodePtr imposto, const TImposto& imp);
    void Gerar_ISSQN(xmlNodePtr imposto, const TISSQN& iss);
    void Gerar_ICMSUFDest(xmlNodePtr imposto, const TICMSUFDest& d);
    void Gerar_Total(xmlNodePtr inf);
    void Gerar_Transp(xmlNodePtr inf);
    void Gerar_Cobr(xmlNodePtr inf);
    void Gerar_Pag(xmlNodePtr inf);
    void Gerar_InfIntermed(xmlNodePtr inf);
    void Gerar_InfAdic(xmlNodePtr inf);
    void Gerar_Exporta(xmlNodePtr inf);
    void Gerar_Compra(xmlNodePtr inf);
    void Gerar_Cana(xmlNodePtr inf);
    void Gerar_InfRespTec(xmlNodePtr inf);
    void Gerar_Agropecuario(xmlNodePtr inf);
    void Gerar_InfNFeSupl(xmlNodePtr root);
    void Gerar_Signature(xmlNodePtr root);
    void Gerar_ProtNFe(xmlNodePtr root);
    void Gerar_IE(xmlNodePtr parent, const char* id, const std::string& ie, int ocorrencias,
                  std::string_view uf);
    void AlertaOcorrencias(size_t count, size_t max, const char* id, const char* tag);

    TNFeXmlWriterOptions opcoes_;
    std::string pChaveNFe;
    bool pUsar_tcDe4 = true;
    TZuTipoCampo FormatoValor4ou2 = TZuTipoCampo::tcDe4;
    TZuTipoCampo FormatoValor10ou4 = TZuTipoCampo::tcDe10;
    double VersaoDF = 4.0;
    int ModeloDF = 55;
    TZuTipoAmbiente tpAmb = TZuTipoAmbiente::taProducao;
    TZuTipoEmissao tpEmis = TZuTipoEmissao::teNormal;
};

// What the later layers need from one generation.
struct TNFeXmlGerado {
    std::string xml;                   // unsigned, no XML declaration
    std::string chave;                 // the 44-digit access key
    std::vector<std::string> alertas;  // lines in the configured FormatoAlerta
};

// Generates the XML of `nfe` with `opcoes` (see TNFeXmlWriter for what is
// written back into the document).
TNFeXmlGerado GerarXmlNFe(TNFe& nfe, const TNFeXmlWriterOptions& opcoes = {}, int idCSRT = 0,
                          std::string_view csrt = {});

}  // namespace zunfe
