// zunfe-tool build: assembles one invoice from the ERP database of a settings
// file and writes its XML, as the send command would before sending it.
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <soci/soci.h>

#include "app/engine_setup.h"
#include "app/headless_runner.h"
#include "app/settings.h"
#include "app/tool_commands.h"
#include "app/tool_files.h"
#include "assembly/montar_nfe.h"
#include "common/activity_log.h"
#include "common/engine_error.h"
#include "db/connection.h"
#include "db/db_context.h"
#include "db/dialect.h"
#include "db/sql_text.h"
#include "dfe/dfe_ssl.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {

namespace {

// Usage line printed after every argument error of this command.
constexpr std::string_view kUso = "uso: zunfe-tool build --config ARQUIVO [--sign] <numord> SAIDA.xml";

// Argument errors exit with 2, so a caller can tell them apart from runtime failures, which exit
// with 1.
int Uso(std::string_view erro) {
    std::cerr << erro << '\n' << kUso << '\n';
    return 2;
}

// The tool's panes are its standard error.
class PainelStderr : public Pane {
  public:
    // Each line goes straight to stderr. The count exists only so LineCount answers like any other
    // pane.
    void Append(std::string_view line) override {
        std::cerr << line << '\n';
        ++linhas_;
    }
    std::size_t LineCount() const override { return linhas_; }
    // Lines already written to stderr cannot be taken back, so Clear only resets the count.
    void Clear() override { linhas_ = 0; }

  private:
    std::size_t linhas_ = 0;
};

// Signing here supports only a PFX file read through OpenSSL. Both the password and the path must
// be set, and the check throws before any security object is built.
std::string Assinar(const ServiceSettings& s, const std::string& xml) {
    if (s.senhaCert.empty() || s.caminhoCert.empty())
        throw EZuDFeException(
            "--sign precisa do certificado A1: [Certificado] Caminho e Senha no arquivo de configuração");
    TDFeSSL ssl;
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    ssl.SetArquivoPFX(s.caminhoCert);
    ssl.SetSenha(s.senhaCert);
    return AssinarDocumento(ssl, xml, TDocumentoAssinado::NFe);
}

}  // namespace

int ToolBuild(std::span<char*> args) {
    std::filesystem::path config;
    bool assinar = false;
    std::vector<std::string> posicionais;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--config") {
            if (i + 1 >= args.size()) return Uso("--config sem valor");
            config = args[++i];
        } else if (a == "--sign") {
            assinar = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return Uso("opção desconhecida: " + std::string(a));
        } else {
            posicionais.emplace_back(a);
        }
    }
    if (config.empty()) return Uso("--config é obrigatório");
    // Exactly two positionals are accepted: the order number first, then the output path.
    if (posicionais.size() != 2) return Uso("argumentos inválidos");
    const std::string& numord = posicionais[0];
    const std::filesystem::path saida = posicionais[1];
    // The order number goes into every statement: refuse anything but digits here already.
    if (!IsDigits(numord)) return Uso("numord deve ter somente dígitos: " + ShownValue(numord));

    std::error_code ec;
    // The error_code overload does not throw: a missing path, a directory or an unreadable entry
    // all end here with exit code 1.
    if (!std::filesystem::is_regular_file(config, ec)) {
        std::cerr << "Arquivo de configuração não encontrado: " << config.string() << '\n';
        return 1;
    }
    // Logs, schemas and the other program files are taken from the folder of the given settings
    // file, not from the executable's folder.
    const AppPaths paths = AppPaths::BesideConfig(config);
    ServiceSettings settings;
    if (auto erro = LoadSettings(paths.arqIni, settings)) {
        std::cerr << erro->message << '\n';
        return 1;
    }
    const LogFileNames logs = LogFileNames::FromBase(paths.logBase);

    PainelStderr painel;
    soci::session sql;
    const DbSettings dbSettings = ToDbSettings(settings);
    if (!ConnectDatabase(sql, dbSettings, ActivityLog{&painel, logs.arqLogGeral}, paths.folder)) return 1;
    const Dialect dialect = Dialect::FromTipoBd(settings.tipoBd);
    const DbContext db{sql, dialect, logs.arqLogEnvio, "1"};

    MontagemEntrada entrada;
    entrada.numord = numord;
    entrada.ambiente = settings.ambienteWs;
    entrada.filial = settings.filial;
    entrada.painelCriacao = &painel;
    entrada.painelContingencia = &painel;
    entrada.registrarFalhas = false;
    TZuNFe engine;
    TZuNFeDANFeRL danfe;
    try {
        // ConfigureEngine must run before the options below are filled, because mostrarResponsavel
        // is read back from the configured engine.
        ConfigureEngine(engine, danfe, settings, paths.folder);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    MontagemOpcoes opcoes;
    opcoes.pastaPrograma = paths.folder;
    opcoes.mostrarResponsavel = engine.RespTec.Mostrar;
    opcoes.csrtProducao = settings.csrtProducao;
    opcoes.csrtHomologacao = settings.csrtHomologacao;

    NFeMontada nota;
    // A failed assembly exits with 1 and writes no file.
    if (!MontarNFeDoBanco(db, entrada, opcoes, nota)) return 1;

    try {
        TNFeXmlGerado gerado = GerarXmlNFe(nota.nfe, engine.OpcoesXml, nota.idCSRT, nota.csrt);
        // Alerts go to stdout and do not stop the output from being written.
        for (const auto& alerta : gerado.alertas) std::cout << "Alerta: " << alerta << '\n';
        std::string xml = assinar ? Assinar(settings, gerado.xml) : gerado.xml;
        // rfind with position 0 tests only the prefix. A document that does not begin with an XML
        // declaration gets a UTF-8 one prepended.
        if (xml.rfind("<?xml", 0) != 0) xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml;
        GravarArquivoDeSaida(saida, xml);
        std::cout << "Chave: " << gerado.chave << '\n' << "Arquivo: " << saida.string() << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

}  // namespace zunfe
