/*
 * Holds the certificate source settings and three back-ends, for crypto, HTTP and XML signing,
 * that all refer back to this object. Every source setter unloads the certificate when its value
 * changes, and the certificate is loaded again lazily by the calls that need it. SSLLib applies a
 * preset triple of back-ends; setting any one back-end maps the triple back to a preset or to
 * libCustom. Signing keeps the caller's UTF-8 declaration, and AssinarDocumento adds a
 * per-document error prefix.
 */
#include "dfe/dfe_ssl.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "nfe/document_checks.h"

namespace zunfe {
namespace {

std::unique_ptr<TDFeSSLCryptClass> CriarCryptClass(TSSLCryptLib lib, TDFeSSL& owner) {
    // The Windows choices keep their stored numbers and are served by OpenSSL,
    // whose store by serial number is the PKCS#11 token.
    if (lib == TSSLCryptLib::cryNone) return std::make_unique<TDFeSSLCryptClass>(owner);
    // Any value other than cryNone gets the OpenSSL back-end.
    return std::make_unique<TDFeOpenSSL>(owner);
}

struct Combinacao {
    TSSLLib lib;
    TSSLCryptLib crypt;
    TSSLHttpLib http;
    TSSLXmlSignLib xmlSign;
};

// Each preset maps to one distinct back-end triple. SetSSLLib applies a row, and RecalcularSSLLib
// looks a triple up in reverse: cryOpenSSL, httpOpenSSL and xsLibXml2 give libOpenSSL, while any
// triple in no row gives libCustom.
constexpr Combinacao kCombinacoes[] = {
    {TSSLLib::libNone, TSSLCryptLib::cryNone, TSSLHttpLib::httpNone, TSSLXmlSignLib::xsNone},
    {TSSLLib::libOpenSSL, TSSLCryptLib::cryOpenSSL, TSSLHttpLib::httpOpenSSL, TSSLXmlSignLib::xsLibXml2},
    {TSSLLib::libCapicom, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpWinINet, TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libCapicomIndySoap, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpIndy,
     TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libWinCrypt, TSSLCryptLib::cryWinCrypt, TSSLHttpLib::httpWinHttp, TSSLXmlSignLib::xsLibXml2},
};

std::string LettersAndDigits(std::string_view text) {
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) out += c;
    return UpperAscii(out);
}

}  // namespace

TDFeSSL::TDFeSSL() {
    // crypt_ is still null here, so Clear creates the three none back-ends.
    Clear();
}

TDFeSSL::~TDFeSSL() {
    // The back-ends refer to this object: they go first.
    xmlSign_.reset();
    http_.reset();
    crypt_.reset();
}

void TDFeSSL::Clear() {
    arquivoPFX_.clear();
    dadosPFX_.clear();
    urlPFX_.clear();
    numeroSerie_.clear();
    senha_.Set("");
    ProxyHost.clear();
    ProxyPort.clear();
    ProxyUser.clear();
    ProxyPass.clear();
    CABundle.clear();
    SSLType = TSSLType::LT_TLSv1_2;
    SSLDgst = TSSLDgst::dgstSHA1;
    SSLC14NMode = TSSLC14NMode::cmC14N_1_0;
    StoreLocation = TSSLStoreLocation::slCurrentUser;
    StoreName = "My";
    TimeOut = 5000;
    TimeOutPorThread = false;
    NameSpaceURI.clear();
    UseCertificateHTTP = true;
    AntesDeAssinar = nullptr;
    // Back-ends are created only on the first call. Later calls keep them and let
    // SetSSLLib(libNone) swap them through the setters, which do nothing when the kind already
    // matches.
    if (!crypt_) {
        crypt_ = CriarCryptClass(TSSLCryptLib::cryNone, *this);
        http_ = CriarHttpClass(TSSLHttpLib::httpNone, *this);
        xmlSign_ = CriarXmlSignClass(TSSLXmlSignLib::xsNone, *this);
    }
    SetSSLLib(TSSLLib::libNone);
    DescarregarCertificado();
}

// ---- certificate sources --------------------------------------------------

void TDFeSSL::SetArquivoPFX(std::string_view path) {
    // An unchanged value returns early and keeps a loaded certificate.
    if (path == arquivoPFX_) return;
    arquivoPFX_ = std::string(path);
    // A non-empty path clears the serial and the PFX bytes; an empty path only unloads.
    if (!arquivoPFX_.empty()) {
        numeroSerie_.clear();
        dadosPFX_.clear();
    }
    DescarregarCertificado();
}

void TDFeSSL::SetDadosPFX(std::string_view bytes) {
    if (bytes == dadosPFX_) return;
    dadosPFX_ = std::string(bytes);
    if (!dadosPFX_.empty()) {
        arquivoPFX_.clear();
        urlPFX_.clear();
        numeroSerie_.clear();
    }
    DescarregarCertificado();
}

void TDFeSSL::SetURLPFX(std::string_view url) {
    if (url == urlPFX_) return;
    urlPFX_ = std::string(url);
    // The URL clears no other source.
    DescarregarCertificado();
}

void TDFeSSL::SetNumeroSerie(std::string_view serial) {
    const std::string normalized = Trim(NormalizarNumeroSerie(serial));
    // The normalized forms are compared, so "0a 1b" after "0A1B" changes nothing and keeps the
    // certificate loaded.
    if (normalized == numeroSerie_) return;
    numeroSerie_ = normalized;
    if (!numeroSerie_.empty()) {
        arquivoPFX_.clear();
        dadosPFX_.clear();
        urlPFX_.clear();
    }
    DescarregarCertificado();
}

void TDFeSSL::SetSenha(std::string_view senha) {
    // The stored password is compared without being read out, and an equal one keeps the
    // certificate.
    if (senha_.Equals(senha)) return;
    senha_.Set(senha);
    DescarregarCertificado();
}

void TDFeSSL::SetModuloPKCS11(std::string_view path) {
    if (path == moduloPKCS11_) return;
    moduloPKCS11_ = std::string(path);
    DescarregarCertificado();
}

// ---- back-end selection ---------------------------------------------------

void TDFeSSL::SetSSLLib(TSSLLib lib) {
    // libCustom is only recorded; the current back-ends stay.
    if (lib == TSSLLib::libCustom) {
        sslLib_ = lib;
        return;
    }
    // Stops the three setters from recomputing sslLib_ midway, where a half-changed triple would
    // map to libCustom.
    cascateandoSSLLib_ = true;
    for (const Combinacao& c : kCombinacoes) {
        if (c.lib != lib) continue;
        SetSSLCryptLib(c.crypt);
        SetSSLHttpLib(c.http);
        SetSSLXmlSignLib(c.xmlSign);
    }
    cascateandoSSLLib_ = false;
    sslLib_ = lib;
}

void TDFeSSL::RecalcularSSLLib() {
    if (cascateandoSSLLib_) return;
    sslLib_ = TSSLLib::libCustom;
    for (const Combinacao& c : kCombinacoes)
        if (c.crypt == cryptLib_ && c.http == httpLib_ && c.xmlSign == xmlSignLib_) sslLib_ = c.lib;
}

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib lib) {
    // The same kind with an existing back-end is a no-op; otherwise the old back-end is destroyed
    // before its successor is built.
    if (lib == cryptLib_ && crypt_) return;
    cryptLib_ = lib;
    crypt_.reset();
    crypt_ = CriarCryptClass(lib, *this);
    RecalcularSSLLib();
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib lib) {
    if (lib == httpLib_ && http_) return;
    httpLib_ = lib;
    http_.reset();
    http_ = CriarHttpClass(lib, *this);
    RecalcularSSLLib();
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib lib) {
    if (lib == xmlSignLib_ && xmlSign_) return;
    xmlSignLib_ = lib;
    xmlSign_.reset();
    xmlSign_ = CriarXmlSignClass(lib, *this);
    RecalcularSSLLib();
}

// ---- certificate ----------------------------------------------------------

void TDFeSSL::CarregarCertificado() {
    crypt_->CarregarCertificado();
}

void TDFeSSL::CarregarCertificadoSeNecessario() {
    // Loads only when the back-end has no certificate read yet.
    if (!crypt_->CertificadoLido()) crypt_->CarregarCertificado();
}

bool TDFeSSL::CompartilharCertificado(TDFeSSL& origem) {
    try {
        // A load failure in origem is swallowed and reported as false, so this object keeps its
        // own loading path.
        origem.CarregarCertificadoSeNecessario();
    } catch (const std::exception&) {
        return false;
    }
    return crypt_->CompartilharCertificado(*origem.crypt_);
}

void TDFeSSL::DescarregarCertificado() {
    // Does nothing while no crypt back-end exists.
    if (crypt_) crypt_->DescarregarCertificado();
}

std::string TDFeSSL::SelecionarCertificado() {
    return crypt_->SelecionarCertificado();
}

void TDFeSSL::LerCertificadosStore() {
    crypt_->LerCertificadosStore();
}

bool TDFeSSL::CarregarCertificadoPublico(std::string_view DadosX509Base64) {
    return crypt_->CarregarCertificadoPublico(DadosX509Base64);
}

const TDadosCertificado& TDFeSSL::DadosCarregados() {
    // An empty serial is taken to mean nothing is loaded, so every Cert getter loads on demand and
    // may throw.
    if (crypt_->DadosCertificado().NumeroSerie.empty()) CarregarCertificado();
    return crypt_->DadosCertificado();
}

std::string TDFeSSL::CertNumeroSerie() {
    return DadosCarregados().NumeroSerie;
}
Clock::time_point TDFeSSL::CertDataVenc() {
    return DadosCarregados().DataVenc;
}
std::string TDFeSSL::CertCertificadora() {
    return DadosCarregados().Certificadora;
}
std::string TDFeSSL::CertIssuerName() {
    return DadosCarregados().IssuerName;
}
std::string TDFeSSL::CertSubjectName() {
    return DadosCarregados().SubjectName;
}
std::string TDFeSSL::CertRazaoSocial() {
    return DadosCarregados().RazaoSocial;
}
std::string TDFeSSL::CertCNPJ() {
    return DadosCarregados().CNPJ;
}
TSSLTipoCertificado TDFeSSL::CertTipo() {
    return DadosCarregados().Tipo;
}

void TDFeSSL::ValidarCNPJCertificado(std::string_view CNPJDocumento) {
    const std::string documento = LettersAndDigits(CNPJDocumento);
    // Returns silently unless both texts have exactly 14 letters or digits, so an 11-digit CPF on
    // either side skips the check.
    if (documento.size() != 14) return;
    const std::string certificado = LettersAndDigits(CertCNPJ());
    if (certificado.size() != 14) return;
    // Only the document's CNPJ is validated; the certificate's is only compared.
    const std::string erro = ValidarCNPJ(documento);
    if (!erro.empty()) throw EZuDFeException("Erro CNPJ Documento: " + erro);
    // The company root: a head-office certificate signs for every branch.
    if (documento.substr(0, 8) != certificado.substr(0, 8))
        throw EZuDFeException("O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
}

// ---- signing and validation -----------------------------------------------

std::string TDFeSSL::Assinar(std::string_view ConteudoXML, const TArgsAssinatura& args) {
    // True when the text starts with "<?xml" and its first 50 characters, lower-cased, hold
    // "utf-8" after "encoding". For example, <?xml version="1.0" encoding="UTF-8"?> qualifies.
    const bool utf8 = [&] {
        const std::string head = [&] {
            std::string h(ConteudoXML.substr(0, 50));
            for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return h;
        }();
        const size_t enc = head.find("encoding");
        return ConteudoXML.substr(0, 5) == "<?xml" && enc != std::string::npos &&
               head.find("utf-8", enc) != std::string::npos;
    }();
    const std::string_view declaracao =
        utf8 ? ConteudoXML.substr(0, ConteudoXML.find("?>") + 2) : std::string_view{};

    // The MSXML and CAPICOM signer is refused unless the crypt kind is CAPICOM too; this check
    // comes before any signing.
    if (xmlSignLib_ == TSSLXmlSignLib::xsMsXmlCapicom && cryptLib_ != TSSLCryptLib::cryCapicom)
        throw EZuDFeException("Erro de configuração. SSLCryptClass não é TDFeCapicom");
    std::string assinado =
        AntesDeAssinar ? AntesDeAssinar(ConteudoXML, args) : xmlSign_->Assinar(ConteudoXML, args);

    // The signed text keeps the caller's declaration: it is put in front when missing and replaces
    // a different one.
    if (!declaracao.empty()) {
        if (assinado.substr(0, 5) != "<?xml") {
            assinado.insert(0, declaracao);
        } else {
            const size_t end = assinado.find("?>");
            if (end != std::string::npos && std::string_view(assinado).substr(0, end + 2) != declaracao)
                assinado.replace(0, end + 2, declaracao);
        }
    }
    return assinado;
}

bool TDFeSSL::Validar(std::string_view ConteudoXML, const std::string& ArqSchema, std::string& MsgErro) {
    return xmlSign_->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::VerificarAssinatura(std::string_view ConteudoXML, std::string& MsgErro,
                                  const TArgsAssinatura& args) {
    return xmlSign_->VerificarAssinatura(ConteudoXML, MsgErro, args);
}

std::string TDFeSSL::Enviar(TDFeHttpRequest request) {
    // The certificate is loaded before the lock is taken. request is a copy, so the default MIME
    // type never reaches the caller.
    if (UseCertificateHTTP) CarregarCertificadoSeNecessario();
    if (request.MimeType.empty()) request.MimeType = "application/soap+xml; charset=utf-8";
    // One send at a time goes through this object's HTTP back-end.
    std::lock_guard<std::mutex> lock(envioLock_);
    return http_->Enviar(request);
}

std::string TDFeSSL::CalcHash(std::string_view dados, TSSLDgst digest, TSSLHashOutput modoSaida,
                              bool assina) {
    // The certificate is loaded only when the digest is to be signed.
    if (assina) CarregarCertificadoSeNecessario();
    return crypt_->CalcHash(dados, digest, modoSaida, assina);
}

std::string TDFeSSL::CalcHashArquivo(const std::string& arquivo, TSSLDgst digest, TSSLHashOutput modoSaida,
                                     bool assina) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) throw EZuDFeException("Stream inválido");
    // The whole file is read into memory in binary mode; a file that cannot be opened throws.
    const std::string dados((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return CalcHash(dados, digest, modoSaida, assina);
}

bool TDFeSSL::ValidarHash(std::string_view dados, TSSLDgst digest, std::string_view hash, bool assinado) {
    if (assinado) CarregarCertificadoSeNecessario();
    return crypt_->ValidarHash(dados, digest, hash, assinado);
}

std::string TDFeSSL::CalcHMAC(std::string_view dados, std::string_view chave, TSSLDgst digest) {
    return crypt_->CalcHMAC(dados, chave, digest);
}

// ---- the signed documents --------------------------------------------------

const TDocumentoAssinadoInfo& InfoDocumentoAssinado(TDocumentoAssinado tipo) {
    static const TDocumentoAssinadoInfo kInfo[] = {
        {"NFe", "infNFe", ""},
        {"evento", "infEvento", "Falha ao assinar o Envio de Evento "},
        {"inutNFe", "infInut", "Falha ao assinar Inutilização Nota Fiscal Eletrônica "},
    };
    // Indexed by the enum value, so the rows must stay in the order NFe, Evento, Inutilizacao.
    return kInfo[static_cast<int>(tipo)];
}

std::string AssinarDocumento(TDFeSSL& ssl, std::string_view xml, TDocumentoAssinado tipo) {
    const TDocumentoAssinadoInfo& info = InfoDocumentoAssinado(tipo);
    TArgsAssinatura args;
    args.docElement = info.docElement;
    args.infElement = info.infElement;
    try {
        return ssl.Assinar(xml, args);
    } catch (const EZuDFeException& e) {
        // With an empty prefix (NFe) the original exception goes up as it is. Otherwise the
        // message becomes the prefix, CR LF and the original text. Exceptions of other types pass
        // through untouched.
        if (*info.prefixoErro == '\0') throw;
        throw EZuDFeException(std::string(info.prefixoErro) + "\r\n" + e.what());
    }
}

}  // namespace zunfe
