// zunfe-tool cmd: one command text run through the dispatcher with the
// settings of a settings file, as a worker would run it; prints the answer.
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
#include "commands/do_zunfe.h"
#include "common/activity_log.h"
#include "db/connection.h"
#include "db/db_context.h"
#include "db/dialect.h"
#include "db/sql_text.h"

namespace zunfe {

namespace {

// Runs one command text through DoZuNFe the way the service would, using only a settings file
// named on the command line. LerArgumentos fills Argumentos and returns an error text; ToolCmd
// then loads the settings, configures the engine, connects to the database and builds the
// DoZuNFeEntrada that DoZuNFe reads. The activities write to PainelErro panes, which echo to
// standard error and keep their last "ERRO" line. After the command returns, those lines decide
// whether standard output gets "ERRO:" or "OK:" with the answer. Exit code 2 means bad arguments,
// 1 a failure and 0 success.
constexpr std::string_view kUso =
    "uso: zunfe-tool cmd --config ARQUIVO [--numord N] [--tipo S|E] 'NFE.Metodo(parametros)'";

// Every argument error ends here with exit code 2, which keeps it apart from the 1 of a failed
// run.
int Uso(std::string_view erro) {
    std::cerr << erro << '\n' << kUso << '\n';
    return 2;
}

// The activities' panes are the tool's standard error, each line with its activity.
class PainelErro : public Pane {
  public:
    explicit PainelErro(std::string nome) : nome_(std::move(nome)) {}
    // Each line is echoed with the pane's name in front, such as "Envio: ...". For "[a ERRO] b"
    // the text up to and including the first ']' is "[a ERRO]", which matches. A line with no ']'
    // makes find return npos, npos + 1 wraps to 0, and the empty prefix never matches.
    void Append(std::string_view line) override {
        std::cerr << nome_ << ": " << line << '\n';
        ++linhas_;
        // A failure the command recorded in the database shows here as an "[... ERRO]" line.
        if (line.substr(0, line.find(']') + 1).ends_with(" ERRO]")) ultimoErro_ = std::string(line);
    }
    std::size_t LineCount() const override { return linhas_; }
    // Clear resets only the count, so an error already recorded is still reported afterwards.
    void Clear() override { linhas_ = 0; }
    const std::string& UltimoErro() const { return ultimoErro_; }

  private:
    std::string nome_;
    std::size_t linhas_ = 0;
    std::string ultimoErro_;
};

struct Argumentos {
    std::filesystem::path config;
    std::string numord;
    std::string tipo = "S";
    std::vector<std::string> posicionais;
};

// Returns an empty string on success and otherwise the message for Uso. The valor lambda takes the
// next argument by advancing i, so an option given as the last argument reports "sem valor". Only
// arguments starting with "--" count as options, so "-x" becomes a positional.
std::string LerArgumentos(std::span<char*> args, Argumentos& a) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        auto valor = [&](std::string& destino) {
            if (i + 1 >= args.size()) return false;
            destino = args[++i];
            return true;
        };
        std::string texto;
        if (arg == "--config") {
            if (!valor(texto)) return "--config sem valor";
            a.config = texto;
        } else if (arg == "--numord") {
            if (!valor(a.numord)) return "--numord sem valor";
        } else if (arg == "--tipo") {
            if (!valor(a.tipo)) return "--tipo sem valor";
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            return "opção desconhecida: " + std::string(arg);
        } else {
            a.posicionais.emplace_back(arg);
        }
    }
    if (a.config.empty()) return "--config é obrigatório";
    // Exactly one positional is accepted: the command text, quoted as a single argument.
    if (a.posicionais.size() != 1) return "argumentos inválidos";
    // The order number goes into statements unquoted.
    if (!a.numord.empty() && !IsDigits(a.numord))
        return "numord deve ter somente dígitos: " + ShownValue(a.numord);
    if (a.tipo != "S" && a.tipo != "E") return "tipo deve ser S ou E";
    return {};
}

}  // namespace

int ToolCmd(std::span<char*> args) {
    Argumentos a;
    if (const std::string erro = LerArgumentos(args, a); !erro.empty()) return Uso(erro);

    std::error_code ec;
    if (!std::filesystem::is_regular_file(a.config, ec)) {
        std::cerr << "Arquivo de configuração não encontrado: " << a.config.string() << '\n';
        return 1;
    }
    const AppPaths paths = AppPaths::BesideConfig(a.config);
    ServiceSettings settings;
    if (auto erro = LoadSettings(paths.arqIni, settings)) {
        std::cerr << erro->message << '\n';
        return 1;
    }
    const LogFileNames logs = LogFileNames::FromBase(paths.logBase);
    // These panes are declared outside the try block and before the engine, so they outlive
    // everything that points at them, including entrada.panes and the ActivityLog given to
    // ConnectDatabase.
    PainelErro geral("Geral"), criacao("Envio"), contingencia("Contingencia"), cancelamento("Cancelamento"),
        inutilizacao("Inutilizacao"), email("Email");

    try {
        TZuNFe engine;
        TZuNFeDANFeRL danfe;
        ConfigureEngine(engine, danfe, settings, paths.folder);

        TZuNFeCmd cmd;
        cmd.SetComando(a.posicionais[0]);

        soci::session sql;
        // Connection messages go to the Geral pane and its log file. A failed connection returns 1
        // and prints nothing on standard output.
        if (!ConnectDatabase(sql, ToDbSettings(settings), ActivityLog{&geral, logs.arqLogGeral},
                             paths.folder))
            return 1;
        const Dialect dialect = Dialect::FromTipoBd(settings.tipoBd);
        const DbContext db{sql, dialect, logs.arqLogEnvio, "1"};
        DoZuNFeEntrada entrada{.engine = engine, .db = db};
        entrada.row = {.filial = settings.filial, .numord = a.numord, .tipoNfe = a.tipo};
        entrada.panes = {.criacao = &criacao,
                         .contingencia = &contingencia,
                         .cancelamento = &cancelamento,
                         .inutilizacao = &inutilizacao,
                         .email = &email};
        entrada.salvarXmlBd = settings.salvarXmlBd;
        entrada.fuso = settings.fuso;
        entrada.conexaolenta = settings.conexaolenta;
        entrada.sincrono = settings.sincrono;
        entrada.mail = {.host = settings.hostSmtp,
                        .porta = settings.portaSmtp,
                        .usuario = settings.usuarioSmtp,
                        .usuario2 = settings.usuario2Smtp,
                        .senha = settings.senhaSmtp,
                        .assunto = settings.assuntoEmail,
                        .assuntoCancelado = settings.assuntoEmailCancelado,
                        .mensagem = settings.mensagem,
                        .mensagemCancelado = settings.mensagemCancelado,
                        .ssl = settings.sslEmail,
                        .tls = settings.tlsEmail,
                        .caBundle = settings.caBundle};
        entrada.localPdf = settings.localPdf;
        DoZuNFe(entrada, cmd);
        // The command records its own failures and returns; a script still needs to tell them from success.
        for (const PainelErro* p : {&geral, &criacao, &contingencia, &cancelamento, &inutilizacao, &email}) {
            if (p->UltimoErro().empty()) continue;
            std::cout << "ERRO: " << p->UltimoErro() << '\n';
            return 1;
        }
        std::cout << "OK: " << cmd.Resposta() << '\n';
        return 0;
    } catch (const std::exception& e) {
        // Exceptions go to standard output with the same "ERRO:" prefix, so a script only has to
        // read one stream.
        std::cout << "ERRO: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace zunfe
