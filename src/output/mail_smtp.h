#pragma once
#include <string>
#include <string_view>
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
    std::string destinatario;  // one address: goes unchanged into RCPT TO and the To header
    std::string assunto;
    std::vector<std::string> corpo;  // body lines; none gives attachments only
    std::string arquivoXml;          // attached when not empty and the file exists
    std::string arquivoPdf;          // likewise
    std::string arquivoExtra;        // attached whenever not empty
};

// An address that can go into MAIL FROM, RCPT TO and a header as it is: not
// empty, and no blank, control character, "<" or ">", any of which would let
// the text carry a second address, SMTP parameters or a further command.
bool EnderecoEmailValido(std::string_view endereco);

// Composes the MIME message (with a Message-ID of its own in the sender's
// domain) and delivers it. An unusable address is refused before the server
// is contacted. A failing step raises
// EZuDFeException with "SMTP ERROR: " + step + ":" + the server's enhanced
// status code + CR LF + the lines of the server's failing reply (or, when the
// failure was not the server's answer, libcurl's own description).
void EnviarEmailSMTP(const ServidorSmtp& servidor, const MensagemEmail& mensagem);

}  // namespace zunfe
