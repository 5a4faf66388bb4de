#pragma once
// The security object of the NF-e engine: holds the company's certificate and
// delegates loading, signing, validation and HTTP to three back-ends.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "dfe/dados_certificado.h"
#include "dfe/dfe_ssl_crypt.h"
#include "dfe/dfe_ssl_http.h"
#include "dfe/dfe_ssl_types.h"
#include "dfe/dfe_ssl_xmlsign.h"
#include "dfe/senha_mascarada.h"

namespace zunfe {

class TDFeSSL {
  public:
    TDFeSSL();
    ~TDFeSSL();
    TDFeSSL(const TDFeSSL&) = delete;
    TDFeSSL& operator=(const TDFeSSL&) = delete;

    void Clear();

    // Certificate sources; they exclude each other, and changing one unloads the certificate.
    const std::string& ArquivoPFX() const { return arquivoPFX_; }
    void SetArquivoPFX(std::string_view path);
    const std::string& DadosPFX() const { return dadosPFX_; }
    void SetDadosPFX(std::string_view bytes);
    const std::string& URLPFX() const { return urlPFX_; }
    void SetURLPFX(std::string_view url);
    const std::string& NumeroSerie() const { return numeroSerie_; }
    void SetNumeroSerie(std::string_view serial);
    // Password of the PKCS#12 content, or PIN of the token.
    SenhaEmClaro Senha() const { return senha_.Get(); }
    void SetSenha(std::string_view senha);
    // The PKCS#11 module (.so) of the token that serves the store by serial number.
    const std::string& ModuloPKCS11() const { return moduloPKCS11_; }
    void SetModuloPKCS11(std::string_view path);

    // Back-ends; `SSLLib` sets the three, and setting one of them recomputes it.
    TSSLLib SSLLib() const { return sslLib_; }
    void SetSSLLib(TSSLLib lib);
    TSSLCryptLib SSLCryptLib() const { return cryptLib_; }
    void SetSSLCryptLib(TSSLCryptLib lib);
    TSSLHttpLib SSLHttpLib() const { return httpLib_; }
    void SetSSLHttpLib(TSSLHttpLib lib);
    TSSLXmlSignLib SSLXmlSignLib() const { return xmlSignLib_; }
    void SetSSLXmlSignLib(TSSLXmlSignLib lib);

    std::string ProxyHost, ProxyPort, ProxyUser, ProxyPass;
    // Authorities trusted for the SEFAZ servers besides the system's (PEM file).
    std::string CABundle;
    TSSLType SSLType = TSSLType::LT_TLSv1_2;
    TSSLDgst SSLDgst = TSSLDgst::dgstSHA1;
    TSSLC14NMode SSLC14NMode = TSSLC14NMode::cmC14N_1_0;
    TSSLStoreLocation StoreLocation = TSSLStoreLocation::slCurrentUser;
    std::string StoreName = "My";
    int TimeOut = 5000;
    bool TimeOutPorThread = false;
    std::string NameSpaceURI;
    bool UseCertificateHTTP = true;
    // Optional hook that replaces the signing: receives the text and the arguments, returns the signed text.
    std::function<std::string(std::string_view, const TArgsAssinatura&)> AntesDeAssinar;

    bool CertificadoLido() const { return crypt_->CertificadoLido(); }
    const TDadosCertificado& DadosCertificado() const { return crypt_->DadosCertificado(); }
    const TListaCertificados& ListaCertificados() const { return crypt_->ListaCertificados(); }
    std::string CertNumeroSerie();
    Clock::time_point CertDataVenc();
    std::string CertCertificadora();
    std::string CertIssuerName();
    std::string CertSubjectName();
    std::string CertRazaoSocial();
    std::string CertCNPJ();
    TSSLTipoCertificado CertTipo();
    int HTTPResultCode() const { return http_->HTTPResultCode(); }
    int InternalErrorCode() const { return http_->InternalErrorCode(); }

    TDFeSSLCryptClass& SSLCryptClass() { return *crypt_; }
    TDFeSSLHttpClass& SSLHttpClass() { return *http_; }
    TDFeSSLXmlSignClass& SSLXmlSignClass() { return *xmlSign_; }

    std::string Assinar(std::string_view ConteudoXML, const TArgsAssinatura& args);
    bool Validar(std::string_view ConteudoXML, const std::string& ArqSchema, std::string& MsgErro);
    bool VerificarAssinatura(std::string_view ConteudoXML, std::string& MsgErro,
                             const TArgsAssinatura& args = {});
    std::string Enviar(TDFeHttpRequest request);
    std::string CalcHash(std::string_view dados, TSSLDgst digest, TSSLHashOutput modoSaida,
                         bool assina = false);
    std::string CalcHashArquivo(const std::string& arquivo, TSSLDgst digest, TSSLHashOutput modoSaida,
                                bool assina = false);
    bool ValidarHash(std::string_view dados, TSSLDgst digest, std::string_view hash, bool assinado = false);
    std::string CalcHMAC(std::string_view dados, std::string_view chave, TSSLDgst digest);

    void CarregarCertificado();
    void CarregarCertificadoSeNecessario();
    // Uses the certificate `origem` holds (loading it there first when
    // needed) instead of reading it again; false, and nothing shared, when
    // `origem` cannot load it or this back-end cannot share: this object then
    // loads its own when it needs it, and reports the same failure.
    bool CompartilharCertificado(TDFeSSL& origem);
    void DescarregarCertificado();
    std::string SelecionarCertificado();
    void LerCertificadosStore();
    bool CarregarCertificadoPublico(std::string_view DadosX509Base64);
    void ValidarCNPJCertificado(std::string_view CNPJDocumento);

  private:
    void RecalcularSSLLib();
    const TDadosCertificado& DadosCarregados();

    std::string arquivoPFX_, dadosPFX_, urlPFX_, numeroSerie_, moduloPKCS11_;
    TSenhaMascarada senha_;
    TSSLLib sslLib_ = TSSLLib::libNone;
    TSSLCryptLib cryptLib_ = TSSLCryptLib::cryNone;
    TSSLHttpLib httpLib_ = TSSLHttpLib::httpNone;
    TSSLXmlSignLib xmlSignLib_ = TSSLXmlSignLib::xsNone;
    bool cascateandoSSLLib_ = false;
    std::unique_ptr<TDFeSSLCryptClass> crypt_;
    std::unique_ptr<TDFeSSLHttpClass> http_;
    std::unique_ptr<TDFeSSLXmlSignClass> xmlSign_;
    std::mutex envioLock_;
};

// The three documents the system signs, with their element names and the
// text put in front of a signing failure.
enum class TDocumentoAssinado { NFe, Evento, Inutilizacao };

struct TDocumentoAssinadoInfo {
    const char* docElement;
    const char* infElement;
    const char* prefixoErro;  // empty: the error goes up unchanged
};

const TDocumentoAssinadoInfo& InfoDocumentoAssinado(TDocumentoAssinado tipo);

// Signs one NF-e, event envelope or inutilização request.
std::string AssinarDocumento(TDFeSSL& ssl, std::string_view xml, TDocumentoAssinado tipo);

}  // namespace zunfe
