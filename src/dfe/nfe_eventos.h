#pragma once
// The event service (cancellation, correction letter, EPEC) and the
// inutilização service, with their processed documents saved beside the notes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/money.h"
#include "dfe/dfe_webservice.h"
#include "nfe/nfe_classes.h"

namespace zunfe {

// The event types the service sends.
enum class TpcnTpEvento { teCCe, teCancelamento, teEPECNFe };

int CodigoEvento(TpcnTpEvento tipo);             // 110110, 110111, 110140
const char* DescricaoEvento(TpcnTpEvento tipo);  // "Carta de Correcao", "Cancelamento", "EPEC"

struct TDetEvento {
    // Correction letter.
    std::string xCorrecao;
    std::string xCondUso;
    // Cancellation.
    std::string nProt;
    std::string xJust;
    // EPEC: what the note will say about itself and its recipient.
    int cOrgaoAutor = 0;
    std::string verAplic;
    LocalDateTime dhEmi;
    int tpNF = 1;
    std::string IE;
    struct {
        std::string UF;
        std::string CNPJCPF;
        std::string idEstrangeiro;
        std::string IE;
        Money vNF, vICMS, vST;
    } dest;
};

struct TInfEvento {
    std::string Id;  // built when the request is generated
    int cOrgao = 0;  // 0: the state of the key
    TZuTipoAmbiente tpAmb = TZuTipoAmbiente::taHomologacao;
    std::string CNPJ;  // author; a CPF when not 14 digits
    std::string chNFe;
    LocalDateTime dhEvento;  // zero: now
    TpcnTpEvento tpEvento = TpcnTpEvento::teCancelamento;
    int nSeqEvento = 1;
    std::string versaoEvento = "1.00";
    TDetEvento detEvento;
};

struct TRetInfEvento {
    std::string Id;
    TZuTipoAmbiente tpAmb = TZuTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cOrgao = 0;
    int cStat = 0;
    std::string xMotivo;
    std::string chNFe;
    std::string tpEvento;
    std::string xEvento;
    int nSeqEvento = 0;
    LocalDateTime dhRegEvento;
    std::string nProt;
    std::vector<std::string> chNFePend;  // EPEC: keys still waiting for their note
    std::string NomeArquivo;             // the saved procEventoNFe
    std::string XML;                     // the procEventoNFe text
    std::string XMLInfEvento;            // the answer's infEvento as received
};

struct TItemEvento {
    TInfEvento InfEvento;
    TRetInfEvento RetInfEvento;
};

// Registered: 135 (linked to the note), 136 (not linked), 155 (cancelled late).
bool EventoRegistrado(int cStat);

// The folder the engine saves one kind of document in: the configured folder
// (or the general save folder), the month "YYYYMM" when months are separated,
// and the literal folder when that option is on.
std::filesystem::path PastaDocumentos(const TConfiguracoesNFe& conf, const std::string& base,
                                      const LocalDateTime& data, const std::string& literal);

class TNFeEnvEvento : public TNFeWebService {
  public:
    explicit TNFeEnvEvento(TNFeServicosContexto& contexto);
    std::string_view ClassName() const override { return "TNFeEnvEvento"; }
    void Clear() override;

    // The engine's entry: checks the list, fills the author, key and protocol
    // from the notes held, sends, and raises the lote's reason unless it was
    // processed (128). Each event's own outcome is in its answer data.
    bool EnviarEvento(int64_t lote);

    std::vector<TItemEvento> Evento;  // input and, after a call, the answers
    int64_t idLote = 0;

    // The lote answer.
    std::string versao;
    TZuTipoAmbiente TpAmb = TZuTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cOrgao = 0;
    int cStat = 0;
    std::string xMotivo;
    std::vector<TRetInfEvento> retEvento;
    std::vector<std::string> Alertas;  // writer alerts; they do not stop the request

  protected:
    void DefinirURL() override;
    int ModeloServico() const override;
    std::string UFServico() const override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::vector<std::string_view> ElementosResultado() const override;
    std::string GerarPrefixoArquivo() const override { return std::to_string(idLote); }
    std::string GerarMsgLog() const override;

  private:
    std::string GerarEvento(TInfEvento& ev);
    std::string SalvarProcEvento(const TItemEvento& item, const std::string& proc) const;
    std::vector<std::string> eventosAssinados_;
};

class TNFeInutilizacao : public TNFeWebService {
  public:
    explicit TNFeInutilizacao(TNFeServicosContexto& contexto);
    std::string_view ClassName() const override { return "TNFeInutilizacao"; }
    void Clear() override;

    // Checks the document and the justification, sends, and raises the
    // reason unless the range was voided (102).
    void Inutiliza();

    std::string CNPJ;
    int Modelo = 55;
    int Serie = 1;
    int Ano = 0;  // two or four digits
    int NumeroInicial = 0;
    int NumeroFinal = 0;
    std::string Justificativa;

    std::string ID;
    std::string versao;
    TZuTipoAmbiente TpAmb = TZuTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    LocalDateTime dhRecbto;
    std::string Protocolo;
    std::string XML_ProcInutNFe;
    std::string NomeArquivo;

  protected:
    void InicializarServico() override;
    int ModeloServico() const override { return Modelo; }
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::vector<std::string_view> ElementosResultado() const override;
    std::string GerarPrefixoArquivo() const override;
    std::string GerarMsgLog() const override;
};

}  // namespace zunfe
