#pragma once
// The SOAP exchange every SEFAZ service runs: endpoint, request, SOAP 1.2
// envelope, saved files, HTTPS post with the company certificate, the answer
// taken out of the envelope, and its interpretation by the service.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "dfe/dfe_ssl.h"
#include "dfe/endpoint_table.h"
#include "dfe/nfe_configuracoes.h"
#include "nfe/nfe_xml_reader.h"

namespace zunfe {

inline constexpr std::string_view kNameSpaceNFe = "http://www.portalfiscal.inf.br/nfe";

// Waits between receipt queries; tests pass one that returns at once.
using TEsperar = std::function<void(std::chrono::milliseconds)>;

// What the engine lends its services: the security object, the configuration,
// the endpoint table, the notes being worked on, its log hook and clock. The
// status shows which service is running.
struct TNFeServicosContexto {
    TNFeServicosContexto(TDFeSSL& ssl, TConfiguracoesNFe& conf, EndpointTable& endpoints,
                         TNotasFiscaisXml& notas)
        : SSL(ssl), Configuracoes(conf), Endpoints(endpoints), NotasFiscais(notas) {}

    TDFeSSL& SSL;
    TConfiguracoesNFe& Configuracoes;
    EndpointTable& Endpoints;
    TNotasFiscaisXml& NotasFiscais;
    std::function<void(const std::string&)> FazerLog;  // empty: nobody listens
    TEsperar Esperar;                                  // empty: sleeps
    std::function<Clock::time_point()> Agora;          // empty: the system clock
    TStatusZuNFe Status = TStatusZuNFe::stIdle;

    void Log(const std::string& texto) const {
        if (FazerLog) FazerLog(texto);
    }
    void Aguardar(int ms) const;
    Clock::time_point AgoraOuRelogio() const { return Agora ? Agora() : Clock::now(); }
};

class TDFeWebService {
  public:
    explicit TDFeWebService(TNFeServicosContexto& contexto) : FPContexto(contexto) {}
    virtual ~TDFeWebService() = default;
    TDFeWebService(const TDFeWebService&) = delete;
    TDFeWebService& operator=(const TDFeWebService&) = delete;

    virtual std::string_view ClassName() const = 0;

    // True when the answer is the service's success; raises on lookup and
    // transport failures and on an answer that cannot be read.
    virtual bool Executar();
    virtual void Clear();

    const std::string& DadosMsg() const { return FPDadosMsg; }
    const std::string& EnvelopeSoap() const { return FPEnvelopeSoap; }
    const std::string& RetornoWS() const { return FPRetornoWS; }
    const std::string& RetWS() const { return FPRetWS; }
    const std::string& Msg() const { return FPMsg; }
    const std::string& URL() const { return FPURL; }
    const std::string& VersaoServico() const { return FPVersaoServico; }

  protected:
    // The steps each service fills.
    virtual void InicializarServico();
    virtual void DefinirURL() = 0;
    virtual void DefinirServicoEAction();
    virtual void DefinirDadosMsg() = 0;
    virtual bool TratarResposta() = 0;
    virtual void FinalizarServico();
    virtual std::vector<std::string_view> ElementosResultado() const = 0;
    virtual std::string GerarMsgLog() const { return {}; }
    virtual std::string GerarMsgErro(const std::string& erro) const;
    virtual std::string GerarPrefixoArquivo() const;
    // The answer files' prefix; the request's unless the service names them after its answer.
    virtual std::string PrefixoResposta() const { return prefixo_; }

    // The service's answer out of the SOAP response (FPRetWS); fails when none is there.
    const std::string& ExtrairRetWS();

    TNFeServicosContexto& FPContexto;
    std::string FPSoapVersion = "soap12";
    std::string FPSoapEnvelopeAtributtes =
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"";
    std::string FPHeaderElement = "nfeCabecMsg";
    std::string FPBodyElement = "nfeDadosMsg";
    std::string FPCabMsg;
    std::string FPDadosMsg;
    std::string FPEnvelopeSoap;
    std::string FPRetornoWS;
    std::string FPRetWS;
    std::string FPMsg;
    std::string FPURL;
    std::string FPVersaoServico;
    std::string FPArqEnv, FPArqResp;
    std::string FPServico;
    std::string FPSoapAction;
    std::string FPMimeType;
    std::string FPAuthorizationHeader;
    bool FPValidateReturnCode = true;
    bool FPReenviavel = true;  // false: the SEFAZ acts on the request (see TDFeHttpRequest)
    std::string prefixo_;

  private:
    void MontarEnvelope();
    void EnviarDados();
    void SalvarEnvio() const;
    void SalvarResposta() const;
    void GravarArquivo(const std::string& nome, const std::string& conteudo) const;
};

// The NF-e layer: endpoint lookup by layout, engine status, and the certificate
// and TLS settings restored after each call.
class TNFeWebService : public TDFeWebService {
  public:
    TNFeWebService(TNFeServicosContexto& contexto, TStatusZuNFe status, TLayOut layout)
        : TDFeWebService(contexto), FPStatus(status), FPLayout(layout) {}

    void Clear() override;

  protected:
    void InicializarServico() override;
    void FinalizarServico() override;
    void DefinirURL() override;
    void DefinirServicoEAction() override;

    // The lookup for this layout; model and UF come from the configuration
    // unless a service says otherwise.
    EndpointRequest PedidoEndpoint() const;
    virtual int ModeloServico() const;
    virtual std::string UFServico() const;
    virtual TZuTipoAmbiente AmbienteServico() const;
    // The emission form that picks the authorizer: the configured one unless a
    // service knows its document's own.
    virtual TZuTipoEmissao FormaServico() const;

    TConfiguracoesNFe& Conf() const { return FPContexto.Configuracoes; }
    std::string TpAmbTexto() const;

    TStatusZuNFe FPStatus;
    TLayOut FPLayout;
    Endpoint FPEndpoint;

  private:
    TSSLType FOldSSLType = TSSLType::LT_TLSv1_2;
    std::string FOldHeaderElement;
};

}  // namespace zunfe
