#include "output/mail_smtp.h"

#include <ctime>
#include <filesystem>
#include <string_view>

#include <openssl/rand.h>

#include "common/base64.h"
#include "common/engine_error.h"
#include "output/mail_curl_ptr.h"

namespace zunfe {

namespace {

namespace fs = std::filesystem;

// Follows the SMTP dialogue through libcurl's debug callback: which step the
// client is in and what the server answered. Only replies are kept; the
// client's own lines (AUTH carries the credentials) are looked at for their
// verb and dropped.
struct DialogoSmtp {
    std::string passo = "Login";  // connect, EHLO, STARTTLS and AUTH belong to the login
    std::string pendente;
    std::vector<std::string> resposta;  // lines of the reply being read
    // The refusal that ended the dialogue, and the step it answered.
    std::string passoRecusado;
    std::vector<std::string> recusa;

    void Enviado(std::string_view linha) {
        auto comeca = [&](std::string_view verbo) {
            if (linha.size() < verbo.size()) return false;
            for (size_t i = 0; i < verbo.size(); ++i)
                if (std::toupper(static_cast<unsigned char>(linha[i])) != verbo[i]) return false;
            return true;
        };
        if (comeca("MAIL FROM"))
            passo = "MailFrom";
        else if (comeca("RCPT TO"))
            passo = "MailTo";
        else if (comeca("DATA"))
            passo = "MailData";
        else if (comeca("QUIT"))
            passo = "Logout";
    }

    void Recebido(std::string_view texto) {
        pendente.append(texto);
        for (size_t fim; (fim = pendente.find('\n')) != std::string::npos;) {
            std::string linha = pendente.substr(0, fim);
            pendente.erase(0, fim + 1);
            if (!linha.empty() && linha.back() == '\r') linha.pop_back();
            resposta.push_back(linha);
            // "250-..." continues a reply, "250 ..." (or a bare code) ends it.
            if (linha.size() == 3 || (linha.size() > 3 && linha[3] == ' ')) Completa();
        }
    }

    // A refusal that libcurl got past (EHLO answered by HELO) is forgotten at
    // the next good reply; the answer to QUIT never decides the outcome.
    void Completa() {
        const bool falha =
            !resposta.front().empty() && (resposta.front()[0] == '4' || resposta.front()[0] == '5');
        if (passo != "Logout") {
            recusa = falha ? resposta : std::vector<std::string>{};
            passoRecusado = passo;
        }
        resposta.clear();
    }
};

int DebugSmtp(CURL*, curl_infotype tipo, char* dados, size_t tamanho, void* contexto) {
    auto* dialogo = static_cast<DialogoSmtp*>(contexto);
    if (tipo == CURLINFO_HEADER_IN)
        dialogo->Recebido(std::string_view(dados, tamanho));
    else if (tipo == CURLINFO_HEADER_OUT)
        dialogo->Enviado(std::string_view(dados, tamanho));
    return 0;
}

bool Digito(char c) {
    return c >= '0' && c <= '9';
}

// "5.1.1" from "550 5.1.1 ..." (RFC 3463); the reply code when there is none.
std::string CodigoEstendido(const std::string& linha) {
    if (linha.size() < 3) return linha;
    size_t i = 4;
    const size_t inicio = i;
    auto numero = [&](size_t max) {
        size_t n = 0;
        while (i < linha.size() && Digito(linha[i]) && n < max) ++i, ++n;
        return n > 0;
    };
    if (linha.size() > 4 && numero(1) && i < linha.size() && linha[i] == '.' && (++i, numero(3)) &&
        i < linha.size() && linha[i] == '.' && (++i, numero(3)) && (i == linha.size() || linha[i] == ' '))
        return linha.substr(inicio, i - inicio);
    return linha.substr(0, 3);
}

// Secrets that must not come back in an error text, even if a server echoed them.
std::string SemSegredos(std::string texto, const ServidorSmtp& servidor) {
    if (servidor.senha.empty()) return texto;
    const std::string segredos[] = {
        servidor.senha,
        Base64Encode(servidor.senha),
        Base64Encode(std::string(1, '\0') + servidor.usuario + '\0' + servidor.senha),
        Base64Encode(servidor.usuario + '\0' + servidor.usuario + '\0' + servidor.senha),
    };
    // A very short password would match ordinary text and garble the message.
    for (const std::string& s : segredos)
        if (s.size() >= 4)
            for (size_t at; (at = texto.find(s)) != std::string::npos;) texto.replace(at, s.size(), "***");
    return texto;
}

[[noreturn]] void FalhaSmtp(const std::string& passo, const std::string& codigo,
                            const std::vector<std::string>& linhas, const ServidorSmtp& servidor) {
    std::string texto = "SMTP ERROR: " + passo + ":" + codigo + "\r\n";
    for (size_t i = 0; i < linhas.size(); ++i) texto += (i ? "\r\n" : "") + linhas[i];
    throw EZuDFeException(SemSegredos(texto, servidor));
}

void Exigir(bool ok, const ServidorSmtp& servidor) {
    if (!ok) FalhaSmtp("Login", "", {"Falha ao montar a mensagem."}, servidor);
}

bool AsciiImprimivel(std::string_view texto) {
    for (unsigned char c : texto)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// A Subject header value: printable ASCII as it is, anything else as RFC 2047
// encoded words, each under 76 characters and never splitting a UTF-8 sequence.
std::string CabecalhoAssunto(std::string assunto) {
    for (char& c : assunto)
        if (c == '\r' || c == '\n' || c == '\t' || c == '\0') c = ' ';
    if (AsciiImprimivel(assunto)) return assunto;
    std::string valor;
    size_t inicio = 0;
    while (inicio < assunto.size()) {
        size_t fim = std::min(assunto.size(), inicio + 45);
        while (fim < assunto.size() && fim > inicio &&
               (static_cast<unsigned char>(assunto[fim]) & 0xC0) == 0x80)
            --fim;
        if (!valor.empty()) valor += "\r\n ";
        valor += "=?UTF-8?B?" + Base64Encode(std::string_view(assunto).substr(inicio, fim - inicio)) + "?=";
        inicio = fim;
    }
    return valor;
}

// RFC 5322 date in local time: "Sun, 13 Dec 2026 17:40:00 -0300".
std::string DataRfc5322() {
    std::time_t agora = std::time(nullptr);
    std::tm local{};
    localtime_r(&agora, &local);
    static const char* dias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long minutos = local.tm_gmtoff / 60;
    char texto[64];
    std::snprintf(texto, sizeof texto, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", dias[local.tm_wday],
                  local.tm_mday, meses[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, minutos < 0 ? '-' : '+', std::labs(minutos) / 60, std::labs(minutos) % 60);
    return texto;
}

// The domain of the sender's address when it is a plain host name; otherwise
// a name that can stand in a Message-ID.
std::string DominioRemetente(const std::string& remetente) {
    const size_t arroba = remetente.rfind('@');
    const std::string dominio = arroba == std::string::npos ? "" : remetente.substr(arroba + 1);
    bool valido = !dominio.empty() && dominio.front() != '.' && dominio.back() != '.' &&
                  dominio.find("..") == std::string::npos;
    for (char c : dominio)
        if (!(Digito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.'))
            valido = false;
    return valido ? dominio : "localhost";
}

// RFC 5322 Message-ID: 128 random bits in hex, unique per message, "@" the
// sender's domain.
std::string MessageId(const std::string& remetente, const ServidorSmtp& servidor) {
    unsigned char bytes[16];
    Exigir(RAND_bytes(bytes, sizeof bytes) == 1, servidor);
    static const char hex[] = "0123456789abcdef";
    std::string id = "<";
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 0x0f];
    }
    return id + "@" + DominioRemetente(remetente) + ">";
}

// "smtp://host:port" or "smtps://host:port"; a host or port that would change
// the URL's meaning is refused.
std::string UrlServidor(const ServidorSmtp& servidor) {
    const std::string& host = servidor.host;
    bool valido = !host.empty() && !servidor.porta.empty();
    for (unsigned char c : host)
        if (c <= 0x20 || c == '/' || c == '@' || c == '?' || c == '#' || c == '\\' || c == 0x7f)
            valido = false;
    for (char c : servidor.porta)
        if (!Digito(c)) valido = false;
    if (!valido) FalhaSmtp("Login", "", {"Servidor SMTP ou porta inválidos."}, servidor);
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    return std::string(servidor.ssl ? "smtps://" : "smtp://") + (ipv6 ? "[" + host + "]" : host) + ":" +
           servidor.porta;
}

const char* TipoAnexo(const std::string& caminho) {
    std::string ext = fs::path(caminho).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".xml") return "application/xml";
    if (ext == ".pdf") return "application/pdf";
    return "application/octet-stream";
}

bool ArquivoExiste(const std::string& caminho) {
    std::error_code ec;
    return !caminho.empty() && fs::is_regular_file(caminho, ec);
}

// multipart/mixed: the text part (when there are body lines), then the files.
CurlMimePtr MontarMensagem(CURL* curl, const MensagemEmail& m, const ServidorSmtp& servidor) {
    CurlMimePtr mime(curl_mime_init(curl));
    Exigir(mime != nullptr, servidor);
    if (!m.corpo.empty()) {
        std::string texto;
        for (const std::string& linha : m.corpo) texto += linha + "\r\n";
        curl_mimepart* parte = curl_mime_addpart(mime.get());
        Exigir(parte && curl_mime_data(parte, texto.data(), texto.size()) == CURLE_OK &&
                   curl_mime_type(parte, "text/plain; charset=UTF-8") == CURLE_OK &&
                   curl_mime_encoder(parte, "quoted-printable") == CURLE_OK,
               servidor);
    }
    auto anexar = [&](const std::string& caminho) {
        curl_mimepart* parte = curl_mime_addpart(mime.get());
        Exigir(parte && curl_mime_filedata(parte, caminho.c_str()) == CURLE_OK &&
                   curl_mime_type(parte, TipoAnexo(caminho)) == CURLE_OK &&
                   curl_mime_encoder(parte, "base64") == CURLE_OK,
               servidor);
    };
    if (ArquivoExiste(m.arquivoXml)) anexar(m.arquivoXml);
    if (ArquivoExiste(m.arquivoPdf)) anexar(m.arquivoPdf);
    if (!m.arquivoExtra.empty()) anexar(m.arquivoExtra);
    return mime;
}

}  // namespace

bool EnderecoEmailValido(std::string_view endereco) {
    if (endereco.empty()) return false;
    for (unsigned char c : endereco)
        if (c <= 0x20 || c == 0x7f || c == '<' || c == '>') return false;
    return true;
}

void EnviarEmailSMTP(const ServidorSmtp& servidor, const MensagemEmail& mensagem) {
    // An empty sender is the null reverse-path; anything else must be one
    // plain address, as must the recipient.
    if (!mensagem.remetente.empty() && !EnderecoEmailValido(mensagem.remetente))
        FalhaSmtp("MailFrom", "", {"Endereço do remetente inválido."}, servidor);
    if (!EnderecoEmailValido(mensagem.destinatario))
        FalhaSmtp("MailTo", "", {"Endereço do destinatário inválido."}, servidor);
    const std::string url = UrlServidor(servidor);

    CurlEasyPtr curl(curl_easy_init());
    Exigir(curl != nullptr, servidor);
    CURL* h = curl.get();
    DialogoSmtp dialogo;
    char erro[CURL_ERROR_SIZE] = {};

    CurlSlistPtr destinatarios;
    Exigir(CurlSlistAppend(destinatarios, mensagem.destinatario.c_str()), servidor);
    CurlSlistPtr cabecalhos;
    Exigir(
        CurlSlistAppend(cabecalhos, ("Date: " + DataRfc5322()).c_str()) &&
            CurlSlistAppend(cabecalhos, ("From: " + mensagem.remetente).c_str()) &&
            CurlSlistAppend(cabecalhos, ("To: " + mensagem.destinatario).c_str()) &&
            CurlSlistAppend(cabecalhos, ("Subject: " + CabecalhoAssunto(mensagem.assunto)).c_str()) &&
            CurlSlistAppend(cabecalhos, ("Message-ID: " + MessageId(mensagem.remetente, servidor)).c_str()),
        servidor);
    CurlMimePtr mime = MontarMensagem(h, mensagem, servidor);

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);  // feeds the debug callback only
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, DebugSmtp);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &dialogo);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops answering must not hold the cycle for ever; a slow
    // but moving upload of a large attachment is left alone.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    // The password never crosses the network in clear: with a login, a
    // connection without implicit TLS must be upgraded with STARTTLS.
    const bool login = !servidor.usuario.empty();
    curl_easy_setopt(
        h, CURLOPT_USE_SSL,
        static_cast<long>(servidor.ssl || servidor.tls || login ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!servidor.caBundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, servidor.caBundle.c_str());
    if (login) {
        curl_easy_setopt(h, CURLOPT_USERNAME, servidor.usuario.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, servidor.senha.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, mensagem.remetente.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, destinatarios.get());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK) return;
    if (!dialogo.recusa.empty())
        FalhaSmtp(dialogo.passoRecusado, CodigoEstendido(dialogo.recusa.front()), dialogo.recusa, servidor);
    // No refusing reply: the connection, TLS or the upload failed.
    FalhaSmtp(dialogo.passo, "", {erro[0] ? erro : curl_easy_strerror(rc)}, servidor);
}

}  // namespace zunfe
