// zunfe-tool fila: what the queue looks like from the service's database, the
// first thing to run when the ERP says "the notes are not going out". Reads
// only: rows per branch and state, blocked branches, the oldest row, the
// heartbeat rows and the service's last history line.
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <soci/soci.h>

#include "app/headless_runner.h"
#include "app/settings.h"
#include "app/tool_commands.h"
#include "assembly/erp_row.h"
#include "common/activity_log.h"
#include "db/connection.h"
#include "db/db_context.h"

namespace zunfe {

namespace {

// Prints a read-only report on the filanfe queue of the database named by a settings file. It
// shows counts per branch and state, the oldest dated row, the branches listed in statusfilanfe,
// the MONITORA_APLICATIVO rows and the newest historiconfe time with usuario '1'. ToolFila loads
// the settings and connects through a PainelErro that echoes to standard error, with an empty log
// file name. It then calls the five report functions in a fixed order on the same session. A query
// exception stops the report at that point, after the sections already printed, and the exit code
// is 1.
constexpr std::string_view kUso = "uso: zunfe-tool fila --config ARQUIVO";

// Connection and schema messages go to standard error only: the tool writes
// nothing into the service's log files.
class PainelErro : public Pane {
  public:
    void Append(std::string_view line) override {
        std::cerr << line << '\n';
        ++linhas_;
    }
    std::size_t LineCount() const override { return linhas_; }
    void Clear() override { linhas_ = 0; }

  private:
    std::size_t linhas_ = 0;
};

// Formats the date as day/month/year with seconds. A zero date prints "-" so the column is never
// left empty.
std::string Data(const LocalDateTime& d) {
    if (d.IsZero()) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                  d.second);
    return buf;
}

// Each known code keeps its code at the front of its label. Any other value is printed as is with
// "(desconhecida)" appended, so an unexpected state still shows up in the report.
std::string Situacao(const std::string& s) {
    if (s == "1") return "1 aguardando envio";
    if (s == "2") return "2 enviada, aguardando retorno";
    if (s == "3") return "3 aguardando inutilização";
    if (s == "Y") return "Y inutilização em andamento";
    if (s == "4") return "4 aguardando cancelamento";
    if (s == "X") return "X cancelamento em andamento";
    if (s == "5") return "5 aguardando transmissão de contingência";
    if (s == "Z") return "Z contingência em andamento";
    return s + " (desconhecida)";
}

// Pads to largura characters and adds a two-space gap. Longer text is never cut; it just pushes
// the next column to the right.
std::string Coluna(std::string texto, std::size_t largura) {
    // Widths count characters, not the bytes of accented letters.
    std::size_t chars = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "situação"
    // is 10 bytes but 8 characters, so a width of 42 gives it 34 spaces.
    for (unsigned char c : texto)
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars < largura) texto.append(largura - chars, ' ');
    return texto + "  ";
}

void Filas(soci::session& sql) {
    std::cout << "Fila (filanfe) por filial e situação:\n";
    soci::rowset<soci::row> rows =
        sql.prepare
        << "select filial, situacaonfe, count(*) as total, min(dataprocessamentonfe) as maisantiga "
           "from filanfe group by filial, situacaonfe order by filial, situacaonfe";
    // The header is written when the first row arrives, so an empty table prints only "vazia".
    bool alguma = false;
    for (const soci::row& r : rows) {
        if (!alguma)
            std::cout << "  " << Coluna("filial", 8) << Coluna("situação", 42) << Coluna("linhas", 7)
                      << "mais antiga\n";
        alguma = true;
        ErpRow row(r);
        std::cout << "  " << Coluna(row.Trimmed("filial"), 8)
                  << Coluna(Situacao(row.Trimmed("situacaonfe")), 42) << Coluna(row.Text("total"), 7)
                  << Data(row.Date("maisantiga")) << '\n';
    }
    if (!alguma) std::cout << "  vazia\n";
}

void MaisAntiga(soci::session& sql) {
    // Rows with a null dataprocessamentonfe are left out. Ties on the date are broken by numord,
    // so the same row is picked on every run.
    soci::rowset<soci::row> rows =
        sql.prepare << "select numord, tiponfe, situacaonfe, sitanterior, filial, dataprocessamentonfe, "
                       "datahoraenvio from filanfe where dataprocessamentonfe is not null order by "
                       "dataprocessamentonfe, numord";
    for (const soci::row& r : rows) {
        ErpRow row(r);
        std::cout << "Linha mais antiga: numord " << row.Text("numord") << " (" << row.Trimmed("tiponfe")
                  << "), filial " << row.Trimmed("filial") << ", situação "
                  << Situacao(row.Trimmed("situacaonfe"));
        if (!row.Trimmed("sitanterior").empty())
            std::cout << " (anterior " << row.Trimmed("sitanterior") << ")";
        std::cout << ", desde " << Data(row.Date("dataprocessamentonfe"));
        // The expected send time is printed only when the column holds a non-zero date.
        const LocalDateTime envio = row.Date("datahoraenvio");
        if (!envio.IsZero()) std::cout << ", envio previsto para " << Data(envio);
        std::cout << '\n';
        return;  // the first row only, in the same words on every database
    }
}

void Bloqueadas(soci::session& sql) {
    std::vector<std::string> filiais;
    soci::rowset<soci::row> rows = sql.prepare << "select filial from statusfilanfe order by filial";
    for (const soci::row& r : rows) filiais.push_back(ErpRow(r).Trimmed("filial"));
    std::cout << "Filiais bloqueadas (statusfilanfe): ";
    if (filiais.empty()) std::cout << "nenhuma";
    // Joins the names with ", " and leaves no trailing separator.
    for (std::size_t i = 0; i < filiais.size(); ++i) std::cout << (i ? ", " : "") << filiais[i];
    std::cout << '\n';
}

// Lists every row, not only this instance's, and marks the one whose trimmed name equals the
// configured nomeAppMonitoramento.
void Monitoramento(soci::session& sql, const std::string& nome) {
    std::cout << "Monitoramento (MONITORA_APLICATIVO), nome configurado: "
              << (nome.empty() ? "nenhum (o serviço não grava o sinal de vida)" : nome) << '\n';
    soci::rowset<soci::row> rows =
        sql.prepare << "select NOME_APLICATIVO, CONTROLE from MONITORA_APLICATIVO order by NOME_APLICATIVO";
    bool algum = false;
    for (const soci::row& r : rows) {
        algum = true;
        ErpRow row(r);
        const std::string n = row.Trimmed("NOME_APLICATIVO");
        // A null CONTROLE is shown as "nulo" instead of being read as text.
        std::cout << "  " << n << ": CONTROLE = " << (row.IsNull("CONTROLE") ? "nulo" : row.Text("CONTROLE"))
                  << (n == nome ? "  <- esta instância" : "") << '\n';
    }
    if (!algum) std::cout << "  nenhuma linha\n";
}

void UltimoHistorico(soci::session& sql) {
    // An aggregate with no group by yields a single row, so the loop prints one line.
    soci::rowset<soci::row> rows = sql.prepare << "select max(dataprocessamento) as ultimo from historiconfe "
                                                  "where usuario = '1'";
    for (const soci::row& r : rows)
        std::cout << "Última linha de histórico do serviço: " << Data(ErpRow(r).Date("ultimo")) << '\n';
}

}  // namespace

int ToolFila(std::span<char*> args) {
    std::filesystem::path config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Only "--config VALUE" is accepted. Any other argument, or --config given as the last
        // argument, is an exit-2 usage error. A repeated --config keeps the last value.
        if (arg == "--config" && i + 1 < args.size()) {
            config = args[++i];
        } else {
            std::cerr << (arg == "--config" ? "--config sem valor"
                                            : "argumento inválido: " + std::string(arg))
                      << '\n'
                      << kUso << '\n';
            return 2;
        }
    }
    if (config.empty()) {
        std::cerr << "--config é obrigatório\n" << kUso << '\n';
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(config, ec)) {
        std::cerr << "Arquivo de configuração não encontrado: " << config.string() << '\n';
        return 1;
    }
    const AppPaths paths = AppPaths::BesideConfig(config);
    ServiceSettings settings;
    if (auto erro = LoadSettings(paths.arqIni, settings)) {
        std::cerr << erro->message << '\n';
        return 1;
    }
    PainelErro painel;
    soci::session sql;
    if (!ConnectDatabase(sql, ToDbSettings(settings), ActivityLog{&painel, ""}, paths.folder)) {
        // The pane has already echoed ConnectDatabase's own messages; this line closes them with a
        // general failure.
        std::cerr << "Não foi possível conectar ao banco de dados.\n";
        return 1;
    }
    std::cout << "Esta instância: filiais " << (settings.filial.empty() ? "todas" : settings.filial)
              << ", finais de numord " << (settings.faixa.empty() ? "todos" : settings.faixa) << '\n';
    try {
        Filas(sql);
        MaisAntiga(sql);
        Bloqueadas(sql);
        Monitoramento(sql, settings.nomeAppMonitoramento);
        UltimoHistorico(sql);
    } catch (const std::exception& e) {
        // The report lines printed before the failure stay on standard output; only this message
        // goes to standard error.
        std::cerr << "Erro ao ler a fila: " << DbErrorMessage(e) << '\n';
        return 1;
    }
    return 0;
}

}  // namespace zunfe
