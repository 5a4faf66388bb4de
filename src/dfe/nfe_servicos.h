#pragma once
// The NF-e services of the send road: status, authorization (synchronous or by
// receipt), the receipt query with its polling, and the query by access key.
// Each keeps the fields of its last answer until its next call.
#include <string>
#include <tuple>
#include <vector>

#include "dfe/dfe_webservice.h"
#include "nfe/nfe_classes.h"

namespace zunfe {

class TZuXmlNo;

// Protocol statuses of a note: authorized (100, 150) or authorized late (120),
// and cancelled (101, 135, 151, 155).
bool StatusProcessado(int cStat);
bool StatusCancelado(int cStat);
// A protocol number as the SEFAZ gives it: 15 digits. Any other text in nProt
// is not one, and no note is given it.
bool ProtocoloSefaz(std::string_view nProt);

// The n-th element `nome` of a text as it was sent, from its start tag to its end tag.
std::string ElementoComoTexto(const std::string& xml, std::string_view nome, size_t n = 0);
// 44 digits with a valid check digit.
bool ChaveNFeValida(const std::string& chave);
LocalDateTime AgoraLocal(Clock::time_point t);

// The protocol item of an answer (infProt of protNFe) with the protNFe element as sent.
TProcDFe LerProtocolo(const std::string& xmlProtNFe);

// "1" is production; anything else, homologation.
TZuTipoAmbiente LerTpAmb(const TZuXmlNo& no);
// What every answer of these services opens with, for std::tie into the
// service's own fields: versao (an attribute of the answer's root) and tpAmb
// and verAplic of `grupo` (the root itself unless the answer keeps them in a
// group of their own).
std::tuple<std::string, TZuTipoAmbiente, std::string> LerCabecalho(const TZuXmlNo& raiz,
                                                                   const TZuXmlNo& grupo);
// The document without the XML declaration in front of it.
std::string SemDeclaracao(std::string xml);

// Gives a note its protocol: digest check, protocol record, nfeProc as its
// complete XML and, with file saving on, the note file rewritten.
void AnexarProtocolo(TNFeServicosContexto& contexto, NotaFiscalXml& nota, const TProcDFe& prot);

// Writes a whole file or raises: the text goes to a temporary file beside it,
// which then takes the file's name, so that a full disk never leaves a cut-off
// note where a complete one was expected.
void GravarArquivoInteiro(const std::filesystem::path& arquivo, const std::string& conteudo);

// Where the engine keeps a note's file: the NF-e folder (or the save folder),
// the month folder when months are separated, the key + "-nfe.xml".
std::filesystem::path NomeArquivoNota(const TNFeServicosContexto& contexto, const NotaFiscalXml& nota);

class TNFeStatusServico : public TNFeWebService {
  public:
    explicit TNFeStatusServico(TNFeServicosContexto& contexto);
    std::string_view ClassName() const override { return "TNFeStatusServico"; }
    void Clear() override;

    std::string versao;
    TZuTipoAmbiente tpAmb = TZuTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    LocalDateTime dhRecbto;
    int TMed = 0;
    LocalDateTime dhRetorno;
    std::string xObs;

  protected:
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::vector<std::string_view> ElementosResultado() const override;
    std::string GerarMsgErro(const std::string& erro) const override;
};

// The services of the notes the engine holds (authorization and its receipt
// query): the first note's model, state and emission form pick the
// authorizer, and every note must be of the configured environment. Both keep
// the same fields of their last answer.
class TNFeServicoDasNotas : public TNFeWebService {
  public:
    using TNFeWebService::TNFeWebService;
    void Clear() override;

    std::string Protocolo;
    std::string versao;
    TZuTipoAmbiente TpAmb = TZuTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    int cUF = 0;
    std::string xMotivo;

  protected:
    void DefinirURL() override;
    int ModeloServico() const override;
    std::string UFServico() const override;
    TZuTipoEmissao FormaServico() const override;
};

class TNFeRecepcao : public TNFeServicoDasNotas {
  public:
    explicit TNFeRecepcao(TNFeServicosContexto& contexto);
    std::string_view ClassName() const override { return "TNFeRecepcao"; }
    void Clear() override;

    // Inputs.
    std::string Lote;
    bool Sincrono = false;
    bool Zipado = false;

    std::string Recibo;
    LocalDateTime dhRecbto;
    int TMed = 0;
    int cStatLote = 0;  // the lote's own status (synchronous answer)
    TProcDFe ProtNFe;   // the protocol of a synchronous answer

  protected:
    void InicializarServico() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::vector<std::string_view> ElementosResultado() const override;
    std::string GerarPrefixoArquivo() const override;
    std::string PrefixoResposta() const override;
};

class TNFeRetRecepcao : public TNFeServicoDasNotas {
  public:
    explicit TNFeRetRecepcao(TNFeServicosContexto& contexto);
    std::string_view ClassName() const override { return "TNFeRetRecepcao"; }
    void Clear() override;
    // Waits, then queries the receipt until it leaves 105 or the attempts run out.
    bool Executar() override;

    std::string Recibo;  // input

    std::string ChaveNFe;
    int cMsg = 0;
    std::string xMsg;
    std::vector<TProcDFe> ProtDFe;  // the protocol items of the last answer

  protected:
    void DefinirDadosMsg() override;
    bool TratarResposta() override;  // false while the lote is still in processing (105)
    std::vector<std::string_view> ElementosResultado() const override;
    std::string GerarPrefixoArquivo() const override { return Recibo; }

  private:
    bool TratarProtocolos();
};

class TNFeConsulta : public TNFeWebService {
  public:
    explicit TNFeConsulta(TNFeServicosContexto& contexto);
    std::string_view ClassName() const override { return "TNFeConsulta"; }
    void Clear() override;

    // Keeps only the digits; the key is checked when the call starts.
    void SetNFeChave(std::string_view chave);
    const std::string& NFeChave() const { return nfeChave_; }

    std::string Protocolo;
    LocalDateTime DhRecbto;
    std::string XMotivo;
    std::string versao;
    TZuTipoAmbiente TpAmb = TZuTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    int cUF = 0;
    TProcDFe protNFe;

    struct TRetCancNFe {
        int cStat = 0;
        std::string nProt;
        LocalDateTime dhRecbto;
        std::string xMotivo;
    } retCancNFe;

    struct TRetEvento {
        std::string tpEvento;
        int cStat = 0;
        std::string nProt;
        LocalDateTime dhRegEvento;
        std::string xMotivo;
    };
    std::vector<TRetEvento> procEventoNFe;

  protected:
    void InicializarServico() override;
    int ModeloServico() const override;
    std::string UFServico() const override;
    TZuTipoEmissao FormaServico() const override;
    TZuTipoAmbiente AmbienteServico() const override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::vector<std::string_view> ElementosResultado() const override;
    std::string GerarPrefixoArquivo() const override { return nfeChave_; }

  private:
    std::string nfeChave_, chaveInformada_;
};

}  // namespace zunfe
