#pragma once
// Crypto back-ends of the security object: load the certificate, read its
// data, hash and sign.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <string_view>

#include "dfe/dados_certificado.h"
#include "dfe/dfe_ssl_types.h"
#include "dfe/libp11_ptr.h"
#include "dfe/openssl_ptr.h"

namespace zunfe {

class TDFeSSL;

// The base back-end (`cryNone`): every operation fails naming itself.
class TDFeSSLCryptClass {
  public:
    explicit TDFeSSLCryptClass(TDFeSSL& owner) : ssl_(owner) {}
    virtual ~TDFeSSLCryptClass() = default;
    TDFeSSLCryptClass(const TDFeSSLCryptClass&) = delete;
    TDFeSSLCryptClass& operator=(const TDFeSSLCryptClass&) = delete;

    virtual std::string_view ClassName() const { return "TDFeSSLCryptClass"; }

    virtual void CarregarCertificado();
    virtual void DescarregarCertificado();
    virtual bool CarregarCertificadoPublico(std::string_view derBase64);
    virtual std::string SelecionarCertificado();
    virtual void LerCertificadosStore();
    virtual std::string CalcHash(std::string_view dados, TSSLDgst digest, TSSLHashOutput modoSaida,
                                 bool assina);
    virtual bool ValidarHash(std::string_view dados, TSSLDgst digest, std::string_view hash, bool assinado);
    virtual std::string CalcHMAC(std::string_view dados, std::string_view chave, TSSLDgst digest);

    // Takes the certificate and key `origem` has loaded, without reading the
    // file or token again: both are only read once loaded, and several engines
    // of one process (the service's notes in flight) share them. False when
    // this back-end cannot (it then loads its own when needed).
    virtual bool CompartilharCertificado(const TDFeSSLCryptClass& /*origem*/) { return false; }

    // What the signer and the HTTP back-end use; null while nothing is loaded.
    virtual EVP_PKEY* ChavePrivada() const { return nullptr; }
    virtual X509* Certificado() const { return nullptr; }

    bool CertificadoLido() const { return certificadoLido_; }
    const TDadosCertificado& DadosCertificado() const { return dados_; }
    const TListaCertificados& ListaCertificados() const { return lista_; }

  protected:
    [[noreturn]] void NaoSuportado(std::string_view operacao) const;

    TDFeSSL& ssl_;
    bool certificadoLido_ = false;
    TDadosCertificado dados_;
    TListaCertificados lista_;
};

// OpenSSL back-end: PKCS#12 content or file (older RC2/3DES files through the
// legacy provider), and the certificate store by serial number as a PKCS#11
// token (A3) through libp11 when the token's module is configured.
class TDFeOpenSSL : public TDFeSSLCryptClass {
  public:
    using TDFeSSLCryptClass::TDFeSSLCryptClass;
    ~TDFeOpenSSL() override { DescarregarCertificado(); }

    std::string_view ClassName() const override { return "TDFeOpenSSL"; }

    void CarregarCertificado() override;
    void DescarregarCertificado() override;
    bool CarregarCertificadoPublico(std::string_view derBase64) override;
    void LerCertificadosStore() override;
    std::string CalcHash(std::string_view dados, TSSLDgst digest, TSSLHashOutput modoSaida,
                         bool assina) override;
    bool ValidarHash(std::string_view dados, TSSLDgst digest, std::string_view hash, bool assinado) override;
    std::string CalcHMAC(std::string_view dados, std::string_view chave, TSSLDgst digest) override;

    bool CompartilharCertificado(const TDFeSSLCryptClass& origem) override;

    EVP_PKEY* ChavePrivada() const override { return key_.get(); }
    X509* Certificado() const override { return cert_.get(); }

  private:
    void CarregarPFX(std::string_view pfx);
    void CarregarCertificadoDeNumeroSerie();
    void AbrirModuloPKCS11();

    // A token key lives in the module: the context and its slots stay open while
    // it is loaded, and are declared first so they go last.
    Pkcs11CtxPtr pkcs11_;
    Pkcs11Slots slots_;
    X509Ptr cert_ = MakeX509Ptr();
    EvpPkeyPtr key_ = MakeEvpPkeyPtr();
};

const EVP_MD* DigestOpenSSL(TSSLDgst digest);

}  // namespace zunfe
