/*
 * Reads and writes the service's INI settings file. LoadSettings fills a ServiceSettings key by
 * key, checking number ranges, the required database and certificate fields and the Faixa list. It
 * decrypts "enc1:" values through SecretReader, which looks up the settings key only when such a
 * value appears. SaveSettings clamps numbers to the spin-box limits, encrypts each non-empty
 * secret (creating the key file on first need) and saves with owner-only permissions. Legacy
 * reversed-Base64 passwords and hex-encoded mail bodies are handled here, and
 * ValidateSettingsForSave checks folders and the PFX file.
 */
#include "app/settings.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

#include "app/secret_box.h"
#include "assembly/montar_nfe.h"
#include "common/base64.h"
#include "common/ini_file.h"
#include "common/text_encoding.h"
#include "db/sql_text.h"
#include "dfe/dfe_ssl_types.h"

namespace zunfe {

namespace fs = std::filesystem;

// The INI file and the log base take the executable's name: "/opt/zu/zunfe" gives
// "/opt/zu/zunfe.ini" and a log base of "/opt/zu/zunfe".
AppPaths AppPaths::BesideExecutable(const fs::path& executable) {
    AppPaths p;
    p.folder = executable.parent_path();
    p.arqIni = executable;
    p.arqIni.replace_extension(".ini");
    p.logBase = (p.folder / executable.stem()).string();
    return p;
}

// The path is made absolute first, so a bare "zunfe.ini" gets the current directory as its folder
// instead of an empty one.
AppPaths AppPaths::BesideConfig(const fs::path& settingsFile) {
    AppPaths p;
    p.arqIni = fs::absolute(settingsFile);
    p.folder = p.arqIni.parent_path();
    p.logBase = (p.folder / p.arqIni.stem()).string();
    return p;
}

// Converts to ANSI, reverses the bytes and encodes as MIME Base64; empty stays empty.
// DecodePasswordLegacy undoes these steps in reverse order.
std::string EncodePasswordLegacy(const std::string& password) {
    if (password.empty()) return {};
    std::string ansi = Utf8ToAnsi(password);
    std::reverse(ansi.begin(), ansi.end());
    return Base64EncodeMime(ansi);
}

std::string DecodePasswordLegacy(const std::string& stored) {
    if (stored.empty()) return {};
    std::string ansi = Base64Decode(stored);
    std::reverse(ansi.begin(), ansi.end());
    return AnsiToUtf8(ansi);
}

// Appends CRLF to every line, converts to ANSI and writes each byte as two uppercase hex digits:
// ["Oi"] gives "4F690D0A".
std::string EncodeMailBody(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    std::string out;
    char hex[3];
    for (unsigned char b : Utf8ToAnsi(text)) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        out += hex;
    }
    return out;
}

std::vector<std::string> DecodeMailBody(const std::string& hex) {
    std::string bytes;
    // Reads digit pairs until the first non-hex character, and a lone trailing digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    std::string text = AnsiToUtf8(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on LF and drops a CR before it. The CRLF that EncodeMailBody puts after the last line
    // ends the loop without an extra empty line, so "4F690D0A" gives back ["Oi"], and empty input
    // gives no lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Accepts empty text, or runs of digits separated by single commas. "1,3,5" and "12" pass; ",1",
// "1,,3", "1," and "1 ,3" fail.
bool IsValidFaixa(const std::string& faixa) {
    if (faixa.empty()) return true;
    bool expectDigit = true;
    for (char c : faixa) {
        if (c >= '0' && c <= '9') {
            expectDigit = false;
        } else if (c == ',' && !expectDigit) {
            expectDigit = true;
        } else {
            return false;
        }
    }
    return !expectDigit;
}

namespace {

// Passwords: "enc1:" values need the settings key; anything else is the
// legacy reversed Base64 form.
class SecretReader {
  public:
    explicit SecretReader(const fs::path& arqIni) : arqIni_(arqIni) {}

    // A value without the prefix, an empty one included, goes through the legacy decoder. For
    // "enc1:", the key is looked up without creating it, and looked up again only while none has
    // been found. A missing key or a failed decryption gives nullopt, and only the first failure's
    // message is kept in `error`.
    std::optional<std::string> Read(const IniFile& ini, const char* section, const char* key,
                                    std::optional<SettingsError>& error) {
        std::string stored = ini.ReadString(section, key);
        if (stored.rfind(kSecretPrefix, 0) != 0) return DecodePasswordLegacy(stored);
        if (!key_) key_ = FindSettingsKey(arqIni_, false);
        auto plain = key_ ? DecryptSecret(stored, *key_) : std::nullopt;
        if (!plain && !error)
            error =
                SettingsError{std::string("Não foi possível decifrar [") + section + "] " + key +
                              ": defina ZUNFE_SETTINGS_KEY ou mantenha o arquivo " +
                              SettingsKeyFile(arqIni_).filename().string() + " ao lado das configurações."};
        return plain;
    }

    // A connection string is new to the file: plain text or "enc1:".
    std::optional<std::string> ReadPlainOrSecret(const IniFile& ini, const char* section, const char* key,
                                                 std::optional<SettingsError>& error) {
        // Trimmed, and returned as plain text unless it has the prefix, so a plain connection
        // string never goes through the legacy decoder.
        std::string stored = Trim(ini.ReadString(section, key));
        if (stored.rfind(kSecretPrefix, 0) != 0) return stored;
        return Read(ini, section, key, error);
    }

  private:
    fs::path arqIni_;
    std::optional<SettingsKey> key_;
};

// A number in the file: absent, empty or not a number gives nothing (the
// default applies); digits outside [lo, hi], 64-bit overflow included, set
// `outside`. Cut to an int such digits would wrap: Ambiente=4294967297 read
// as 1 sent a homologation set-up's notes to production.
std::optional<int> ReadNumber(const IniFile& ini, const char* section, const char* key, long long lo,
                              long long hi, bool& outside) {
    // from_chars accepts a leading minus but no plus sign or trailing text. "12abc" gives nothing,
    // "-1" with lo=0 sets `outside`, and twenty nines overflow and set `outside` too.
    const std::string text = Trim(ini.ReadString(section, key));
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    outside = false;
    if (text.empty() || end != text.data() + text.size() || ec == std::errc::invalid_argument)
        return std::nullopt;
    if (ec == std::errc::result_out_of_range || value < lo || value > hi) {
        outside = true;
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::string OutOfRangeMessage(const IniFile& ini, const char* section, const char* key,
                              const std::string& use) {
    return std::string("Verifique as configurações setadas no arquivo .ini para [") + section + "] " + key +
           ": " + use + ". Valor encontrado: " + ShownValue(Trim(ini.ReadString(section, key)));
}

}  // namespace

// Returns the first error found, leaving `s` partly filled, or nullopt when every key was read.
// The file and the key are checked first, then the database type, the secrets read so far, the
// database fields, the certificate and Faixa. Range errors and the later secret errors are checked
// only at the very end.
std::optional<SettingsError> LoadSettings(const fs::path& arqIni, ServiceSettings& s) {
    IniFile ini;
    try {
        ini = IniFile::Load(arqIni);
        // A key that cannot be used would leave the passwords unreadable, or
        // never encrypted by the next save: it stops the start like any other
        // unusable setting.
        FindSettingsKey(arqIni, false);
    } catch (const std::exception& e) {
        // Both a load failure and an unusable key become a SettingsError carrying the exception's
        // text.
        return SettingsError{e.what()};
    }
    SecretReader secrets(arqIni);
    std::optional<SettingsError> secretError;
    auto str = [&](const char* sec, const char* key, const std::string& def = {}) {
        return ini.ReadString(sec, key, def);
    };
    auto trimmed = [&](const char* sec, const char* key) { return Trim(ini.ReadString(sec, key)); };
    // The first number outside its key's range stops the load, after the checks that come before it.
    std::optional<SettingsError> rangeError;
    auto integer = [&](const char* sec, const char* key, int def, long long lo, long long hi,
                       std::string use = {}) {
        bool outside = false;
        const std::optional<int> value = ReadNumber(ini, sec, key, lo, hi, outside);
        // Only the first out-of-range key is kept. The value still falls back to its default, so
        // the reading goes on and the error comes out at the end.
        if (outside && !rangeError) {
            if (use.empty()) use = "use um número de " + std::to_string(lo) + " a " + std::to_string(hi);
            rangeError = SettingsError{OutOfRangeMessage(ini, sec, key, use)};
        }
        return value.value_or(def);
    };
    auto ordinal = [&](const char* sec, const char* key, std::size_t count) {
        // An index into a name table: with 3 names, the allowed range is 0 to 2.
        return integer(sec, key, 0, 0, static_cast<long long>(count) - 1);
    };
    auto boolean = [&](const char* sec, const char* key, bool def) { return ini.ReadBool(sec, key, def); };
    auto secret = [&](const char* sec, const char* key) {
        // A secret that fails reads as empty, and secretError carries the reason.
        return secrets.Read(ini, sec, key, secretError).value_or("");
    };

    s.arqIni = arqIni.string();
    s.modoExecucao = integer("Geral", "ModoExecucao", 0, 0, 1);

    bool tipoOutside = false;
    // Tipo is read directly, not through `integer`, and stops the load at once, because the checks
    // below depend on the database type.
    s.tipoBd = ReadNumber(ini, "Banco de Dados", "Tipo", 0, 3, tipoOutside).value_or(0);
    if (tipoOutside) return SettingsError{kMsgBancoDeDados};
    // Type 1 takes no server, so any Servidor value in the file is ignored.
    s.hostBd = s.tipoBd == 1 ? std::string{} : trimmed("Banco de Dados", "Servidor");
    s.nomeBd = trimmed("Banco de Dados", "DataBase");
    s.usuarioBd = trimmed("Banco de Dados", "Usuario");
    s.senhaBd = secret("Banco de Dados", "Senha");
    s.driverBd = trimmed("Banco de Dados", "Driver");
    s.portaBd = trimmed("Banco de Dados", "Porta");
    s.connectionString =
        secrets.ReadPlainOrSecret(ini, "Banco de Dados", "ConnectionString", secretError).value_or("");
    s.clientSQL11 = false;
    // Secret errors found so far stop the load here, before the check below could report the same
    // password as missing.
    if (secretError) return secretError;
    // A full connection string carries everything the other keys would.
    if (s.connectionString.empty()) {
        bool missing = false;
        // The fields each type needs: type 0 needs host, name, user and password; type 1 needs
        // name, user and password; type 2 needs name and user; type 3 needs only the name.
        switch (s.tipoBd) {
            case 0:
                missing = s.hostBd.empty() || s.nomeBd.empty() || s.usuarioBd.empty() || s.senhaBd.empty();
                break;
            case 1:
                missing = s.nomeBd.empty() || s.usuarioBd.empty() || s.senhaBd.empty();
                break;
            case 2:
                missing = s.nomeBd.empty() || s.usuarioBd.empty();
                break;
            case 3:
                missing = s.nomeBd.empty();
                break;
        }
        if (missing) return SettingsError{kMsgBancoDeDados};
    }

    s.senhaCert = secret("Certificado", "Senha");
    if (secretError) return secretError;
    // A certificate password selects the PFX file and requires Caminho; without a password, the
    // token's NumSerie is required.
    if (!s.senhaCert.empty()) {
        s.caminhoCert = str("Certificado", "Caminho");
        if (s.caminhoCert.empty()) return SettingsError{kMsgCertificado};
    } else {
        s.numSerieCert = str("Certificado", "NumSerie");
        if (s.numSerieCert.empty()) return SettingsError{kMsgCertificado};
    }
    s.moduloPkcs11 = str("Certificado", "ModuloPKCS11");
    s.pinPkcs11 = secret("Certificado", "PinPKCS11");
    s.XmlSignLib = ordinal("Certificado", "XmlSignLib", kSSLXmlSignLibNames.size());
    s.HttpLib = ordinal("Certificado", "HttpLib", kSSLHttpLibNames.size());
    s.CryptLib = ordinal("Certificado", "CryptLib", kSSLCryptLibNames.size());
    s.SSLLib = ordinal("Certificado", "SSLLib", kSSLLibNames.size());

    s.localArquivo = str("Geral", "PathSalvar");
    s.localLogo = str("Geral", "LogoMarca");
    s.marcadagua = str("Geral", "Marcadagua");
    s.filial = trimmed("Geral", "Filial");
    s.faixa = trimmed("Geral", "Faixa");
    if (!IsValidFaixa(s.faixa))
        return SettingsError{
            "Verifique as configurações setadas no arquivo .ini para [Geral] Faixa: use apenas "
            "dígitos separados por vírgula (ex.: 1,3,5). Valor encontrado: " +
            s.faixa};
    s.qtdeLote = 1;
    s.limLog = integer("Geral", "LimiteLog", 5000, 0, INT_MAX);
    // EnviosSimultaneos defaults to 8. Values from 1 up to kMaxEnviosSimultaneos are accepted, and
    // 0 or a negative value records a range error.
    s.enviosSimultaneos = integer("Geral", "EnviosSimultaneos", 8, 1, kMaxEnviosSimultaneos);
    s.salvarXmlBd = boolean("Geral", "salvarXmlBd", false);
    s.nomeAppMonitoramento = str("Geral", "NomeAppMonitoramento");
    s.naoMostrarFatDesc = boolean("Geral", "NaoMostrarFatDesc", false);
    s.gerarTag938 = boolean("Geral", "GerarTag938", false);
    s.mostrarResponsavel = boolean("Geral", "MostrarResponsavel", false);
    s.csrtProducao = secrets.ReadPlainOrSecret(ini, "Geral", "CSRTProducao", secretError).value_or("");
    // An empty value takes the built-in token. A failed decryption also lands here, but its
    // secretError still stops the load at the end.
    if (s.csrtProducao.empty()) s.csrtProducao = kCsrtProducaoPadrao;
    s.csrtHomologacao = secrets.ReadPlainOrSecret(ini, "Geral", "CSRTHomologacao", secretError).value_or("");
    if (s.csrtHomologacao.empty()) s.csrtHomologacao = kCsrtHomologacaoPadrao;

    s.pastaMensal = boolean("Arquivo", "PastaMensal", true);
    s.emissaoPathNFe = boolean("Arquivo", "EmissaoPathNFe", false);
    s.localNfe = str("Arquivo", "PathNFe");
    s.localCan = str("Arquivo", "PathCan");
    s.localPdf = str("Arquivo", "PathPdf");
    s.localInu = str("Arquivo", "PathInu");
    s.localDpec = str("Arquivo", "PathDPEC");
    s.localCartaCorrecao = str("Arquivo", "PathCartaCorrecao");

    s.site = str("DANFE", "Site");
    s.email = str("DANFE", "Email");
    s.fax = str("DANFE", "Fax");
    s.impressora = str("DANFE", "Impressora");
    s.impDesc = boolean("DANFE", "Imprime Desc", false);
    s.unComercialTributavel = boolean("DANFE", "Unidade Comercial", false);
    s.impHoraData = boolean("DANFE", "Imprime Data", false);
    s.impValLiq = boolean("DANFE", "Imprime Valor", false);
    s.impExpLogo = boolean("DANFE", "Expande Logo", true);
    // Up to the maxima of the settings tabs' spin boxes, whose minima a save applies.
    s.impLarguraCodProd = integer("DANFE", "LarguraCodProd", 54, 0, 100);
    s.impFonteRazaoSocial = integer("DANFE", "FonteRazaoSocial", 8, 0, 36);
    s.impFonteEndereco = integer("DANFE", "FonteEndereco", 0, 0, 36);
    s.impFonteDemais = integer("DANFE", "FonteDemais", 8, 0, 36);
    s.impFonteInformacoes = integer("DANFE", "FonteInformacoes", 8, 0, 36);
    s.impAlturaCampos = integer("DANFE", "AlturaCampos", 30, 0, 100);
    s.impCasasDecimaisQtd = integer("DANFE", "DecimaisQTD", 0, 0, 2);
    s.impCasasDecimaisValor = integer("DANFE", "DecimaisValor", 0, 0, 2);
    s.tipoDanfe = integer("DANFE", "Tipo", 0, 0, 2);

    s.ufWs = str("WebService", "UF", "MG");
    // 0 is "not chosen yet" (what the tabs write with no environment picked): the
    // engine set-up refuses it, so only 1 and 2 ever reach SEFAZ.
    s.ambienteWs = integer("WebService", "Ambiente", 0, 0, 2, "use 1 (produção) ou 2 (homologação)");
    // Waits above 1000 are milliseconds, smaller ones seconds (engine set-up).
    s.tempoRetorno = integer("WebService", "Timeout", 1000, 0, 300000);
    s.tentativaRetorno = integer("WebService", "Tentativa", 5, 0, 10);
    s.intervaloBuscaWs = integer("WebService", "Intervalo", 1000, 0, 300000);
    s.sincrono = boolean("WebService", "Sincrono", true);
    // Synchronous mode sets all three waits to 1, whatever the file holds; under the engine
    // set-up's rule, a wait of 1 means 1000 ms.
    if (s.sincrono) {
        s.tempoRetorno = 1;
        s.tentativaRetorno = 1;
        s.intervaloBuscaWs = 1;
    }
    s.conexaolenta = boolean("WebService", "ConexaoLenta", false);
    s.fuso = boolean("WebService", "Fuso", false);
    s.tzantigo = boolean("WebService", "TzAntigo", false);
    s.SSLType = ordinal("WebService", "SSLType", kSSLTypeNames.size());
    s.caBundle = str("WebService", "CABundle");
    s.iniServicos = str("WebService", "IniServicos");

    s.hostProxy = str("Proxy", "Host");
    s.portaProxy = str("Proxy", "Porta");
    s.usuarioProxy = str("Proxy", "User");
    s.senhaProxy = secret("Proxy", "Pass");

    s.hostSmtp = str("Email", "Host");
    s.portaSmtp = str("Email", "Port");
    s.usuarioSmtp = str("Email", "User");
    // User2 defaults to User, and is cleared whenever User is empty.
    s.usuario2Smtp = str("Email", "User2", s.usuarioSmtp);
    if (s.usuarioSmtp.empty()) s.usuario2Smtp.clear();
    // These two keys default to what `s` already held, so a value the caller set beforehand
    // survives when the key is absent.
    s.usuarioResponsavel = str("Email", "UsarioResponsavel", s.usuarioResponsavel);
    s.emailAuditoria = str("Email", "EmailAuditoria", s.emailAuditoria);
    s.senhaSmtp = secret("Email", "Pass");
    s.assuntoEmail = str("Email", "Assunto");
    s.assuntoEmailCancelado = str("Email", "AssuntoCancelado");
    s.sslEmail = boolean("Email", "SSL", false);
    s.tlsEmail = boolean("Email", "TLS", false);
    s.transportadoraEmail = boolean("Email", "Transportadora", false);
    s.transportadoraSimplesEmail = boolean("Email", "TransportadoraSimples", false);
    s.mensagem = DecodeMailBody(str("Email", "Mensagem"));
    s.mensagemCancelado = DecodeMailBody(str("Email", "MensagemCancelado"));
    // Range errors are reported ahead of the later secret errors, and both only after every key
    // has been read.
    if (rangeError) return rangeError;
    if (secretError) return secretError;

    s.addLiteral = false;
    return std::nullopt;
}

namespace {

// Numbers reach the file through spin boxes, which hold them within their
// limits: a save writes what the controls would show.
ServiceSettings AsShownInControls(ServiceSettings s) {
    // Each number is clamped to its control's limits: LimiteLog=0 is saved as 5000, Timeout=1000
    // as 300, and a synchronous Timeout of 1 as 5.
    auto clamp = [](int& v, int lo, int hi) { v = std::clamp(v, lo, hi); };
    clamp(s.limLog, 5000, 50000);
    clamp(s.enviosSimultaneos, 1, kMaxEnviosSimultaneos);
    clamp(s.impLarguraCodProd, 1, 100);
    clamp(s.impFonteRazaoSocial, 6, 36);
    clamp(s.impFonteEndereco, 4, 36);
    clamp(s.impFonteDemais, 4, 36);
    clamp(s.impFonteInformacoes, 4, 36);
    clamp(s.impAlturaCampos, 10, 100);
    clamp(s.tempoRetorno, 5, 300);
    clamp(s.tentativaRetorno, 1, 10);
    clamp(s.intervaloBuscaWs, 5, 300);
    return s;
}

}  // namespace

void SaveSettings(const fs::path& arqIni, const ServiceSettings& shown) {
    // The save writes the clamped copy, so the file can differ from `shown`, while `shown` itself
    // is left unchanged.
    const ServiceSettings s = AsShownInControls(shown);
    // The existing file is loaded first, so keys this function does not write keep their values.
    IniFile ini = IniFile::Load(arqIni);
    std::optional<SettingsKey> key;
    // An empty secret is written empty without needing a key. The key is fetched, and created if
    // need be, at the first non-empty secret, then reused.
    auto secret = [&](const std::string& plain) -> std::string {
        if (plain.empty()) return {};
        if (!key) key = FindSettingsKey(arqIni, true);
        return EncryptSecret(plain, *key);
    };

    ini.WriteInteger("Geral", "ModoExecucao", s.modoExecucao);

    ini.WriteInteger("Banco de Dados", "Tipo", s.tipoBd);
    ini.WriteString("Banco de Dados", "Servidor", s.hostBd);
    ini.WriteString("Banco de Dados", "DataBase", s.nomeBd);
    ini.WriteString("Banco de Dados", "Usuario", s.usuarioBd);
    ini.WriteString("Banco de Dados", "Senha", secret(s.senhaBd));
    ini.WriteBool("Banco de Dados", "ClientSQL11", s.clientSQL11);
    // Optional keys are written only when set or already present, so a file that never had them
    // gains no empty entries.
    if (!s.driverBd.empty() || ini.HasKey("Banco de Dados", "Driver"))
        ini.WriteString("Banco de Dados", "Driver", s.driverBd);
    if (!s.portaBd.empty() || ini.HasKey("Banco de Dados", "Porta"))
        ini.WriteString("Banco de Dados", "Porta", s.portaBd);
    if (!s.connectionString.empty() || ini.HasKey("Banco de Dados", "ConnectionString"))
        ini.WriteString("Banco de Dados", "ConnectionString", secret(s.connectionString));

    // Without a password only the serial number is written: an older password
    // already in the file stays and keeps selecting the PFX file on load.
    if (!s.senhaCert.empty()) {
        ini.WriteString("Certificado", "Caminho", s.caminhoCert);
        ini.WriteString("Certificado", "Senha", secret(s.senhaCert));
    } else {
        ini.WriteString("Certificado", "NumSerie", s.numSerieCert);
    }
    if (!s.moduloPkcs11.empty() || ini.HasKey("Certificado", "ModuloPKCS11"))
        ini.WriteString("Certificado", "ModuloPKCS11", s.moduloPkcs11);
    if (!s.pinPkcs11.empty() || ini.HasKey("Certificado", "PinPKCS11"))
        ini.WriteString("Certificado", "PinPKCS11", secret(s.pinPkcs11));
    ini.WriteInteger("Certificado", "XmlSignLib", s.XmlSignLib);
    ini.WriteInteger("Certificado", "HttpLib", s.HttpLib);
    ini.WriteInteger("Certificado", "CryptLib", s.CryptLib);
    ini.WriteInteger("Certificado", "SSLLib", s.SSLLib);

    ini.WriteString("Geral", "PathSalvar", s.localArquivo);
    ini.WriteString("Geral", "LogoMarca", s.localLogo);
    ini.WriteString("Geral", "Marcadagua", s.marcadagua);
    ini.WriteString("Geral", "Filial", s.filial);
    ini.WriteString("Geral", "Faixa", s.faixa);
    // QuantidadeLote is always written as 1, matching the fixed qtdeLote on load.
    ini.WriteInteger("Geral", "QuantidadeLote", 1);
    ini.WriteInteger("Geral", "LimiteLog", s.limLog);
    ini.WriteInteger("Geral", "EnviosSimultaneos", s.enviosSimultaneos);
    ini.WriteBool("Geral", "SalvarXmlBd", s.salvarXmlBd);
    ini.WriteString("Geral", "NomeAppMonitoramento", s.nomeAppMonitoramento);
    ini.WriteBool("Geral", "NaoMostrarFatDesc", s.naoMostrarFatDesc);
    ini.WriteBool("Geral", "GerarTag938", s.gerarTag938);
    ini.WriteBool("Geral", "MostrarResponsavel", s.mostrarResponsavel);
    // The tokens keep their built-in values unless the operator sets others.
    if (s.csrtProducao != kCsrtProducaoPadrao || ini.HasKey("Geral", "CSRTProducao"))
        ini.WriteString("Geral", "CSRTProducao", secret(s.csrtProducao));
    if (s.csrtHomologacao != kCsrtHomologacaoPadrao || ini.HasKey("Geral", "CSRTHomologacao"))
        ini.WriteString("Geral", "CSRTHomologacao", secret(s.csrtHomologacao));

    ini.WriteBool("Arquivo", "PastaMensal", s.pastaMensal);
    ini.WriteString("Arquivo", "PathNFe", s.localNfe);
    ini.WriteString("Arquivo", "PathCan", s.localCan);
    ini.WriteString("Arquivo", "PathPdf", s.localPdf);
    ini.WriteString("Arquivo", "PathInu", s.localInu);

    ini.WriteString("DANFE", "Site", s.site);
    ini.WriteString("DANFE", "Email", s.email);
    ini.WriteString("DANFE", "Fax", s.fax);
    ini.WriteString("DANFE", "Impressora", s.impressora);
    ini.WriteBool("DANFE", "Imprime Desc", s.impDesc);
    ini.WriteBool("DANFE", "Unidade Comercial", s.unComercialTributavel);
    ini.WriteBool("DANFE", "Imprime Data", s.impHoraData);
    ini.WriteBool("DANFE", "Imprime Valor", s.impValLiq);
    ini.WriteBool("DANFE", "Expande Logo", s.impExpLogo);
    ini.WriteInteger("DANFE", "LarguraCodProd", s.impLarguraCodProd);
    ini.WriteInteger("DANFE", "FonteRazaoSocial", s.impFonteRazaoSocial);
    ini.WriteInteger("DANFE", "FonteEndereco", s.impFonteEndereco);
    ini.WriteInteger("DANFE", "FonteDemais", s.impFonteDemais);
    ini.WriteInteger("DANFE", "FonteInformacoes", s.impFonteInformacoes);
    ini.WriteInteger("DANFE", "AlturaCampos", s.impAlturaCampos);
    ini.WriteInteger("DANFE", "DecimaisQTD", s.impCasasDecimaisQtd);
    ini.WriteInteger("DANFE", "DecimaisValor", s.impCasasDecimaisValor);
    ini.WriteInteger("DANFE", "Tipo", s.tipoDanfe);

    ini.WriteString("WebService", "UF", s.ufWs);
    ini.WriteInteger("WebService", "Ambiente", s.ambienteWs);
    ini.WriteInteger("WebService", "Timeout", s.tempoRetorno);
    ini.WriteInteger("WebService", "Tentativa", s.tentativaRetorno);
    ini.WriteInteger("WebService", "Intervalo", s.intervaloBuscaWs);
    ini.WriteBool("WebService", "Sincrono", s.sincrono);
    ini.WriteBool("WebService", "ConexaoLenta", s.conexaolenta);
    ini.WriteBool("WebService", "Fuso", s.fuso);
    ini.WriteBool("WebService", "TZAntigo", s.tzantigo);
    ini.WriteInteger("WebService", "SSLType", s.SSLType);
    if (!s.caBundle.empty() || ini.HasKey("WebService", "CABundle"))
        ini.WriteString("WebService", "CABundle", s.caBundle);
    if (!s.iniServicos.empty() || ini.HasKey("WebService", "IniServicos"))
        ini.WriteString("WebService", "IniServicos", s.iniServicos);

    ini.WriteString("Proxy", "Host", s.hostProxy);
    ini.WriteString("Proxy", "Porta", s.portaProxy);
    ini.WriteString("Proxy", "User", s.usuarioProxy);
    ini.WriteString("Proxy", "Pass", secret(s.senhaProxy));

    ini.WriteString("Email", "Host", s.hostSmtp);
    ini.WriteString("Email", "Port", s.portaSmtp);
    ini.WriteString("Email", "User", s.usuarioSmtp);
    ini.WriteString("Email", "User2", s.usuario2Smtp);
    ini.WriteString("Email", "UsarioResponsavel", s.usuarioResponsavel);
    ini.WriteString("Email", "EmailAuditoria", s.emailAuditoria);
    ini.WriteString("Email", "Pass", secret(s.senhaSmtp));
    ini.WriteString("Email", "Assunto", s.assuntoEmail);
    ini.WriteString("Email", "AssuntoCancelado", s.assuntoEmailCancelado);
    ini.WriteBool("Email", "SSL", s.sslEmail);
    ini.WriteBool("Email", "TLS", s.tlsEmail);
    ini.WriteBool("Email", "Transportadora", s.transportadoraEmail);
    ini.WriteBool("Email", "TransportadoraSimples", s.transportadoraSimplesEmail);
    ini.WriteString("Email", "Mensagem", EncodeMailBody(s.mensagem));
    ini.WriteString("Email", "MensagemCancelado", EncodeMailBody(s.mensagemCancelado));

    // The saved file is limited to the owner's read and write permissions.
    ini.Save(arqIni, fs::perms::owner_read | fs::perms::owner_write);
}

// Returns one message per problem found, or an empty list when none is found. It also strips a
// trailing slash or backslash from some paths, and clears the monitoring app name when
// ModoExecucao is 0.
std::vector<std::string> ValidateSettingsForSave(ServiceSettings& s) {
    std::vector<std::string> messages;
    auto dropBackslash = [](std::string& path) {
        // Only a path longer than one character loses its trailing separator: "C:\nfe\" becomes
        // "C:\nfe", while "/" stays.
        if (!path.empty() && (path.back() == '\\' || path.back() == '/') && path.size() > 1) path.pop_back();
    };
    auto isFolder = [](const std::string& path) {
        std::error_code ec;
        return !path.empty() && fs::is_directory(path, ec);
    };
    if (!Trim(s.caminhoCert).empty() && !fs::is_regular_file(s.caminhoCert))
        messages.push_back("Por favor, selecione um arquivo .pfx válido.");
    // PathSalvar is optional: only a non-empty one must be an existing folder, and it is checked
    // after its trailing separator is dropped.
    if (!Trim(s.localArquivo).empty()) {
        dropBackslash(s.localArquivo);
        if (!isFolder(s.localArquivo))
            messages.push_back(
                "Por favor, selecione um diretório para armazenar arquivos de envio e retorno válido.");
    }
    // PathNFe and PathInu must be existing folders, so an empty or missing one gives a message;
    // their separator is dropped only when that check fails.
    if (!isFolder(s.localNfe)) {
        dropBackslash(s.localNfe);
        messages.push_back("Por favor, selecione um diretório para armazenar arquivos processados da NFe.");
    }
    // PathPdf is only tidied, never checked.
    if (!Trim(s.localPdf).empty()) dropBackslash(s.localPdf);
    if (!isFolder(s.localInu)) {
        dropBackslash(s.localInu);
        messages.push_back(
            "Por favor, selecione um diretório para armazenar arquivos processados de inutilização NFe.");
    }
    if (s.modoExecucao == 0) s.nomeAppMonitoramento.clear();
    return messages;
}

}  // namespace zunfe
