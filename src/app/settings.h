#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zunfe {

// Where the program keeps its files: beside the executable, or beside the
// settings file given with --config.
struct AppPaths {
    std::filesystem::path folder;  // Logs, Schemas and MunIBGE live here
    std::filesystem::path arqIni;  // the settings file
    std::string logBase;           // log files are logBase + channel + ".txt"

    static AppPaths BesideExecutable(const std::filesystem::path& executable);
    static AppPaths BesideConfig(const std::filesystem::path& settingsFile);
};

struct ServiceSettings {
    // [Geral]
    int modoExecucao = 0;  // 0 "Manual", 1 "Automático"
    // [Banco de Dados]
    int tipoBd = 0;  // 0 SQL Server, 1 Oracle, 2 PostgreSQL, 3 SQLite
    std::string hostBd, nomeBd, usuarioBd, senhaBd;
    std::string driverBd, portaBd, connectionString;
    bool clientSQL11 = false;
    // [Certificado]
    std::string senhaCert, caminhoCert, numSerieCert;
    std::string moduloPkcs11, pinPkcs11;  // the token (A3) that holds the certificate of NumSerie
    int XmlSignLib = 0, HttpLib = 0, CryptLib = 0, SSLLib = 0;
    // [Geral]
    std::string localArquivo, localLogo, marcadagua, filial, faixa;
    int qtdeLote = 1;
    int limLog = 5000;
    // Queued notes the send step (and messages the e-mail step) works on at the
    // same time; 1 works them one after the other.
    int enviosSimultaneos = 8;
    bool salvarXmlBd = false;
    std::string nomeAppMonitoramento;
    bool naoMostrarFatDesc = false, gerarTag938 = false, mostrarResponsavel = false;
    std::string csrtProducao, csrtHomologacao;  // the technical responsible's tokens towards SEFAZ
    // [Arquivo]
    bool pastaMensal = true, emissaoPathNFe = false;
    std::string localNfe, localCan, localPdf, localInu, localDpec, localCartaCorrecao;
    // [DANFE]
    std::string site, email, fax, impressora;
    bool impDesc = false, unComercialTributavel = false, impHoraData = false, impValLiq = false,
         impExpLogo = true;
    int impLarguraCodProd = 54, impFonteRazaoSocial = 8, impFonteEndereco = 0, impFonteDemais = 8,
        impFonteInformacoes = 8, impAlturaCampos = 30;
    int impCasasDecimaisQtd = 0, impCasasDecimaisValor = 0;
    int tipoDanfe = 0;  // 1 portrait, 2 landscape
    // [WebService]
    std::string ufWs = "MG";
    int ambienteWs = 0;  // 1 production, 2 homologation
    int tempoRetorno = 1000, tentativaRetorno = 5, intervaloBuscaWs = 1000;
    bool sincrono = true, conexaolenta = false, fuso = false, tzantigo = false;
    int SSLType = 0;
    std::string caBundle, iniServicos;
    // [Proxy]
    std::string hostProxy, portaProxy, usuarioProxy, senhaProxy;
    // [Email]
    std::string hostSmtp, portaSmtp, usuarioSmtp, usuario2Smtp, usuarioResponsavel, emailAuditoria, senhaSmtp;
    std::string assuntoEmail, assuntoEmailCancelado;
    bool sslEmail = false, tlsEmail = false, transportadoraEmail = false, transportadoraSimplesEmail = false;
    std::vector<std::string> mensagem, mensagemCancelado;

    bool addLiteral = false;
    std::string arqIni;
};

// A settings file that cannot be used: the message goes to the general log
// file and the process ends.
struct SettingsError {
    std::string message;
};

// The most notes in flight one service works on ([Geral] EnviosSimultaneos).
inline constexpr int kMaxEnviosSimultaneos = 64;

inline constexpr const char* kMsgBancoDeDados =
    "Verifique as configurações setadas no arquivo .ini para [Banco de Dados].";
inline constexpr const char* kMsgCertificado =
    "Verifique as configurações setadas no arquivo .ini para [Certificado Digital].";

// Fills every field from the file. `current` supplies the values that the
// loader keeps when a key is absent (UsarioResponsavel, EmailAuditoria).
// Returns the fatal check that failed, if any.
std::optional<SettingsError> LoadSettings(const std::filesystem::path& arqIni, ServiceSettings& settings);

// Writes every key the settings tabs write, keeping the others; mode 0600.
// Passwords are written encrypted (see secret_box.h).
void SaveSettings(const std::filesystem::path& arqIni, const ServiceSettings& settings);

// What "Salvar Configurações" checks before writing. Trailing "\" are removed
// from the folders and the monitoring name is cleared in "Manual" mode; the
// returned messages are warnings only.
std::vector<std::string> ValidateSettingsForSave(ServiceSettings& settings);

// Reversed characters, Windows-1252, MIME Base64: how passwords were stored.
std::string EncodePasswordLegacy(const std::string& password);
std::string DecodePasswordLegacy(const std::string& stored);

// Body lines, each + CR LF, Windows-1252, two upper-case hex digits per byte.
std::string EncodeMailBody(const std::vector<std::string>& lines);
std::vector<std::string> DecodeMailBody(const std::string& hex);

// The range of final digits is written into SQL: digits separated by commas only.
bool IsValidFaixa(const std::string& faixa);

}  // namespace zunfe
