#include "dfe/dfe_ssl_http.h"

#include <cstring>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "dfe/dfe_ssl.h"

namespace zunfe {
namespace {

struct TextoErro {
    int codigo;
    const char* texto;
};

// What the Windows HTTP stacks report for these codes; the system's messages
// and the command layer's recognition of transport trouble rest on them.
constexpr TextoErro kTextosErro[] = {
    {12002, "TimeOut de Requisição"},
    {12007, "O nome do servidor não pode ser resolvido"},
    {12029, "Conexão com o Servidor falhou"},
    {12030,
     "A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL incompatível foi encontrado"},
    {12031, "A conexão com o servidor foi redefinida"},
    {12045, "Certificado raiz não é confiável pelo provedor de confiança"},
    {12057, "Revogação do Certificado não pode ser verificada porque o servidor de revogação está offline"},
    {12157, "Erro relacionado ao Canal Seguro"},
    {12175,
     "Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) enviado pelo servidor"},
    {12185,
     "O contexto para o certificado de cliente SSL não tem uma chave privada associada a ele. O certificado "
     "de cliente pode ter sido importado para o computador sem a chave privada"},
    {12186, "Falha ao obter a Chave Privada do Certificado para comunicação segura"},
};

constexpr int kErroInterno = 12004;  // anything libcurl reports that Windows has no code of its own for

void IniciarCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The Windows code of a libcurl failure. `verificacao` is the X.509 result of
// the server certificate check.
int CodigoWindows(CURLcode code, long verificacao) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return 12002;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return 12007;
        case CURLE_COULDNT_CONNECT:
            return 12029;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return 12030;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_FAIL_REWIND:  // a body that must not go twice (see VoltarCorpo)
            return 12031;
        case CURLE_PEER_FAILED_VERIFICATION:
            switch (verificacao) {
                case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
                case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
                case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
                case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
                case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
                case X509_V_ERR_CERT_UNTRUSTED:
                    return 12045;
                default:
                    return 12175;  // host name, dates, usage: a chain that is trusted but wrong
            }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
            return 12157;
        case CURLE_SSL_CERTPROBLEM:
            return 12185;
        default:
            return kErroInterno;
    }
}

struct ContextoTls {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    X509_STORE* confianca = nullptr;  // null: the authorities could not be read
};

// Runs for every new TLS connection: the company certificate and key straight
// from memory, and the authorities already read (libcurl reads none itself, see
// UmaTroca: with this callback set it would read its bundle on every connection).
CURLcode AjustarTls(CURL*, void* sslctx, void* parm) {
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    const auto* tls = static_cast<const ContextoTls*>(parm);
    if (!tls->confianca) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(ctx, tls->confianca);
    if (tls->cert) {
        if (SSL_CTX_use_certificate(ctx, tls->cert) != 1 || !tls->key ||
            SSL_CTX_use_PrivateKey(ctx, tls->key) != 1 || SSL_CTX_check_private_key(ctx) != 1)
            return CURLE_SSL_CERTPROBLEM;
    }
    return CURLE_OK;
}

long VersaoTls(TSSLType tipo) {
    switch (tipo) {
        case TSSLType::LT_all:
            return static_cast<long>(CURL_SSLVERSION_DEFAULT) |
                   static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
        case TSSLType::LT_SSLv2:
            return CURL_SSLVERSION_SSLv2;
        case TSSLType::LT_SSLv3:
            return CURL_SSLVERSION_SSLv3;
        case TSSLType::LT_TLSv1:
            return static_cast<long>(CURL_SSLVERSION_TLSv1_0) |
                   static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_0);
        case TSSLType::LT_TLSv1_1:
            return static_cast<long>(CURL_SSLVERSION_TLSv1_1) |
                   static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_1);
        case TSSLType::LT_TLSv1_2:
            return static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                   static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
        case TSSLType::LT_TLSv1_3:
            return static_cast<long>(CURL_SSLVERSION_TLSv1_3) |
                   static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);
        case TSSLType::LT_SSHv2:
            break;
    }
    return CURL_SSLVERSION_DEFAULT;
}

std::string Minusculas(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool SoDigitos(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

using CurlUrlPtr = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string ParteUrl(CURLU* u, CURLUPart parte, unsigned flags = 0) {
    char* p = nullptr;
    if (curl_url_get(u, parte, &p, flags) != CURLUE_OK || !p) return {};
    std::string s(p);
    curl_free(p);
    return s;
}

struct UrlPartes {
    std::string url, protocolo, host;
    int porta = 0;
    bool portaPadrao = true;
};

bool AnalisarUrl(const std::string& url, UrlPartes& out) {
    CurlUrlPtr u(curl_url(), &curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    out.url = url;
    out.protocolo = Minusculas(ParteUrl(u.get(), CURLUPART_SCHEME));
    out.host = ParteUrl(u.get(), CURLUPART_HOST);
    const std::string porta = ParteUrl(u.get(), CURLUPART_PORT);
    const int padrao = out.protocolo == "https" ? 443 : 80;
    out.porta = porta.empty() ? padrao : std::stoi(porta);
    out.portaPadrao = out.porta == padrao;
    return !out.host.empty();
}

// Where a redirection leads: an absolute location replaces the address, a
// relative one is resolved against it.
std::string DestinoRedirecionamento(const std::string& atual, std::string location) {
    const size_t pv = location.find(';');
    if (pv != std::string::npos) location.resize(pv);
    location = Trim(location);
    CurlUrlPtr u(curl_url(), &curl_url_cleanup);
    curl_url_set(u.get(), CURLUPART_URL, atual.c_str(), 0);
    if (location.rfind("www.", 0) == 0) location = "http://" + location;
    if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return {};
    return ParteUrl(u.get(), CURLUPART_URL);
}

size_t GravarCorpo(char* dados, size_t tamanho, size_t n, void* destino);
size_t GravarCabecalho(char* dados, size_t tamanho, size_t n, void* destino);

}  // namespace

std::string TrechoDaResposta(std::string_view corpo) {
    if (corpo.size() <= kMaxCorpoCitado) return std::string(corpo);
    size_t fim = kMaxCorpoCitado;
    while (fim > 0 && (static_cast<unsigned char>(corpo[fim]) & 0xC0) == 0x80) --fim;
    return std::string(corpo.substr(0, fim)) + " [resposta cortada: " + std::to_string(corpo.size()) +
           " bytes]";
}

std::string DescricaoErroHttp(int codigo, std::string_view texto) {
    std::string t(texto);
    for (const TextoErro& e : kTextosErro)
        if (e.codigo == codigo) t = e.texto;
    return "Erro: " + std::to_string(codigo) + " - " + t;
}

// ---- base back-end --------------------------------------------------------

std::string TDFeSSLHttpClass::Enviar(const TDFeHttpRequest&) {
    throw EZuDFeException("\"Enviar\" não suportado em: " + std::string(ClassName()));
}

std::string TDFeSSLHttpClass::HTTPMethod(std::string_view, const std::string&, std::string_view) {
    throw EZuDFeException("\"HTTPMethod\" não suportado em: " + std::string(ClassName()));
}

// ---- libcurl back-end -----------------------------------------------------

struct TDFeHttpCurl::Pedido {
    std::string metodo;
    std::string url;
    std::string conteudo;
    std::string mimeType;
    std::string soapAction;
    std::string authorization;
    bool reenviavel = true;
};

struct TDFeHttpCurl::Resposta {
    long status = 0;
    std::string corpo;
    std::string location;
    bool excedeu = false;
    CURLcode code = CURLE_OK;
    int codigoWindows = 0;
    std::string falha;  // the back-end's failure text, empty on success
};

namespace {

// The body of a request that must not be sent twice, read by libcurl.
struct CorpoUnico {
    const std::string* dados = nullptr;
    size_t lido = 0;
};

size_t LerCorpo(char* destino, size_t tamanho, size_t n, void* origem) {
    auto* corpo = static_cast<CorpoUnico*>(origem);
    const size_t k = std::min(tamanho * n, corpo->dados->size() - corpo->lido);
    std::memcpy(destino, corpo->dados->data() + corpo->lido, k);
    corpo->lido += k;
    return k;
}

// When a kept connection dies without a byte of answer, libcurl rewinds the body
// and sends it again on a new connection. The server may have acted on the
// first copy (an authorized note, a registered event): refuse the rewind once
// anything was read, so the exchange fails as a reset and the caller asks the
// SEFAZ what happened instead.
int VoltarCorpo(void* origem, curl_off_t offset, int origin) {
    auto* corpo = static_cast<CorpoUnico*>(origem);
    if (offset == 0 && origin == SEEK_SET && corpo->lido == 0) return CURL_SEEKFUNC_OK;
    return CURL_SEEKFUNC_CANTSEEK;
}

size_t GravarCorpo(char* dados, size_t tamanho, size_t n, void* destino) {
    auto* corpo = static_cast<std::string*>(destino);
    const size_t bytes = tamanho * n;
    if (corpo->size() + bytes > kMaxRespostaHttp) return 0;  // libcurl stops with a write error
    corpo->append(dados, bytes);
    return bytes;
}

size_t GravarCabecalho(char* dados, size_t tamanho, size_t n, void* destino) {
    auto* location = static_cast<std::string*>(destino);
    const std::string_view linha(dados, tamanho * n);
    // Each response of the exchange starts over (a 100 Continue, a redirection).
    if (linha.rfind("HTTP/", 0) == 0) location->clear();
    const size_t dp = linha.find(':');
    if (dp != std::string_view::npos && Minusculas(std::string(linha.substr(0, dp))) == "location")
        *location = Trim(std::string(linha.substr(dp + 1)));
    return tamanho * n;
}

}  // namespace

std::string_view TDFeHttpCurl::ClassName() const {
    switch (lib_) {
        case TSSLHttpLib::httpOpenSSL:
            return "TDFeHttpOpenSSL";
        case TSSLHttpLib::httpIndy:
            return "TDFeHttpIndy";
        default:
            return "TDFeHttpWinHttp";
    }
}

namespace {

// The trusted authorities of each set of sources, read once for the process:
// every engine (one per note in flight) verifies with the same store, which
// OpenSSL locks for itself.
class LojasDeConfianca {
  public:
    X509_STORE* Para(const std::string& caInfo, const std::string& caPath, const std::string& bundle) {
        const std::string chave = caInfo + '\n' + caPath + '\n' + bundle;
        std::lock_guard trava(mutex_);
        auto it = lojas_.find(chave);
        if (it == lojas_.end()) {
            X509_STORE* store = Ler(caInfo, caPath, bundle);
            if (store == nullptr) return nullptr;  // read again next time: the file may be mended
            it = lojas_.emplace(chave, store).first;
        }
        X509_STORE_up_ref(it->second);
        return it->second;
    }

  private:
    static X509_STORE* Ler(const std::string& caInfo, const std::string& caPath, const std::string& bundle) {
        std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
        if (!store) return nullptr;
        if (!caInfo.empty() && X509_STORE_load_file(store.get(), caInfo.c_str()) != 1) return nullptr;
        if (!caPath.empty() && X509_STORE_load_path(store.get(), caPath.c_str()) != 1) return nullptr;
        if (!bundle.empty() && X509_STORE_load_file(store.get(), bundle.c_str()) != 1) return nullptr;
        // As libcurl sets up its own store: a trusted intermediate may end the chain.
        X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        return store.release();
    }

    std::mutex mutex_;
    std::map<std::string, X509_STORE*> lojas_;  // kept for the life of the process
};

LojasDeConfianca& Lojas() {
    static LojasDeConfianca* lojas = new LojasDeConfianca;
    return *lojas;
}

}  // namespace

X509_STORE* TDFeHttpCurl::Confianca(CURL* h) {
    if (confianca_ && confiancaBundle_ == ssl_.CABundle) return confianca_.get();
    confianca_.reset();
    // libcurl's own defaults, as it would load them for a connection.
    char* caInfo = nullptr;
    char* caPath = nullptr;
    curl_easy_getinfo(h, CURLINFO_CAINFO, &caInfo);
    curl_easy_getinfo(h, CURLINFO_CAPATH, &caPath);
    confianca_.reset(Lojas().Para(caInfo ? caInfo : "", caPath ? caPath : "", ssl_.CABundle));
    if (!confianca_) return nullptr;
    confiancaBundle_ = ssl_.CABundle;
    return confianca_.get();
}

CURL* TDFeHttpCurl::Conexao(const std::string& chave, const X509* cert) {
    auto it = conexoes_.find(chave);
    // Another certificate needs another TLS session.
    if (it != conexoes_.end() && it->second.cert != cert) {
        conexoes_.erase(it);
        it = conexoes_.end();
    }
    if (it == conexoes_.end())
        it = conexoes_.emplace(chave, ConexaoMantida{MakeCurlPtr(curl_easy_init()), cert}).first;
    return it->second.handle.get();
}

void TDFeHttpCurl::UmaTroca(const Pedido& pedido, Resposta& resposta) {
    UrlPartes partes;
    if (!AnalisarUrl(pedido.url, partes)) {
        resposta.codigoWindows = kErroInterno;
        resposta.falha = "Falha abrindo Conexão HTTP. " + DescricaoErroHttp(kErroInterno, "URL inválida");
        return;
    }
    if (partes.protocolo != "https") {
        resposta.codigoWindows = kErroInterno;
        resposta.falha = "Falha abrindo Conexão HTTP. " +
                         DescricaoErroHttp(kErroInterno, "só https é aceito: " + partes.protocolo);
        return;
    }
    ContextoTls tls;
    if (ssl_.UseCertificateHTTP) {
        tls.cert = ssl_.SSLCryptClass().Certificado();
        tls.key = ssl_.SSLCryptClass().ChavePrivada();
    }
    const std::string chave = partes.protocolo + "://" + partes.host + ":" + std::to_string(partes.porta);
    CURL* h = Conexao(chave, tls.cert);
    if (!h) {
        conexoes_.erase(chave);
        resposta.codigoWindows = kErroInterno;
        resposta.falha = "Falha abrindo Sessão HTTP. " + DescricaoErroHttp(kErroInterno, "curl_easy_init");
        return;
    }
    // Options start over for every request; the connection itself is kept.
    curl_easy_reset(h);
    char erro[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, pedido.url.c_str());
    // Redirections are followed by Executar; libcurl itself never leaves https,
    // whatever it is given, so no signed note goes out in clear text.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_USERAGENT,
                     lib_ == TSSLHttpLib::httpWinINet ? "WinINet ZuNFe/1.0" : "WinHTTP ZuNFe/1.0");

    // Without a proxy of our own, libcurl takes the user's (https_proxy and friends).
    if (!ssl_.ProxyHost.empty()) {
        const std::string proxy =
            SoDigitos(ssl_.ProxyPort) ? ssl_.ProxyHost + ":" + ssl_.ProxyPort : ssl_.ProxyHost;
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
        if (!Trim(ssl_.ProxyUser).empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, ssl_.ProxyUser.c_str());
            if (!Trim(ssl_.ProxyPass).empty())
                curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, ssl_.ProxyPass.c_str());
        }
    }

    // Connect, send and receive each get the time-out: libcurl has no per-read
    // limit, so a receive that stalls that long is cut by the speed check, and
    // a trickle that never ends by the overall bound.
    if (ssl_.TimeOut > 0) {
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ssl_.TimeOut));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (ssl_.TimeOut + 999L) / 1000L));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10L * ssl_.TimeOut);
    }

    if (partes.protocolo == "https") {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        tls.confianca = Confianca(h);
        curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &AjustarTls);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &tls);
        if (lib_ != TSSLHttpLib::httpWinINet)
            curl_easy_setopt(h, CURLOPT_SSLVERSION, VersaoTls(ssl_.SSLType));
    }

    std::string host = "Host: " + partes.host;
    if (!partes.portaPadrao) host += ":" + std::to_string(partes.porta);
    curl_slist* lista = curl_slist_append(nullptr, host.c_str());
    lista = curl_slist_append(lista, ("Content-Type: " + pedido.mimeType).c_str());
    lista = curl_slist_append(lista, "Accept-Charset: utf-8");
    if (!pedido.soapAction.empty())
        lista = curl_slist_append(lista, ("SOAPAction: \"" + pedido.soapAction + "\"").c_str());
    if (!pedido.authorization.empty())
        lista = curl_slist_append(lista, ("Authorization: " + pedido.authorization).c_str());
    lista = curl_slist_append(lista, "Expect:");
    CurlSlistPtr cabecalhos = MakeCurlSlistPtr(lista);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.get());

    CorpoUnico corpoUnico{&pedido.conteudo, 0};
    if (pedido.metodo == "POST" && !pedido.reenviavel) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &LerCorpo);
        curl_easy_setopt(h, CURLOPT_READDATA, &corpoUnico);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &VoltarCorpo);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &corpoUnico);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pedido.conteudo.size()));
    } else if (pedido.metodo == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, pedido.conteudo.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pedido.conteudo.size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &GravarCorpo);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &resposta.corpo);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &GravarCabecalho);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &resposta.location);

    resposta.code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resposta.status);
    long novas = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &novas);
    conexoesAbertas_ += novas;
    // The handle goes on living with the connection; keep no pointer into this frame.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, nullptr);
    if (resposta.code == CURLE_OK) return;

    long verificacao = X509_V_OK;
    curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verificacao);
    // After a transport failure the next request starts on a fresh connection.
    conexoes_.erase(chave);

    if (resposta.code == CURLE_WRITE_ERROR) {
        resposta.corpo.clear();  // nothing of it is read
        resposta.codigoWindows = kErroInterno;
        resposta.falha = "Falha ao Ler Dados da Resposta. " +
                         DescricaoErroHttp(kErroInterno, "Resposta do servidor maior que 1 MB");
        return;
    }
    resposta.codigoWindows = CodigoWindows(resposta.code, verificacao);
    const std::string descricao =
        DescricaoErroHttp(resposta.codigoWindows, *erro ? erro : curl_easy_strerror(resposta.code));
    if (resposta.code == CURLE_SSL_CERTPROBLEM)
        resposta.falha = "Falha ajustando certificado na Conexão. " + descricao;
    else if (resposta.status > 0)
        resposta.falha = "Falha ao Ler Dados da Resposta. " + descricao;
    else
        resposta.falha = "Falha Enviando a Requisição. " + descricao;
}

std::string TDFeHttpCurl::Executar(Pedido pedido, bool validarRetorno) {
    IniciarCurl();
    httpResultCode_ = 0;
    internalErrorCode_ = 0;
    Resposta resposta;
    for (int redirecionamentos = 0;; ++redirecionamentos) {
        resposta = Resposta{};
        UmaTroca(pedido, resposta);
        httpResultCode_ = static_cast<int>(resposta.status);
        const bool redireciona = resposta.status == 301 || resposta.status == 302 || resposta.status == 303 ||
                                 resposta.status == 307;
        if (!resposta.falha.empty() || !redireciona || redirecionamentos >= 10 || resposta.location.empty())
            break;
        const std::string destino = DestinoRedirecionamento(pedido.url, resposta.location);
        if (destino.empty()) break;
        // The SEFAZ is only ever reached over TLS with its certificate checked:
        // a redirection elsewhere (http, another scheme) is a fault, not a hop.
        if (UrlPartes p; !AnalisarUrl(destino, p) || p.protocolo != "https") {
            resposta.codigoWindows = kErroInterno;
            resposta.falha =
                "Falha abrindo Conexão HTTP. " +
                DescricaoErroHttp(kErroInterno, "redirecionamento para endereço sem https recusado");
            break;
        }
        pedido.url = destino;
        if (resposta.status == 303 || (resposta.status != 307 && pedido.metodo != "POST")) {
            pedido.metodo = "GET";
            pedido.conteudo.clear();
        }
    }
    internalErrorCode_ = resposta.codigoWindows;
    std::string falha = resposta.falha;
    if (falha.empty() && validarRetorno && (resposta.status < 200 || resposta.status > 202))
        falha = "Retorno diferente de 200-202";
    if (falha.empty()) return std::move(resposta.corpo);
    throw EZuDFeException("Erro Interno: " + std::to_string(internalErrorCode_) +
                          "\r\nErro HTTP: " + std::to_string(httpResultCode_) + "\r\nURL: " + pedido.url +
                          "\r\n" + falha + "\r\n" + TrechoDaResposta(resposta.corpo));
}

std::string TDFeHttpCurl::Enviar(const TDFeHttpRequest& request) {
    Pedido p;
    p.metodo = request.ConteudoXML.empty() ? "GET" : "POST";
    p.url = request.URL;
    p.conteudo = request.ConteudoXML;
    p.mimeType = request.MimeType.empty() ? "application/soap+xml; charset=utf-8" : request.MimeType;
    p.soapAction = request.SoapAction;
    p.authorization = request.AuthorizationHeader;
    p.reenviavel = request.Reenviavel;
    return Executar(std::move(p), request.ValidateReturnCode);
}

std::string TDFeHttpCurl::HTTPMethod(std::string_view method, const std::string& url, std::string_view data) {
    Pedido p;
    p.metodo = UpperAscii(std::string(method));
    p.url = url;
    p.conteudo = std::string(data);
    p.mimeType = "text/html; charset=utf-8";
    return Executar(std::move(p), false);
}

std::unique_ptr<TDFeSSLHttpClass> CriarHttpClass(TSSLHttpLib lib, TDFeSSL& owner) {
    if (lib == TSSLHttpLib::httpNone) return std::make_unique<TDFeSSLHttpClass>(owner);
    return std::make_unique<TDFeHttpCurl>(owner, lib);
}

}  // namespace zunfe
