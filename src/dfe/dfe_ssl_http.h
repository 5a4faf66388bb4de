#pragma once
// HTTP back-ends of the security object. Every library choice but `httpNone`
// is served by libcurl, with the loaded certificate as TLS client certificate.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/x509.h>

#include "dfe/curl_ptr.h"
#include "dfe/dfe_ssl_types.h"

namespace zunfe {

class TDFeSSL;

struct TDFeHttpRequest {
    std::string ConteudoXML;  // empty: GET, else POST
    std::string URL;
    std::string SoapAction;
    std::string MimeType;
    std::string AuthorizationHeader;
    bool ValidateReturnCode = true;
    // False for a request the server acts on (an authorization, an event, an
    // inutilização): the transport never sends it a second time by itself.
    bool Reenviavel = true;
};

// Largest answer body read; a longer one fails the exchange before anything
// parses it. A SEFAZ answer (a lote of 50 protocols included) stays far below.
inline constexpr size_t kMaxRespostaHttp = 1024 * 1024;

// An answer body quoted in an error: its first 2 KB (never half a UTF-8
// character), with the full size when it was cut. A log line is not a dump.
inline constexpr size_t kMaxCorpoCitado = 2048;
std::string TrechoDaResposta(std::string_view corpo);

// "Erro: " + code + " - " + text: the Windows codes the system reports, with
// their texts when `texto` is empty.
std::string DescricaoErroHttp(int codigo, std::string_view texto = {});

// The base back-end (`httpNone`): every operation fails naming itself.
class TDFeSSLHttpClass {
  public:
    explicit TDFeSSLHttpClass(TDFeSSL& owner) : ssl_(owner) {}
    virtual ~TDFeSSLHttpClass() = default;
    TDFeSSLHttpClass(const TDFeSSLHttpClass&) = delete;
    TDFeSSLHttpClass& operator=(const TDFeSSLHttpClass&) = delete;

    virtual std::string_view ClassName() const { return "TDFeSSLHttpClass"; }

    // One exchange; the response body, or EZuDFeException with the failure text.
    virtual std::string Enviar(const TDFeHttpRequest& request);
    virtual std::string HTTPMethod(std::string_view method, const std::string& url, std::string_view data);

    int HTTPResultCode() const { return httpResultCode_; }
    int InternalErrorCode() const { return internalErrorCode_; }
    // TCP connections opened so far (a kept connection is not counted again).
    long ConexoesAbertas() const { return conexoesAbertas_; }

  protected:
    TDFeSSL& ssl_;
    int httpResultCode_ = 0;
    int internalErrorCode_ = 0;
    long conexoesAbertas_ = 0;
};

// The libcurl back-end. One handle per scheme, host and port is kept between
// exchanges, so the connection and its TLS session stay open for the next
// note; a transport failure drops that handle.
class TDFeHttpCurl : public TDFeSSLHttpClass {
  public:
    TDFeHttpCurl(TDFeSSL& owner, TSSLHttpLib lib) : TDFeSSLHttpClass(owner), lib_(lib) {}

    std::string_view ClassName() const override;
    std::string Enviar(const TDFeHttpRequest& request) override;
    std::string HTTPMethod(std::string_view method, const std::string& url, std::string_view data) override;

  private:
    struct Pedido;
    struct Resposta;
    std::string Executar(Pedido pedido, bool validarRetorno);
    void UmaTroca(const Pedido& pedido, Resposta& resposta);
    CURL* Conexao(const std::string& chave, const X509* cert);

    struct ConexaoMantida {
        CurlPtr handle = MakeCurlPtr();
        const X509* cert = nullptr;  // the client certificate its TLS session was made with
    };
    // The authorities that server certificates are checked against: the
    // system's and CABundle's, read once and shared by every new connection.
    X509_STORE* Confianca(CURL* h);

    TSSLHttpLib lib_;
    std::map<std::string, ConexaoMantida> conexoes_;
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> confianca_{nullptr, &X509_STORE_free};
    std::string confiancaBundle_;  // the CABundle that confianca_ was built with
};

// The object behind each `TSSLHttpLib` value.
std::unique_ptr<TDFeSSLHttpClass> CriarHttpClass(TSSLHttpLib lib, TDFeSSL& owner);

}  // namespace zunfe
