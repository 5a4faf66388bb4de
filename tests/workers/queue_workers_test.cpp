// The send, cancellation and inutilização workers on a real SQLite and a real
// PostgreSQL ERP: the refusals they decide themselves, the rows they leave
// alone, the claim that keeps two instances off one row; and the command and
// statement texts they build.
#include "workers/queue_workers.h"

#include "db/erp_backend.h"
#include "fixtures/erp_invoices.h"

namespace zunfe::test {
namespace {

// The arguments run new state, waiting state, order number, branch list, note type. The closing
// "situacaonfe = '<waiting>'" condition makes the update match no row once the row has left its
// waiting state, and that is how a claim can fail.
TEST(QueueWorkerTexts, ClaimIsTheQueueUpdateFromItsWaitingState) {
    // The same text on SQL Server and Oracle: no dialect piece in it.
    EXPECT_EQ(
        ClaimQueueRowSql("2", "1", "123", "( '01' )", "S"),
        " update filanfe set situacaonfe = '2', sitanterior = '1' where filial in ( '01' ) and numord = 123 "
        "and tipoNfe = 'S' and situacaonfe = '1'");
    // An empty branch list drops the "filial in" condition entirely, so the claim matches a row of
    // any branch.
    EXPECT_EQ(
        ClaimQueueRowSql("X", "4", "77", "", "E"),
        " update filanfe set situacaonfe = 'X', sitanterior = '4' where numord = 77 and tipoNfe = 'E' and "
        "situacaonfe = '4'");
}

// The cases show two forms. With a final number given, the arguments are joined by ", " and the
// justification is kept as written. With the final number empty or "0", the arguments are joined
// by a bare "," and the final number repeats the initial one. The justification is also folded:
// its commas and doubled blanks become single blanks, accents are stripped and "/" becomes "_". So
// "Erro, de  digitação/série" turns into "Erro de digitacao_serie".
TEST(QueueWorkerTexts, CommandsCarryTheValuesAsTheCommandParserReadsThem) {
    const struct {
        const char* name;
        std::string built;
        // The exact text the command parser must receive, compared whole.
        const char* expected;
    } cases[] = {
        {"range: blanks after commas, justification as written",
         InutilizarCommand("11222333000181", "Erro, de digitação", "25", "55", "1", "10", "12"),
         "NFE.inutilizarnfe(11222333000181, Erro, de digitação, 25, 55, 1, 10, 12)"},
        {"one number: justification folded",
         InutilizarCommand("11222333000181", "Erro, de  digitação/série", "25", "55", "1", "10", ""),
         "NFE.inutilizarnfe(11222333000181,Erro de digitacao_serie,25,55,1,10,10)"},
        {"nnffinal 0 is one number", InutilizarCommand("1", "Justificativa longa", "25", "55", "1", "7", "0"),
         "NFE.inutilizarnfe(1,Justificativa longa,25,55,1,7,7)"},
        {"protocol query in the key's month folder",
         BuscarProtocoloCommand("/nfe", true, "/salvar", "35261211222333000181550010000000011000000010",
                                "123", 2026),
         "NFE.buscarprotocolonfe(/nfe/202612/35261211222333000181550010000000011000000010-nfe.xml,123,"
         "/salvar/35261211222333000181550010000000011000000010-nfe.xml)"},
        {"protocol query without month folder or save path",
         BuscarProtocoloCommand("/nfe", false, "", "35260311222333000181550010000000011000000010", "9", 2026),
         "NFE.buscarprotocolonfe(/nfe/35260311222333000181550010000000011000000010-nfe.xml,9,)"},
    };
    // The case name is streamed so that a failing comparison says which form broke.
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

// The cases show the rule. The year is first taken in the current century. It moves a century
// ahead only when that lies more than fifty years before the current year. At 2099, 48 gives 2048,
// 51 years back, so it becomes 2148. 49 gives 2049, exactly 50 back, and is kept. At 2026, 99
// stays 2099, so no forward limit applies.
TEST(QueueWorkerTexts, TwoDigitYearsStayWithinFiftyYears) {
    const struct {
        int yy, current, expected;
    } cases[] = {{26, 2026, 2026}, {99, 2026, 2099}, {0, 2026, 2000},
                 {0, 2099, 2100},  {48, 2099, 2148}, {49, 2099, 2049}};
    for (const auto& c : cases) EXPECT_EQ(ExpandTwoDigitYear(c.yy, c.current), c.expected) << c.yy;
}

// The three keys differ only in the fifth and sixth arguments. The refusal and contingency cases
// below treat them as keys of normal, SVC and EPEC emission.
const std::string kChaveNormal = TestAccessKey(35, "2603", "11222333000181", 1, 1, 1, 10);
const std::string kChaveSvc = TestAccessKey(35, "2603", "11222333000181", 1, 2, 6, 10);
const std::string kChaveEpec = TestAccessKey(35, "2603", "11222333000181", 1, 3, 4, 10);

// Each test runs once per backend. The loops call SetUp again so that every case starts on a fresh
// database.
class QueueWorkers : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        // Replacing the unique_ptr drops the previous case's database before the rows below are
        // inserted.
        db = std::make_unique<ErpDatabase>(GetParam());
        db->Exec("insert into filialcad (oid, filial) values (10, '01')");
        db->Exec("insert into filialcad (oid, filial) values (20, '02')");
        // Branch 02 works in EPEC.
        db->Exec(
            "insert into DadosModoEmissaoNFe (rfilial, item, rtipoemissao, xjust) values (20, 1, 37499, "
            "'SEFAZ fora do ar desde cedo')");
        // An empty branch setting lets the workers take rows of every branch. The refusal cases on
        // branch 02 rely on this.
        settings.filial = "";
        settings.localNfe = (dir / "nfe").string();
    }

    // The values are pasted straight into the statement, so none of the arguments may contain a
    // quote. The fixed processing time keeps the row's date set.
    void Queue(int numord, const char* situacao, const char* filial = "01", const char* sitanterior = "") {
        db->Exec(
            "insert into filanfe (numord, tiponfe, situacaonfe, sitanterior, filial, dataprocessamentonfe) "
            "values (" +
            std::to_string(numord) + ", 'S', '" + situacao + "', '" + sitanterior + "', '" + filial +
            "', '2026-01-01 10:00:00')");
    }

    // All five channel panes point at the one MemoryPane, so any worker's lines land in
    // pane.lines.
    WorkerEnv Env() {
        return WorkerEnv{engine, db->sql, db->dialect, settings, {&pane, &pane, &pane, &pane, &pane},
                         logs,   {}};
    }

    std::string S(const std::string& sql) { return db->Scalar(sql).value_or("<none>"); }

    std::unique_ptr<ErpDatabase> db;
    TempDir dir;
    LogFileNames logs = LogFileNames::FromBase((dir / "ZUNFe").string());
    WorkerSettings settings;
    TZuNFe engine;
    MemoryPane pane;
};

// One refusal per entry. The named worker sees a single row queued in its waiting state, after the
// setup statements have built whatever ERP rows the case needs.
struct RefusalCase {
    const char* name;
    void (*worker)(const WorkerEnv&);
    const char* situacao;  // the waiting state
    const char* filial;
    std::vector<std::string> setup;
    const char* code;
    const char* state;
};

// The waiting states are 1 for send, 4 for cancellation and 3 for voiding. Refused sends end in B,
// except an EPEC key without receipt, which ends in A. Cancellations end in P and voids in Q,
// while a branch in EPEC ends in J or L. The 14-character justification is padded with blanks, so
// only its trimmed text is that short.
const RefusalCase kRefusals[] = {
    {"send: protocol already present",
     EnviarNFes,
     "1",
     "01",
     {"insert into dadosnotanfe (numord) values (5)",
      "insert into complementonfsaida (numord, chavedeacessonfe, numeroprotocolo) values (5, '" +
          kChaveNormal + "', 135260000000001)"},
     "N07",
     "B"},
    {"send: stored SVC key sent in normal mode",
     EnviarNFes,
     "1",
     "01",
     {"insert into dadosnotanfe (numord) values (5)",
      "insert into complementonfsaida (numord, chavedeacessonfe) values (5, '" + kChaveSvc + "')"},
     "N12",
     "B"},
    {"send: special regime refused by the ERP",
     EnviarNFes,
     "1",
     "01",
     {"insert into dadosnotanfe (numord) values (5)", "insert into complementonfsaida (numord) values (5)",
      "insert into validacaonfe (numord, regra) values (5, 'REGIMEESPECIAL')"},
     "N12",
     "B"},
    {"send: EPEC key without its receipt",
     EnviarNFes,
     "1",
     "01",
     {"insert into dadosnotanfe (numord) values (5)",
      "insert into complementonfsaida (numord, chavedeacessonfe) values (5, '" + kChaveEpec + "')"},
     "N12",
     "A"},
    {"cancel: key of zeros",
     CancelarNFes,
     "4",
     "01",
     {"insert into complementonfsaida (numord, chavedeacessonfe, justificativa) values (5, '0', "
      "'Cliente desistiu da compra')"},
     "C01",
     "P"},
    {"cancel: justification of 14 characters",
     CancelarNFes,
     "4",
     "01",
     {"insert into complementonfsaida (numord, chavedeacessonfe, justificativa) values (5, '0" +
      kChaveNormal + "', '  Desistência 14  ')"},
     "C02",
     "P"},
    {"cancel: no complement row", CancelarNFes, "4", "01", {}, "C05", "P"},
    {"cancel: branch in EPEC",
     CancelarNFes,
     "4",
     "02",
     {"insert into complementonfsaida (numord, chavedeacessonfe, justificativa) values (5, '" + kChaveNormal +
      "', 'Cliente desistiu da compra')"},
     "C09",
     "J"},
    {"void: no invoice header", InutilizarNFes, "3", "01", {}, "I08", "Q"},
    {"void: short justification",
     InutilizarNFes,
     "3",
     "01",
     {"insert into dadosnotanfe (numord, cnpj, demi, mod, serie, nnf, justificativainutilizacao) values (5, "
      "'11222333000181', '2026-03-01 10:00:00', 55, 1, 10, 'Pulo de número')"},
     "I06",
     "Q"},
    {"void: missing series",
     InutilizarNFes,
     "3",
     "01",
     {"insert into dadosnotanfe (numord, cnpj, demi, mod, nnf, justificativainutilizacao) values (5, "
      "'11222333000181', '2026-03-01 10:00:00', 55, 10, 'Pulo de numeração na série')"},
     "I04",
     "Q"},
    {"void: branch in EPEC", InutilizarNFes, "3", "02", {}, "I10", "L"},
};

// SetUp has already run once for the fixture. Calling it again per case rebuilds the database, so
// rows left by one case never reach the next.
TEST_P(QueueWorkers, RefusalsEndTheRowWithTheirCodeAndState) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const std::string& sql : c.setup) db->Exec(sql);
        Queue(5, c.situacao, c.filial);
        c.worker(Env());
        // A refused row is removed from the queue. It leaves one inconsistency with the case's
        // code and a return-queue row in the case's state.
        EXPECT_EQ(S("select count(*) from filanfe"), "0");
        EXPECT_EQ(S("select codmensagem from inconsistencianfe where numord = 5"), c.code);
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = 5"), c.state);
    }
}

// A branch in EPEC or FS-DA hands the row to its contingency command, which
// records what it could not do in that channel's file.
TEST_P(QueueWorkers, ContingencyEmissionIsHandedToItsCommand) {
    // The member pointer picks which channel's log file must record the failure.
    const struct {
        const char* filial;
        int modo;
        const char* tpemis;
        const char* banner;
        const char* history;
        std::string LogFileNames::*arquivo;
    } cases[] = {
        {"02", 37499, "4", "ENVIO EPEC", "NFe selecionada para envio com êxito[8]",
         &LogFileNames::arqLogDpec},
        {"03", 33965, "5", "ENVIO FS-DA", "NFe selecionada para envio com êxito[9]",
         &LogFileNames::arqLogFsda},
    };
    // Each pass rebuilds the database. Branch 03, with mode 33965, is then added as the FS-DA
    // branch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.banner);
        SetUp();
        db->Exec("insert into filialcad (oid, filial) values (30, '03')");
        db->Exec(
            "insert into DadosModoEmissaoNFe (rfilial, item, rtipoemissao, xjust) values (30, 1, 33965, "
            "'SEFAZ fora do ar desde cedo')");
        db->Exec("insert into dadosnotanfe (numord) values (6)");
        db->Exec("insert into complementonfsaida (numord) values (6)");
        Queue(6, "1", c.filial);
        EnviarNFes(Env());
        // Before assembly the worker writes the contingency emission type and the mode's
        // justification into the invoice header.
        EXPECT_EQ(S("select tpemis from dadosnotanfe where numord = 6"), c.tpemis);
        EXPECT_EQ(S("select xjust from dadosnotanfe where numord = 6"), "SEFAZ fora do ar desde cedo");
        EXPECT_EQ(S("select count(*) from historiconfe where numord = 6 and historico = '" +
                    std::string(c.history) + "'"),
                  "1");
        EXPECT_THAT(pane.lines, ::testing::Contains(::testing::HasSubstr(c.banner)));
        // No invoice tables for this order: the assembly refuses it.
        EXPECT_EQ(S("select count(*) from filanfe"), "0");
        // Only bare header and complement rows exist, so assembly fails with N05 and the row is
        // returned in B, as any failed send is.
        EXPECT_EQ(S("select count(*) from inconsistencianfe where numord = 6 and codmensagem = 'N05'"), "1");
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = 6"), "B");
        EXPECT_THAT(ReadFile(logs.*c.arquivo), ::testing::HasSubstr("Numord: 6. Erro ao gerar arquivo NFe."));
    }
}

// This is the counterpart of the "EPEC key without its receipt" refusal. With recibodpec present,
// the row stays queued and moves to state 5 instead of being refused.
TEST_P(QueueWorkers, NormalNoteWithEpecReceiptWaitsForContingencyTransmission) {
    db->Exec("insert into dadosnotanfe (numord) values (7)");
    db->Exec("insert into complementonfsaida (numord, chavedeacessonfe, recibodpec) values (7, '" +
             kChaveEpec + "', '135260000000077')");
    Queue(7, "1");
    EnviarNFes(Env());
    // The row is still in filanfe, so no refusal removed it.
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 7"), "5");
    EXPECT_EQ(S("select count(*) from inconsistencianfe"), "0");
}

// Row 8 belongs to branch 03 while the setting names 01. Row 9 sits in state 2, which matches none
// of the waiting states 1, 4 or 3. So neither row is touched and no history is written.
TEST_P(QueueWorkers, RowsOfOtherWorkersAndOtherBranchesAreLeftAlone) {
    Queue(8, "1", "03");
    Queue(9, "2");
    settings.filial = "01";
    EnviarNFes(Env());
    CancelarNFes(Env());
    InutilizarNFes(Env());
    EXPECT_EQ(S("select count(*) from filanfe"), "2");
    EXPECT_EQ(S("select count(*) from historiconfe"), "0");
}

// BackendName turns the parameter into the instance's name.
INSTANTIATE_TEST_SUITE_P(Erp, QueueWorkers, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

// Two instances with the same range: the second selected the row before the
// first worked it, and must not work it again.
TEST(QueueWorkerClaim, TwoInstancesNeverWorkOneRow) {
    // This runs on PostgreSQL only, because it needs a second, independent session on the same
    // database.
    ErpDatabase a(Backend::Postgres);
    soci::session b(soci::postgresql, a.settings.connectionString);
    // A context whose queries run on session b, standing for the second instance.
    const DbContext other{b, a.dialect, a.log.string(), "1"};
    a.Exec(
        "insert into filanfe (numord, tiponfe, situacaonfe, filial, dataprocessamentonfe) values (11, 'S', "
        "'4', "
        "'01', '2026-01-01 10:00:00'), (12, 'S', '4', '01', '2026-01-01 10:00:01')");
    a.Exec(
        "insert into complementonfsaida (numord, chavedeacessonfe, justificativa) values (11, '0', "
        "'Cliente desistiu da compra'), (12, '0', 'Cliente desistiu da compra')");
    // B's snapshot of both cancellation rows is taken while they still wait in state 4.
    const auto seenByB = SelectQueueRows(other, QueueWorker::Cancelamento, "", "");
    ASSERT_EQ(seenByB.size(), 2u);

    TempDir dir;
    WorkerSettings settings;
    TZuNFe engine;
    MemoryPane pane;
    const LogFileNames logs = LogFileNames::FromBase((dir / "ZUNFe").string());
    // A works both rows. Their key of zeros makes each a C01 refusal, which removes it from the
    // queue.
    CancelarNFes(
        WorkerEnv{engine, a.sql, a.dialect, settings, {&pane, &pane, &pane, &pane, &pane}, logs, {}});

    // A row still waiting is B's to take, once; a row A worked is not.
    a.Exec("insert into filanfe (numord, tiponfe, situacaonfe, filial) values (13, 'S', '4', '01')");
    // The rows B saw are gone, so its conditional update matches nothing and the claim fails.
    EXPECT_FALSE(ClaimQueueRow(other, seenByB[0], "", "X", "4"));
    EXPECT_FALSE(ClaimQueueRow(other, seenByB[1], "", "X", "4"));
    const QueueRow waiting{"13", "S", "", "01"};
    // Row 13 still waits in state 4, so B claims it, and the claim moves it to X.
    EXPECT_TRUE(ClaimQueueRow(other, waiting, "01", "X", "4"));
    // A's claim on the same row now fails, because the row no longer sits in state 4.
    EXPECT_FALSE(ClaimQueueRow(a.Context(), waiting, "01", "X", "4"));
    // Only rows 11 and 12 were worked. Row 13 was claimed but never processed.
    EXPECT_EQ(a.Scalar("select count(*) from inconsistencianfe").value_or(""), "2");
}

}  // namespace
}  // namespace zunfe::test
