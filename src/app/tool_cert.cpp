// zunfe-tool cert, sign and validate: the certificate's data, signing a file and
// checking a file against its layout schema, with the engine's own code.
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <openssl/crypto.h>

#include "app/tool_commands.h"
#include "app/tool_files.h"
#include "common/date_time.h"
#include "common/engine_error.h"
#include "dfe/dfe_ssl.h"
#include "dfe/libxml_ptr.h"

namespace zunfe {

namespace {

// Shared by the cert and sign usage texts: exactly one certificate source, a PFX file or a PKCS#11
// module with a serial.
constexpr std::string_view kFonte =
    "(--pfx ARQUIVO [--password-file ARQUIVO] | --pkcs11-module MODULO --serial SERIE [--pin-file ARQUIVO])";

// Exits with 2, like every argument error of these commands.
int Uso(std::string_view erro, std::string_view uso) {
    std::cerr << erro << '\n' << "uso: zunfe-tool " << uso << '\n';
    return 2;
}

// The first line of a secret file, without its line end; nothing (with the
// reason on stderr) when it cannot be read.
std::optional<std::string> LerSegredo(const std::string& arquivo) {
    std::string texto;
    try {
        // Secret files are capped at 64 KiB.
        texto = LerArquivoDeEntrada(arquivo, 64 * 1024);
    } catch (const EZuDFeException& e) {
        std::cerr << e.what() << '\n';
        return std::nullopt;
    }
    // When there is no '\n', find returns npos and substr keeps the whole text. The full buffer is
    // then wiped, so only `linha` still holds the secret.
    std::string linha = texto.substr(0, texto.find('\n'));
    OPENSSL_cleanse(texto.data(), texto.size());
    while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n')) linha.pop_back();
    return linha;
}

// Where the certificate comes from; secrets only from the environment or a file.
struct FonteCertificado {
    std::string pfx, modulo, serie, arquivoSegredo;
};

// Reads the source options out of `args`; the remaining arguments go to `resto`.
// Returns an error text, or empty.
std::string LerFonte(std::span<char*> args, FonteCertificado& fonte, std::vector<std::string>& resto) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Plain --password and --pin are refused outright, even before the other options are
        // looked at.
        if (a == "--password" || a == "--pin")
            return "senhas e PINs não são aceitos na linha de comando: use ZUNFE_CERT_PASSWORD, "
                   "ZUNFE_PKCS11_PIN, "
                   "--password-file ou --pin-file";
        std::string* destino = a == "--pfx"                                    ? &fonte.pfx
                               : a == "--pkcs11-module"                        ? &fonte.modulo
                               : a == "--serial"                               ? &fonte.serie
                               : (a == "--password-file" || a == "--pin-file") ? &fonte.arquivoSegredo
                                                                               : nullptr;
        if (destino) {
            if (i + 1 >= args.size()) return std::string(a) + " sem valor";
            *destino = args[++i];
        } else if (a.starts_with("--")) {
            return "opção desconhecida: " + std::string(a);
        } else {
            resto.emplace_back(a);
        }
    }
    // Rejects giving neither source and rejects giving both. Cases: --pfx alone passes (false vs
    // true); module plus serial passes (true vs false); module without serial and without --pfx
    // fails (true vs true). With --pfx present, a lone --pkcs11-module or --serial is accepted and
    // ignored.
    if (fonte.pfx.empty() == (fonte.modulo.empty() || fonte.serie.empty()))
        return "informe --pfx, ou --pkcs11-module com --serial";
    return {};
}

// Sets up the security object; false (with the reason on stderr) when the secret is missing.
bool Configurar(TDFeSSL& ssl, const FonteCertificado& fonte) {
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    // The environment variable is chosen by source: the PIN for a token, the password for a PFX.
    const char* variavel = fonte.pfx.empty() ? "ZUNFE_PKCS11_PIN" : "ZUNFE_CERT_PASSWORD";
    std::optional<std::string> segredo;
    // A secret file takes precedence over the environment variable. An unreadable file stops the
    // command instead of falling back to the variable.
    if (!fonte.arquivoSegredo.empty()) {
        segredo = LerSegredo(fonte.arquivoSegredo);
        if (!segredo) return false;
    } else if (const char* env = std::getenv(variavel)) {
        segredo = env;
    }
    if (fonte.pfx.empty()) {
        ssl.SetModuloPKCS11(fonte.modulo);
        ssl.SetNumeroSerie(fonte.serie);
    } else {
        ssl.SetArquivoPFX(fonte.pfx);
    }
    // A missing secret is passed as an empty password, and any resulting failure shows up only
    // when the certificate is loaded.
    ssl.SetSenha(segredo.value_or(""));
    // Only this local copy is wiped; the environment string itself stays untouched.
    if (segredo && !segredo->empty()) OPENSSL_cleanse(segredo->data(), segredo->size());
    return true;
}

std::filesystem::path PastaSchemas() {
    std::error_code ec;
    // /proc/self/exe exists only on Linux. Elsewhere, or on failure, "Schemas" is resolved against
    // the working directory.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("Schemas") : exe.parent_path() / "Schemas";
}

// The XML input of a command; nothing (with the reason on stderr) when it
// cannot be read or is not a plain file of a sane size.
std::optional<std::string> LerArquivo(const std::string& arquivo) {
    try {
        return LerArquivoDeEntrada(arquivo, kLimiteArquivoXml);
    } catch (const EZuDFeException& e) {
        std::cerr << e.what() << '\n';
        return std::nullopt;
    }
}

std::string ElementoRaiz(std::string_view xml) {
    // A document that does not parse yields an empty root name, which the callers treat as invalid
    // XML.
    XmlDocPtr doc = parseXml(xml);
    const xmlNode* raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    return raiz ? reinterpret_cast<const char*>(raiz->name) : "";
}

// The text of the first `<tag>` after `from` (the whole text when `from` is empty).
std::string Conteudo(std::string_view xml, std::string_view from, std::string_view tag) {
    // If `from` is not found, the result is empty. Only the exact form "<tag>" matches, so tags
    // with attributes or a namespace prefix are not found.
    size_t start = from.empty() ? 0 : xml.find(from);
    if (start == std::string_view::npos) return {};
    const std::string open = "<" + std::string(tag) + ">";
    start = xml.find(open, start);
    if (start == std::string_view::npos) return {};
    start += open.size();
    // Text runs up to the next '<'. If there is none, `end` is npos and substr keeps everything to
    // the end. For example, in "<CNPJ>123</CNPJ>" start lands after "<CNPJ>" and the result is
    // "123".
    const size_t end = xml.find('<', start);
    return std::string(xml.substr(start, end - start));
}

// The layout schema of a document, by its root element (events by their type).
std::string SchemaDoDocumento(std::string_view xml, const std::string& raiz) {
    // The first tpEvento anywhere in the document decides the event schema.
    const std::string tipoEvento = Conteudo(xml, "", "tpEvento");
    if (raiz == "NFe") return "nfe_v4.00.xsd";
    if (raiz == "enviNFe") return "enviNFe_v4.00.xsd";
    if (raiz == "nfeProc") return "procNFe_v4.00.xsd";
    if (raiz == "inutNFe") return "inutNFe_v4.00.xsd";
    if (raiz == "ProcInutNFe") return "procInutNFe_v4.00.xsd";
    if (raiz == "consStatServ") return "consStatServ_v4.00.xsd";
    if (raiz == "consSitNFe") return "consSitNFe_v4.00.xsd";
    if (raiz == "consReciNFe") return "consReciNFe_v4.00.xsd";
    if (raiz == "procEventoNFe") return "procEventoNFe_v1.00.xsd";
    if (raiz == "envEvento") {
        if (tipoEvento == "110111") return "envEventoCancNFe_v1.00.xsd";
        if (tipoEvento == "110110") return "envCCe_v1.00.xsd";
        if (tipoEvento == "110140") return "envEPEC_v1.00.xsd";
        // Event types without a schema of their own fall back to the generic envEvento schema.
        return "envEvento_v1.00.xsd";
    }
    if (raiz == "evento") {
        if (tipoEvento == "110111") return "eventoCancNFe_v1.00.xsd";
        if (tipoEvento == "110110") return "CCe_v1.00.xsd";
        // An `evento` of another type finds no schema and reaches the "Schema não identificado"
        // error.
        if (tipoEvento == "110140") return "EPEC_v1.00.xsd";
    }
    return {};
}

void ImprimirDados(const TDadosCertificado& d) {
    // Indexed by the enum's value, so this table must list the certificate types in the enum's
    // order.
    const char* tipos[] = {"tpcDesconhecido", "tpcA1", "tpcA3"};
    std::cout << "NumeroSerie: " << d.NumeroSerie << '\n'
              << "ThumbPrint: " << d.ThumbPrint << '\n'
              << "SubjectName: " << d.SubjectName << '\n'
              << "RazaoSocial: " << d.RazaoSocial << '\n'
              << "CNPJ: " << d.CNPJ << '\n'
              << "IssuerName: " << d.IssuerName << '\n'
              << "Certificadora: " << d.Certificadora << '\n'
              << "DataVenc: " << FormatTimeStamp(d.DataVenc) << '\n'
              << "DataInicioValidade: " << FormatTimeStamp(d.DataInicioValidade) << '\n'
              << "Tipo: " << tipos[static_cast<int>(d.Tipo)] << '\n'
              << "DERBase64: " << d.DERBase64 << '\n';
}

}  // namespace

int ToolCert(std::span<char*> args) {
    const std::string uso = "cert " + std::string(kFonte);
    FonteCertificado fonte;
    std::vector<std::string> resto;
    if (const std::string erro = LerFonte(args, fonte, resto); !erro.empty()) return Uso(erro, uso);
    if (!resto.empty()) return Uso("argumento inesperado: " + resto.front(), uso);
    TDFeSSL ssl;
    if (!Configurar(ssl, fonte)) return 1;
    try {
        // The certificate must be loaded before its data can be read.
        ssl.CarregarCertificado();
        ImprimirDados(ssl.DadosCertificado());
    } catch (const EZuDFeException& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}

int ToolSign(std::span<char*> args) {
    const std::string uso = "sign " + std::string(kFonte) + " ENTRADA SAIDA";
    FonteCertificado fonte;
    std::vector<std::string> resto;
    if (const std::string erro = LerFonte(args, fonte, resto); !erro.empty()) return Uso(erro, uso);
    if (resto.size() != 2) return Uso("informe o arquivo de entrada e o de saída", uso);
    const std::optional<std::string> xml = LerArquivo(resto[0]);
    if (!xml) return 1;
    const std::string raiz = ElementoRaiz(*xml);
    TDocumentoAssinado tipo;
    // Both the single note and the batch are signed as NFe, and both event roots as Evento.
    if (raiz == "NFe" || raiz == "enviNFe") {
        tipo = TDocumentoAssinado::NFe;
    } else if (raiz == "evento" || raiz == "envEvento") {
        tipo = TDocumentoAssinado::Evento;
    } else if (raiz == "inutNFe") {
        tipo = TDocumentoAssinado::Inutilizacao;
    } else {
        std::cerr << "Documento não reconhecido para assinatura: " << (raiz.empty() ? "XML inválido" : raiz)
                  << '\n';
        return 1;
    }
    TDFeSSL ssl;
    if (!Configurar(ssl, fonte)) return 1;
    try {
        // As the engine does: a certificate signs only for its own company.
        if (tipo == TDocumentoAssinado::NFe) ssl.ValidarCNPJCertificado(Conteudo(*xml, "<emit>", "CNPJ"));
        GravarArquivoDeSaida(resto[1], AssinarDocumento(ssl, *xml, tipo));
    } catch (const EZuDFeException& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}

int ToolValidate(std::span<char*> args) {
    // Takes exactly one argument and parses no options.
    if (args.size() != 1) return Uso("informe o arquivo", "validate ARQUIVO");
    const std::optional<std::string> xml = LerArquivo(args[0]);
    if (!xml) return 1;
    const std::string raiz = ElementoRaiz(*xml);
    const std::string schema = SchemaDoDocumento(*xml, raiz);
    TDFeSSL ssl;
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    try {
        std::string msg;
        // For unparseable input, the NFe schema is used only to get the validator's explanation.
        // The command exits with 1 whatever Validar returns.
        if (raiz.empty()) {
            // Unreadable: the validator says why.
            ssl.Validar(*xml, (PastaSchemas() / "nfe_v4.00.xsd").string(), msg);
            std::cerr << msg << '\n';
            return 1;
        }
        if (schema.empty()) {
            std::cerr << "Schema não identificado para o elemento raiz: " << raiz << '\n';
            return 1;
        }
        // Validar's message explains the first mismatch with the schema, and the command exits
        // with 1.
        if (!ssl.Validar(*xml, (PastaSchemas() / schema).string(), msg)) {
            std::cerr << msg << '\n';
            return 1;
        }
    } catch (const EZuDFeException& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    std::cout << "XML válido (" << schema << ")\n";
    return 0;
}

}  // namespace zunfe
