// ERP rows wrong in every way a column can be, queued together and carried by
// the send worker through the simulator: each one ends either authorized with
// a SEFAZ-valid document or with the system's own failure record, and no
// queue row is left claimed.
#include <gtest/gtest.h>

#include "app/engine_setup.h"
#include "db/erp_backend.h"  // soci puts sqlite3.h inside namespace sqlite_api
#include "db/record_operations.h"
#include "fixtures/erp_invoices.h"
#include "fixtures/sim_settings.h"
#include "fixtures/xml_check.h"
#include "workers/queue_workers.h"
using sqlite_api::sqlite3;  // the simulator store names the type soci already declared

#include "sim/sim_harness.h"
#include "sim/sim_options.h"

namespace zunfe::test {
namespace {

// Fim is the expected end of a case. Qualquer accepts either outcome, Autorizada rejects a failure
// and Recusada rejects an authorization.
enum class Fim { Qualquer, Autorizada, Recusada };

struct BadData {
    const char* nome;
    // Statements run on a complete sale; "@" stands for its order number.
    std::vector<std::string> sql;
    // Cases that name no end accept both outcomes.
    Fim fim = Fim::Qualquer;
    // This is checked only when it is non-empty and the note was authorized. It is looked for as
    // written in the stored XML, so it must be given in its escaped form.
    std::string textoNoXml = {};  // a text the authorized note must carry as it was
};

// Used once for the street, 300 characters, and twice for the item description, 600 characters.
const std::string kLongo(300, 'X');

// A text as an SQL literal, quotes doubled.
std::string L(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}
// A quote, a semicolon, double quotes, an ampersand, angle brackets and an SQL comment marker, all
// in one text.
const std::string kAspas = "D'AVILA; \"ASPAS\" & <CIA> -- LTDA";

std::vector<BadData> Casos() {
    // Each update touches only the first item of the order. "@" is left for Trocar to fill in.
    const auto item = [](const std::string& set) {
        return "update dadositemnfe set " + set + " where numord = @ and nitem = 1";
    };
    const auto nota = [](const std::string& set) {
        return "update dadosnotanfe set " + set + " where numord = @";
    };
    // The last case cuts natop to the first 30 characters of the text. Its expected XML keeps both
    // kinds of quotes but escapes &, < and >.
    return {
        {"sem natureza da operacao", {nota("natop = NULL")}, Fim::Recusada},
        {"sem logradouro do destinatario", {nota("xlgrd = NULL")}, Fim::Recusada},
        {"sem data de emissao", {nota("demi = NULL")}, Fim::Recusada},
        {"sem numero", {nota("nnf = NULL")}, Fim::Recusada},
        {"sem itens", {"delete from dadositemnfe where numord = @"}, Fim::Recusada},
        {"item sem codigo, NCM e CFOP", {item("cprod = NULL, NCM = NULL, cfop = NULL")}, Fim::Recusada},
        {"sem pagamento", {"delete from dadospagamentonfe where numord = @"}, Fim::Recusada},
        {"logradouro longo demais", {nota("xlgrd = '" + kLongo + "'")}},
        {"descricao do item longa demais", {item("xprod = '" + kLongo + kLongo + "'")}, Fim::Recusada},
        {"observacao longa demais", {nota("infcpl = '" + std::string(6000, 'O') + "'")}, Fim::Recusada},
        {"valor negativo", {item("vprod = -45.90, qcom = -10")}, Fim::Recusada},
        {"valor enorme",
         {item("vprod = 99999999999999999999.99, vuncom = 99999999999999999999")},
         Fim::Recusada},
        {"total enorme", {nota("vnf = 9999999999999.99, vprod = 9999999999999.99")}},
        {"emissao no futuro",
         {nota("demi = '2099-12-31 10:00:00', dsaient = '2099-12-31 10:00:00'")},
         Fim::Recusada},
        {"emissao no passado distante",
         {nota("demi = '1901-01-01 10:00:00', dsaient = '1901-01-01 10:00:00'")},
         Fim::Recusada},
        {"CNPJ do destinatario invalido", {nota("cnpjd = '33876456000170'")}},
        {"CPF do destinatario invalido", {nota("cnpjd = '12345678900', ied = '', indiedest = 9")}},
        {"IE do destinatario invalida", {nota("ied = '148256770005'")}},
        {"CNPJ do emitente alheio ao certificado", {nota("cnpj = '47882033000176'")}, Fim::Recusada},
        {"municipio desconhecido", {nota("xmund = 'Cidade Que Nao Existe', cmund = NULL")}},
        {"codigo de municipio desconhecido", {nota("cmunfg = 9999999")}},
        {"UF desconhecida", {nota("ufd = 'XX'")}, Fim::Recusada},
        {"caracteres fora do Windows-1252",
         {nota("xnomed = 'CLIENTE 漢字 Ω ☃ 😀 LTDA'"), item("xprod = 'CANETA ✓ AZUL 🖊'")}},
        {"aspas e ponto e virgula em todos os textos",
         {nota("natop = " + L(kAspas.substr(0, 30)) + ", xnomed = " + L(kAspas) + ", xlgrd = " + L(kAspas) +
               ", xbairrod = " + L(kAspas) + ", infcpl = " + L(kAspas)),
          item("xprod = " + L(kAspas) + ", cprod = " + L("A;B\"C'D")),
          "update dadosobservacao set xtexto = " + L(kAspas) + " where numord = @"},
         Fim::Autorizada,
         "D'AVILA; \"ASPAS\" &amp; &lt;CIA&gt; -- LTDA"},
    };
}

// Each search restarts from the front. The loop ends only because the order number it puts in
// contains no "@".
std::string Trocar(std::string sql, const std::string& numord) {
    for (std::size_t at; (at = sql.find('@')) != std::string::npos;) sql.replace(at, 1, numord);
    return sql;
}

class BadErpData : public ::testing::TestWithParam<Backend> {
  protected:
    // The branch list cache is cleared so no list from an earlier test or backend carries over.
    void SetUp() override {
        ClearBranchListCache();
        // Service endpoints for SP are pointed at the simulator's port, and its schemas are linked
        // into the working folder.
        WriteFile(pasta / "servicos.ini", zunfe::sim::EndpointOverrideIni(simulador.port(), "SP"));
        std::filesystem::create_directory_symlink(sim::SchemaDir(), pasta / "Schemas");
        db = std::make_unique<ErpDatabase>(GetParam());
        // SQLite does not enforce declared column lengths. On PostgreSQL the columns are widened,
        // and the values made unbounded numeric, so the overlong and enormous values reach the
        // worker instead of failing at insert.
        if (GetParam() == Backend::Postgres) {
            // An ERP whose columns are wider than the layout's fields.
            db->Exec("alter table dadosnotanfe alter column xlgrd type varchar(1000)");
            db->Exec("alter table dadosnotanfe alter column infcpl type varchar(10000)");
            db->Exec("alter table dadositemnfe alter column xprod type varchar(1000)");
            db->Exec("alter table dadositemnfe alter column vprod type numeric");
            db->Exec("alter table dadositemnfe alter column vuncom type numeric");
        }
        ServiceSettings s = SimulatorSettings(pasta / "servicos.ini", pasta.path());
        s.filial = "01";
        // The odd order numbers the test queues fall in this range.
        s.faixa = "1,3,5,7,9";
        ConfigureEngine(engine, danfe, s, pasta.path());
        // Every wait the engine would make returns at once, which keeps the run short.
        engine.Contexto().Esperar = [](std::chrono::milliseconds) {};
        settings.filial = "01";
        settings.faixa = s.faixa;
        settings.ambienteWs = 2;
    }

    WorkerEnv Env() {
        return WorkerEnv{engine, db->sql, db->dialect, settings, {&pane, &pane, &pane, &pane, &pane},
                         logs,   {}};
    }
    std::string S(const std::string& sql) { return db->Scalar(sql).value_or("<none>"); }

    // The search runs through every subfolder, so a note filed in a month folder is still found.
    // It returns empty when no file matches, which the caller's ASSERT catches.
    std::string ArquivoDaNota(const std::string& chave) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(pasta / "nfe"))
            if (e.path().filename() == chave + "-nfe.xml") return ReadFile(e.path());
        return {};
    }

    sim::Simulator simulador;
    TempDir pasta;
    std::unique_ptr<ErpDatabase> db;
    TZuNFe engine;
    TZuNFeDANFeRL danfe;
    WorkerSettings settings;
    LogFileNames logs = LogFileNames::FromBase((pasta / "ZUNFe").string());
    MemoryPane pane;
};

// Order numbers run 501, 503, 505 and on. Each gets a complete sale first, then its case's
// statements.
TEST_P(BadErpData, EveryRowEndsAuthorizedOrWithItsFailureRecord) {
    const std::vector<BadData> casos = Casos();
    std::vector<std::string> numords;
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const std::string numord = std::to_string(501 + 2 * i);  // odd: this instance's range
        numords.push_back(numord);
        InsertErpInvoice([&](const std::string& sql) { db->Exec(sql); }, ErpInvoiceKind::VendaIcms, numord);
        for (const std::string& sql : casos[i].sql) db->Exec(Trocar(sql, numord));
    }

    // Each row is taken once; a second cycle finds nothing left to do.
    EnviarNFes(Env());
    // A second pass must find no row left waiting or claimed.
    EnviarNFes(Env());

    for (std::size_t i = 0; i < casos.size(); ++i) {
        const BadData& c = casos[i];
        const std::string& n = numords[i];
        SCOPED_TRACE(std::string(c.nome) + " (numord " + n + ")");
        // If the row is still queued, the message shows the state it was left in.
        EXPECT_EQ(S("select count(*) from filanfe where numord = " + n), "0")
            << S("select situacaonfe from filanfe where numord = " + n);
        const std::string estado = S("select situacaonfe from complementonfsaida where numord = " + n);
        const std::string retorno = S("select situacaonfe from filaretornonfe where numord = " + n);
        // State 6 is taken as authorized. The note must then carry a 44-character key and a
        // 15-digit protocol, and its stored XML must pass the procNFe schema and the signature
        // check.
        if (estado == "6") {
            EXPECT_NE(c.fim, Fim::Recusada) << "authorized";
            EXPECT_EQ(retorno, "6");
            const std::string chave =
                S("select chavedeacessonfe from complementonfsaida where numord = " + n);
            ASSERT_EQ(chave.size(), 44u) << chave;
            EXPECT_EQ(S("select numeroprotocolo from complementonfsaida where numord = " + n).size(), 15u);
            const std::string proc = ArquivoDaNota(chave);
            ASSERT_FALSE(proc.empty());
            EXPECT_EQ(SchemaErrors(proc, "procNFe_v4.00.xsd"), "");
            EXPECT_EQ(SignatureErrors(proc), "");
            if (!c.textoNoXml.empty()) {
                EXPECT_NE(proc.find(c.textoNoXml), std::string::npos);
            }
        } else {
            // The streamed description shows why a case expected to be authorized failed.
            EXPECT_NE(c.fim, Fim::Autorizada)
                << S("select descricao from inconsistencianfe where numord = " + n);
            // The failure state, the same in the return queue, and the reason a person can read.
            EXPECT_NE(estado, "<none>");
            // A failure state must differ from the send waiting state 1 and be repeated in the
            // return queue.
            EXPECT_NE(estado, "1");
            EXPECT_EQ(retorno, estado);
            EXPECT_NE(S("select count(*) from inconsistencianfe where numord = " + n), "0");
            EXPECT_NE(S("select count(*) from historiconfe where numord = " + n), "0");
        }
    }
    // The ERP's tables outlived every quote and semicolon.
    EXPECT_EQ(S("select count(*) from dadosnotanfe"), std::to_string(casos.size()));
}

// BackendName turns the parameter into the instance's name.
INSTANTIATE_TEST_SUITE_P(Erp, BadErpData, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace zunfe::test
