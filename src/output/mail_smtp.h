#pragma once
#include <string>
#include <vector>

namespace zunfe {

// The SMTP server a message goes out through and the account that logs in.
struct ServidorSmtp {
    std::string host;
    std::string porta;
    std::string usuario;  // SMTP login name; empty: no login
    std::string senha;    // never written to a log or an error text
    bool ssl = false;     // TLS from the first byte
    bool tls = false;     // STARTTLS after the greeting
    // A PEM file of further certificate authorities trusted besides the
    // system's (the same CA bundle as the SEFAZ connections).
    std::string caBundle;
};

// One message: one recipient and up to three attachments, in this order.
struct MensagemEmail {
    std::string remetente;     // From header and envelope sender
    std::string destinatario;  // goes unchanged into RCPT TO and the To header
    std::string assunto;
    std::vector<std::string> corpo;  // body lines; none gives attachments only
    std::string arquivoXml;          // attached when not empty and the file exists
    std::string arquivoPdf;          // likewise
    std::string arquivoExtra;        // attached whenever not empty
};

// Composes the MIME message and delivers it. A failing step raises
// EZuDFeException with "SMTP ERROR: " + step + ":" + the server's enhanced
// status code + CR LF + the lines of the server's failing reply (or, when the
// failure was not the server's answer, libcurl's own description).
void EnviarEmailSMTP(const ServidorSmtp& servidor, const MensagemEmail& mensagem);

}  // namespace zunfe
