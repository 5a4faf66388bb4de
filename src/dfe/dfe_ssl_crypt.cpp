/*
 * Implements the certificate and hashing back-ends. The base class turns every operation into an
 * exception that names the operation. The OpenSSL back-end loads a key and certificate from
 * PKCS#12 bytes, a PKCS#12 file, a Base64 DER certificate, or a PKCS#11 token found by serial
 * number. Each loader first calls DescarregarCertificado, then fills key_, cert_ and dados_.
 * CalcHash, ValidarHash and CalcHMAC map the digest enum through DigestOpenSSL and sign or verify
 * with what is loaded. OpenSSL's error queue is cleared after failures so that a stale error does
 * not appear in a later message.
 */
#include "dfe/dfe_ssl_crypt.h"

#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "common/base64.h"
#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "dfe/dfe_ssl.h"

namespace zunfe {
namespace {

// Compared with the reason part of the last OpenSSL error after a failed token login, to pick the
// message shown.
constexpr unsigned long kCkrPinIncorrect = 0xA0;
constexpr unsigned long kCkrPinLocked = 0xA4;

// Gives two upper-case digits per byte, high nibble first: the byte 0x3A becomes "3A", and an
// empty input gives an empty string.
std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes the most recent queued error, then empties the whole queue so the next failure starts
// clean. With nothing queued it returns a fixed text. Longer texts are cut to fit the 256-byte
// buffer.
std::string LastOpenSSLError() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return "erro desconhecido";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Serial numbers are compared without blanks, in upper case and without the
// leading zeros that some tools print and others drop.
std::string SerialKey(std::string_view serial) {
    std::string s = NormalizarNumeroSerie(serial);
    // After normalizing, only leading zeros are dropped: "00A1" becomes "A1". An all-zero or empty
    // serial becomes the empty string.
    const size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? std::string() : s.substr(first);
}

// OpenSSL 3 refuses PKCS#12 files encrypted with RC2 or 3DES (as older
// Windows exports and the certifying authorities' tools make them) unless the
// legacy provider is loaded. It is loaded into a private library context used
// only to read such a file, so the rest of the process keeps the default set.
class LegacyContext {
  public:
    // Built on first use under the language's thread-safe initialization of local statics, and
    // kept until the process exits.
    static LegacyContext& Get() {
        static LegacyContext instance;
        return instance;
    }
    // Null when the context could not be created or either provider failed to load; CarregarPFX
    // reports that case with its own message.
    OSSL_LIB_CTX* ctx() const { return ok_ ? ctx_ : nullptr; }

  private:
    LegacyContext() : ctx_(OSSL_LIB_CTX_new()) {
        if (!ctx_) return;
        base_ = OSSL_PROVIDER_load(ctx_, "default");
        legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
        ok_ = base_ && legacy_;
        // Failed provider loads leave errors queued; clearing them keeps them out of the text of a
        // later, unrelated failure.
        ERR_clear_error();
    }
    // The providers are unloaded before the context that holds them is freed.
    ~LegacyContext() {
        if (legacy_) OSSL_PROVIDER_unload(legacy_);
        if (base_) OSSL_PROVIDER_unload(base_);
        OSSL_LIB_CTX_free(ctx_);
    }
    OSSL_LIB_CTX* ctx_ = nullptr;
    OSSL_PROVIDER* base_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    bool ok_ = false;
};

// Makes `ctx` the thread's default library context for one scope.
class DefaultContextScope {
  public:
    // OSSL_LIB_CTX_set0_default returns the context it replaced. That context is kept so the
    // destructor puts it back on any exit from the scope.
    explicit DefaultContextScope(OSSL_LIB_CTX* ctx) : previous_(OSSL_LIB_CTX_set0_default(ctx)) {}
    ~DefaultContextScope() { OSSL_LIB_CTX_set0_default(previous_); }
    DefaultContextScope(const DefaultContextScope&) = delete;
    DefaultContextScope& operator=(const DefaultContextScope&) = delete;

  private:
    OSSL_LIB_CTX* previous_;
};

// Owns what PKCS12_parse hands out. Either pointer may stay empty when the file lacks a key or a
// certificate.
struct ParsedPfx {
    EvpPkeyPtr key = MakeEvpPkeyPtr();
    X509Ptr cert = MakeX509Ptr();
};

bool ParsePfx(std::string_view bytes, const char* password, ParsedPfx& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The DER is decoded again on every call, because the second attempt in CarregarPFX must run
    // under the legacy context.
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())), &PKCS12_free);
    if (!p12) return false;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    const int ok = PKCS12_parse(p12.get(), password, &key, &cert, &ca);
    // Extra certificates in the file are held here only so they are released at the end of the
    // scope; they are not kept.
    X509StackPtr chain(ca);
    // The key and certificate are stored before the result is checked, so anything returned is
    // owned whether or not the parse succeeded.
    out.key.reset(key);
    out.cert.reset(cert);
    return ok == 1;
}

// Objects read under the private context are carried over to the default one
// through their DER form, so nothing later depends on the legacy provider.
void MoveToDefaultContext(ParsedPfx& pfx) {
    if (pfx.key) pfx.key.reset(RecarregarChave(pfx.key.get()));
    if (pfx.cert) {
        const std::string der = DerDe(pfx.cert.get());
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        // If decoding fails again, the certificate becomes null, and CarregarPFX rejects it along
        // with a missing key.
        pfx.cert.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    }
}

bool PasswordMatches(PKCS12* p12, const std::string& password) {
    // A file with no MAC has nothing to check the password against. Any password passes here, and
    // PKCS12_parse decides later.
    if (!PKCS12_mac_present(p12)) return true;
    if (PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size())) == 1) return true;
    // An empty password may have been used either as "" or as no password at all.
    return password.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1;
}

// A file that cannot be opened yields an empty string, which CarregarPFX then rejects as invalid
// data.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// MD2, MD4 and RIPEMD160 are looked up by name, so they may come back null depending on what the
// library offers. Every caller here turns null into a "Digest não suportado" error.
const EVP_MD* DigestOpenSSL(TSSLDgst digest) {
    switch (digest) {
        case TSSLDgst::dgstMD2:
            return EVP_get_digestbyname("MD2");
        case TSSLDgst::dgstMD4:
            return EVP_get_digestbyname("MD4");
        case TSSLDgst::dgstMD5:
            return EVP_md5();
        case TSSLDgst::dgstRMD160:
            return EVP_get_digestbyname("RIPEMD160");
        case TSSLDgst::dgstSHA:
            return nullptr;  // SHA-0 exists in no current library
        case TSSLDgst::dgstSHA1:
            return EVP_sha1();
        case TSSLDgst::dgstSHA256:
            return EVP_sha256();
        case TSSLDgst::dgstSHA512:
            return EVP_sha512();
    }
    return nullptr;
}

// ---- base back-end --------------------------------------------------------

void TDFeSSLCryptClass::NaoSuportado(std::string_view operacao) const {
    // Always throws. The message quotes the operation and the back-end's class name, for example
    // "CalcHash" não suportado em: TDFeSSLCryptClass.
    throw EZuDFeException("\"" + std::string(operacao) + "\" não suportado em: " + std::string(ClassName()));
}

void TDFeSSLCryptClass::CarregarCertificado() {
    NaoSuportado("CarregarCertificado");
}
// Resets only the shared state; derived back-ends free their own objects first and then call this.
void TDFeSSLCryptClass::DescarregarCertificado() {
    certificadoLido_ = false;
    dados_ = {};
}
bool TDFeSSLCryptClass::CarregarCertificadoPublico(std::string_view) {
    NaoSuportado("CarregarCertificadoPublico");
}
std::string TDFeSSLCryptClass::SelecionarCertificado() {
    NaoSuportado("SelecionarCertificado");
}
void TDFeSSLCryptClass::LerCertificadosStore() {
    NaoSuportado("LerCertificadosStore");
}
std::string TDFeSSLCryptClass::CalcHash(std::string_view, TSSLDgst, TSSLHashOutput, bool) {
    NaoSuportado("CalcHash");
}
bool TDFeSSLCryptClass::ValidarHash(std::string_view, TSSLDgst, std::string_view, bool) {
    NaoSuportado("ValidarHash");
}
std::string TDFeSSLCryptClass::CalcHMAC(std::string_view, std::string_view, TSSLDgst) {
    NaoSuportado("CalcHMAC");
}

// ---- OpenSSL back-end -----------------------------------------------------

void TDFeOpenSSL::DescarregarCertificado() {
    // The key and certificate go before the slots and the module, since a token key is only usable
    // while its module is open.
    key_.reset();
    cert_.reset();
    slots_.reset();
    pkcs11_.reset();
    TDFeSSLCryptClass::DescarregarCertificado();
}

void TDFeOpenSSL::CarregarCertificado() {
    // Unloading first means that a throw from any branch leaves nothing loaded and
    // certificadoLido_ false.
    DescarregarCertificado();
    // Sources are tried in a fixed order: URL, in-memory PFX, PFX file, then serial number. The
    // first non-empty one wins even if others are also set.
    if (!ssl_.URLPFX().empty()) {
        NaoSuportado("CarregarCertificadoDeURL");
    } else if (!ssl_.DadosPFX().empty()) {
        CarregarPFX(ssl_.DadosPFX());
    } else if (!ssl_.ArquivoPFX().empty()) {
        const std::string& path = ssl_.ArquivoPFX();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            throw EZuDFeException("Arquivo: " + path + " não encontrado");
        std::string bytes = ReadFileBytes(path);
        try {
            CarregarPFX(bytes);
        } catch (...) {
            // The bytes hold the encrypted private key, so they are wiped on both the error path
            // and the success path before the string is freed.
            OPENSSL_cleanse(bytes.data(), bytes.size());
            throw;
        }
        OPENSSL_cleanse(bytes.data(), bytes.size());
    } else if (!ssl_.NumeroSerie().empty()) {
        CarregarCertificadoDeNumeroSerie();
    } else {
        throw EZuDFeException("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
    }
    certificadoLido_ = true;
}

void TDFeOpenSSL::CarregarPFX(std::string_view pfx) {
    const std::string prefix = "PFXDataToCertContextWinApi: ";
    const auto* p = reinterpret_cast<const unsigned char*>(pfx.data());
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())), &PKCS12_free);
    if (!p12) {
        ERR_clear_error();
        throw EZuDFeException(prefix + "DadosPFX informado não são válidos");
    }
    const SenhaEmClaro senha = ssl_.Senha();
    // The MAC is checked before parsing, so a wrong password gets its own message instead of a
    // generic parse failure.
    if (!PasswordMatches(p12.get(), senha.str())) {
        ERR_clear_error();
        throw EZuDFeException(prefix + "Senha informada está errada");
    }
    ParsedPfx parsed;
    // The first parse runs under the default context. A failure here is treated as a possible
    // old-cipher file, and its error text is kept in case the legacy context is unavailable.
    if (!ParsePfx(pfx, senha.c_str(), parsed)) {
        const std::string firstError = LastOpenSSLError();
        OSSL_LIB_CTX* legacy = LegacyContext::Get().ctx();
        if (!legacy)
            throw EZuDFeException(
                prefix + "Falha em \"PFXImportCertStore\" Erro: " + firstError +
                " (arquivo cifrado com algoritmo antigo, RC2/3DES, e o provedor \"legacy\" do "
                "OpenSSL não pôde ser carregado)");
        bool ok;
        {
            // The scope restores the previous default before MoveToDefaultContext runs, so the
            // re-decoded copies belong to the normal context.
            DefaultContextScope scope(legacy);
            ok = ParsePfx(pfx, senha.c_str(), parsed);
        }
        if (!ok)
            throw EZuDFeException(prefix + "Falha em \"PFXImportCertStore\" Erro: " + LastOpenSSLError());
        MoveToDefaultContext(parsed);
    }
    // Rejects files that lack either part, or whose key does not match the certificate's public
    // key.
    if (!parsed.key || !parsed.cert || X509_check_private_key(parsed.cert.get(), parsed.key.get()) != 1) {
        ERR_clear_error();
        throw EZuDFeException(prefix + "Falha ao localizar o Certificado com a Chave Privada");
    }
    key_ = std::move(parsed.key);
    cert_ = std::move(parsed.cert);
    // Read as tpcA1 here, while certificates taken from a token are read as tpcA3.
    dados_ = LerDadosCertificado(cert_.get(), TSSLTipoCertificado::tpcA1);
}

bool TDFeOpenSSL::CompartilharCertificado(const TDFeSSLCryptClass& origem) {
    EVP_PKEY* key = origem.ChavePrivada();
    X509* cert = origem.Certificado();
    if (!origem.CertificadoLido() || key == nullptr || cert == nullptr) return false;
    // Unloading happens only after the source is checked, so a false result from an empty source
    // leaves this engine's current certificate in place.
    DescarregarCertificado();
    // Reference counted: the objects live until the last engine lets them go.
    // A token's key stays usable while the engine that opened the token keeps
    // it loaded.
    if (EVP_PKEY_up_ref(key) != 1 || X509_up_ref(cert) != 1) {
        ERR_clear_error();
        return false;
    }
    // Each reset takes over the reference added above, so the source engine keeps its own.
    key_.reset(key);
    cert_.reset(cert);
    dados_ = origem.DadosCertificado();
    certificadoLido_ = true;
    return true;
}

void TDFeOpenSSL::AbrirModuloPKCS11() {
    if (ssl_.ModuloPKCS11().empty()) NaoSuportado("CarregarCertificadoDeNumeroSerie");
    // The module and its slots stay in members because a key found later lives inside the module.
    pkcs11_ = CarregarModuloPKCS11(ssl_.ModuloPKCS11().c_str());
    if (!pkcs11_) {
        ERR_clear_error();
        throw EZuDFeException("Erro ao carregar o módulo PKCS#11: " + ssl_.ModuloPKCS11());
    }
    if (!slots_.enumerate(pkcs11_.get())) {
        ERR_clear_error();
        throw EZuDFeException("Erro ao ler os slots do módulo PKCS#11: " + ssl_.ModuloPKCS11());
    }
}

void TDFeOpenSSL::CarregarCertificadoDeNumeroSerie() {
    AbrirModuloPKCS11();
    // Both sides go through SerialKey, so "00A1" configured matches "A1" read from the token.
    const std::string wanted = SerialKey(ssl_.NumeroSerie());
    PKCS11_SLOT* slot = nullptr;
    PKCS11_CERT* found = nullptr;
    for (PKCS11_SLOT& s : slots_) {
        // Skips slots with no token or an uninitialized token, and tokens whose certificates
        // cannot be listed.
        if (!s.token || !s.token->initialized) continue;
        PKCS11_CERT* certs = nullptr;
        unsigned int count = 0;
        if (PKCS11_enumerate_certs(s.token, &certs, &count) != 0) continue;
        // The first match wins across all slots; a later certificate with the same serial is
        // ignored.
        for (unsigned int i = 0; i < count && !found; ++i) {
            if (!certs[i].x509) continue;
            const TDadosCertificado d = LerDadosCertificado(certs[i].x509, TSSLTipoCertificado::tpcA3);
            if (SerialKey(d.NumeroSerie) == wanted) {
                found = &certs[i];
                slot = &s;
            }
        }
        if (found) break;
    }
    // Clears errors left by skipped tokens, so they do not leak into later messages.
    ERR_clear_error();
    if (!found) {
        const std::string serial = ssl_.NumeroSerie();
        // Unloading here also releases the module opened by AbrirModuloPKCS11.
        DescarregarCertificado();
        throw EZuDFeException("Certificado Série: \"" + serial + "\", não encontrado!");
    }

    int logged = 0;
    // Logs in only when the token requires it and reports no current login. If the login-state
    // query itself fails, no login is tried and the key lookup below decides.
    if (slot->token->loginRequired && PKCS11_is_logged_in(slot, 0, &logged) == 0 && !logged) {
        const SenhaEmClaro pin = ssl_.Senha();
        if (PKCS11_login(slot, 0, pin.c_str()) != 0) {
            // Any reason other than the two constants is shown as a number in the message.
            const unsigned long reason = ERR_GET_REASON(ERR_peek_last_error());
            ERR_clear_error();
            DescarregarCertificado();
            // A wrong PIN is not tried again: tokens lock after a few attempts.
            ssl_.SetSenha("");
            if (reason == kCkrPinIncorrect)
                throw EZuDFeException("O cartão não pode ser acessado porque o PIN errado foi apresentado.");
            if (reason == kCkrPinLocked)
                throw EZuDFeException(
                    "O cartão não pode ser acessado porque o número máximo de tentativas de entrada de PIN "
                    "foi "
                    "atingido");
            throw EZuDFeException("Falha ao Definir PIN do Certificado. Erro: " + std::to_string(reason));
        }
    }
    // Without a login the private key may not be visible, which is why the error below hints at
    // the PIN.
    PKCS11_KEY* key = PKCS11_find_key(found);
    EVP_PKEY* pkey = key ? PKCS11_get_private_key(key) : nullptr;
    ERR_clear_error();
    if (!pkey) {
        DescarregarCertificado();
        throw EZuDFeException("Chave privada do certificado Série: \"" + ssl_.NumeroSerie() +
                              "\" não encontrada no token (PIN informado?)");
    }
    key_.reset(pkey);
    // found->x509 belongs to the token's certificate list, so a copy is kept instead.
    cert_.reset(X509_dup(found->x509));
    dados_ = LerDadosCertificado(cert_.get(), TSSLTipoCertificado::tpcA3);
}

void TDFeOpenSSL::LerCertificadosStore() {
    // Cleared first, so a failure to load the module leaves the list empty.
    lista_.clear();
    // The store is the token: listing it needs no PIN, and leaves a loaded certificate alone.
    if (ssl_.ModuloPKCS11().empty()) NaoSuportado("LerCertificadosStore");
    // This module context is separate and is freed on return, so pkcs11_ and any loaded token key
    // are untouched.
    Pkcs11CtxPtr ctx = CarregarModuloPKCS11(ssl_.ModuloPKCS11().c_str());
    if (!ctx) {
        ERR_clear_error();
        throw EZuDFeException("Erro ao carregar o módulo PKCS#11: " + ssl_.ModuloPKCS11());
    }
    Pkcs11Slots slots;
    // If the slots cannot be enumerated, the list simply stays empty and no error is raised.
    if (slots.enumerate(ctx.get())) {
        for (PKCS11_SLOT& s : slots) {
            if (!s.token || !s.token->initialized) continue;
            PKCS11_CERT* certs = nullptr;
            unsigned int count = 0;
            if (PKCS11_enumerate_certs(s.token, &certs, &count) != 0) continue;
            for (unsigned int i = 0; i < count; ++i)
                if (certs[i].x509)
                    lista_.push_back(LerDadosCertificado(certs[i].x509, TSSLTipoCertificado::tpcA3));
        }
    }
    ERR_clear_error();
}

bool TDFeOpenSSL::CarregarCertificadoPublico(std::string_view derBase64) {
    DescarregarCertificado();
    // An empty argument returns false, and the previous certificate has already been dropped
    // either way.
    if (derBase64.empty()) return false;
    const std::string der = Base64Decode(derBase64);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    cert_.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert_) {
        ERR_clear_error();
        return false;
    }
    // Read as tpcDesconhecido, since only a public certificate is loaded and there is no key.
    dados_ = LerDadosCertificado(cert_.get(), TSSLTipoCertificado::tpcDesconhecido);
    certificadoLido_ = true;
    return true;
}

std::string TDFeOpenSSL::CalcHash(std::string_view dados, TSSLDgst digest, TSSLHashOutput modoSaida,
                                  bool assina) {
    const EVP_MD* md = DigestOpenSSL(digest);
    if (!md)
        throw EZuDFeException("Digest não suportado: " +
                              std::string(std::to_string(static_cast<int>(digest))));
    // Empty input is rejected in both the hashing and the signing mode.
    if (dados.empty()) throw EZuDFeException("Stream vazio");
    std::string raw;
    EvpMdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Signing hashes and signs in one pass with key_, which may be a token key.
    if (assina) {
        if (!key_) throw EZuDFeException("Certificado Digital não Carregado!");
        // The first EVP_DigestSign call passes no buffer and only reports the maximum size. The
        // second call writes the signature and may lower size, which is why there is a second
        // resize.
        size_t size = 0;
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(dados.data()),
                           dados.size()) != 1)
            throw EZuDFeException("Erro ao assinar com a chave privada: " + LastOpenSSLError());
        raw.resize(size);
        if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(raw.data()), &size,
                           reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) != 1)
            throw EZuDFeException("Erro ao assinar com a chave privada: " + LastOpenSSLError());
        raw.resize(size);
    } else {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_Digest(dados.data(), dados.size(), out, &size, md, nullptr) != 1)
            throw EZuDFeException("Erro ao calcular o digest: " + LastOpenSSLError());
        raw.assign(reinterpret_cast<char*>(out), size);
    }
    // Hex output uses upper-case digits; Base64 output is trimmed of surrounding blanks.
    switch (modoSaida) {
        case TSSLHashOutput::outHexa:
            return Hex(raw);
        case TSSLHashOutput::outBase64:
            return Trim(Base64Encode(raw));
        case TSSLHashOutput::outBinary:
            return raw;
    }
    return raw;
}

bool TDFeOpenSSL::ValidarHash(std::string_view dados, TSSLDgst digest, std::string_view hash, bool assinado) {
    const EVP_MD* md = DigestOpenSSL(digest);
    if (!md) throw EZuDFeException("Digest não suportado: " + std::to_string(static_cast<int>(digest)));
    if (dados.empty()) throw EZuDFeException("Stream vazio");
    if (!assinado) {
        const std::string raw = CalcHash(dados, digest, TSSLHashOutput::outBinary, false);
        // Accepts the expected hash as raw bytes, as hex in either letter case, or as Base64 with
        // surrounding blanks trimmed.
        return hash == raw || UpperAscii(hash) == Hex(raw) || Trim(hash) == Base64Encode(raw);
    }
    // In signed mode, hash holds a signature, checked against the public key of cert_. That
    // certificate may come from CarregarCertificadoPublico without a private key.
    if (!cert_) throw EZuDFeException("Certificado Digital não Carregado!");
    // A get0 accessor: the key belongs to the certificate and is not freed here.
    EVP_PKEY* pub = X509_get0_pubkey(cert_.get());
    EvpMdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    const bool ok =
        ctx && pub && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, pub) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(hash.data()), hash.size(),
                         reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) == 1;
    // A failed verification returns false rather than throwing, and leaves no error queued.
    ERR_clear_error();
    return ok;
}

std::string TDFeOpenSSL::CalcHMAC(std::string_view dados, std::string_view chave, TSSLDgst digest) {
    const EVP_MD* md = DigestOpenSSL(digest);
    if (!md) throw EZuDFeException("Digest não suportado: " + std::to_string(static_cast<int>(digest)));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Writes at most EVP_MAX_MD_SIZE bytes into out. The result is returned raw, neither hex nor
    // Base64, and empty data or an empty key is not rejected.
    if (!HMAC(md, chave.data(), static_cast<int>(chave.size()),
              reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), out, &size))
        throw EZuDFeException("Erro ao calcular o HMAC: " + LastOpenSSLError());
    return std::string(reinterpret_cast<char*>(out), size);
}

}  // namespace zunfe
