#include "workers/housekeeping.h"

#include <cctype>
#include <stdexcept>
#include <vector>

#include "assembly/erp_row.h"
#include "db/record_operations.h"
#include "db/sql_text.h"
#include "dfe/dfe_ssl.h"

namespace zunfe {

namespace HousekeepingSql {

namespace {

// The age and due-time condition of a stuck row. The ERP's Oracle statements
// do not look at the due time.
std::string OlderThan(const Dialect& d, int minutes) {
    const std::string n = std::to_string(minutes);
    if (d.IsOracle()) return " and ((SYSDATE - dataprocessamentonfe) * (24*60)) > " + n;
    return " and " + d.MinutesSince("dataprocessamentonfe") + " > " + n +
           " and (datahoraenvio is null or datahoraenvio <= " + d.Now() + ")";
}

}  // namespace

std::string stuckWithoutProtocol(const Dialect& d) {
    return "select numord, tiponfe from filanfe where situacaonfe = '2' and sitanterior = '1' and ( numord "
           "in "
           "(select numord from complementonfsaida where numeroprotocolo = '0'" +
           std::string(d.IsOracle() ? ") OR  numord in (select numord from complementonfentra where "
                                      "numeroprotocolo = '0') )"
                                    : ") OR numord in (select numord from complementonfentra where "
                                      "numeroprotocolo = '0'))") +
           OlderThan(d, 2);
}

std::string stuckWithReceipt(const Dialect& d) {
    return "select numord from filanfe where situacaonfe in ( '2', 'Z') and sitanterior in ('1', '5') and "
           "numord in (select numord from complementonfsaida where numeroprotocolo = '0' and recibonfe <> "
           "'0')" +
           OlderThan(d, 3);
}

std::string heartbeat() {
    return "UPDATE MONITORA_APLICATIVO SET CONTROLE = 1 WHERE NOME_APLICATIVO =:_NOME ";
}

std::string unblockQueue(const std::string& branchList) {
    if (branchList.empty()) return "update statusfilanfe set SITUACAOFILANFE  = 0 ";
    return "update statusfilanfe set SITUACAOFILANFE  = 0 where filial in " + branchList;
}

}  // namespace HousekeepingSql

namespace {

struct StuckRow {
    std::string numord, tipoNfe;
};

// Read to the end before anything is changed: one connection, one open statement.
std::vector<StuckRow> SelectStuck(const DbContext& db, const std::string& sql, bool withType) {
    std::vector<StuckRow> out;
    soci::rowset<soci::row> rows = (db.sql.prepare << sql);
    for (const soci::row& r : rows) {
        ErpRow row(r);
        StuckRow s{row.Text("numord"), withType ? row.Text("tiponfe") : ""};
        // Written unquoted into the statements that follow.
        if (!IsDigits(s.numord))
            throw std::runtime_error(InvalidNumordText("Erro ao ajustar notas presas. ", s.numord));
        out.push_back(std::move(s));
    }
    return out;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void AjustarNotasPresas(const DbContext& db) {
    for (const StuckRow& r : SelectStuck(db, HousekeepingSql::stuckWithoutProtocol(db.dialect), true)) {
        const std::string& n = r.numord;
        db.sql << "update " + ComplementTable(r.tipoNfe) +
                      " set situacaonfe = 'C', recibonfe = 0 where numord = " + n;
        if (SqlCommand(db.sql, "select numord from filaretornonfe where numord = " + n).FetchFirst())
            db.sql << "update filaretornonfe set situacaonfe = 'C' where numord = " + n;
        else
            db.sql << "insert into filaretornonfe (numord, tipoes, situacaonfe) values (" + n + ", " +
                          Quoted(Upper(r.tipoNfe)) + ", 'C')";
        db.sql << "delete from filanfe where numord = " + n;
    }
    for (const StuckRow& r : SelectStuck(db, HousekeepingSql::stuckWithReceipt(db.dialect), false))
        db.sql << "update filanfe set situacaonfe = sitanterior where numord = " + r.numord;
}

void AtualizarMonitoramento(const DbContext& db, const std::string& nome, const std::string& usuarioBd) {
    // Without a name there is no row to keep alive.
    if (nome.empty()) return;
    const std::string sql = HousekeepingSql::heartbeat();
    try {
        SqlCommand(db.sql, sql).Text("_NOME", nome).Execute();
    } catch (const std::exception& e) {
        const std::string message = DbErrorMessage(e);
        DbContext history{db.sql, db.dialect, db.logFile, usuarioBd};
        InsertHistory(history, message + sql, "1");
        WriteDbLog(db, "Erro ao tentar atualizar a tabela de monitoramento de aplicativo. Script:" + sql +
                           ".Erro: " + message);
    }
}

void VerificarFilaCertificado(TDFeSSL& ssl, const DbContext& db, const std::string& filial, Pane* novasNFes,
                              Clock::time_point agora) {
    std::string sql;
    try {
        sql = HousekeepingSql::unblockQueue(filial.empty() ? std::string() : BuildBranchList(filial));
        soci::statement st = (db.sql.prepare << sql);
        st.execute(true);
        if (st.get_affected_rows() == 0)
            AddPaneLine(novasNFes, FormatLogLine("Ok", "****** Fila liberada ******"));
        else
            AddPaneLine(novasNFes, FormatLogLine("Atenção", "***** Fila bloqueada ******"));
        // Reported only: an expired certificate does not block the queue.
        if (agora > ssl.CertDataVenc())
            AddPaneLine(novasNFes, FormatLogLine("Ok", "*********** CERTIFICADO VENCIDO ***********"));
    } catch (const std::exception& e) {
        WriteDbLog(db, "Erro ao tentar atualizar registro na tabela [statusfilanfe]. Script:" + sql +
                           ".Erro: " + DbErrorMessage(e));
    }
}

}  // namespace zunfe
