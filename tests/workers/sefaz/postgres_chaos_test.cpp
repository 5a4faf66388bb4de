// `zunfe --headless` on a PostgreSQL ERP and the simulator while things go
// wrong around it: the server restarted in the middle of a cycle, a statement
// waiting on a lock another session holds, a full disk under the XML folder, a
// log file that cannot be opened. The service reacts as it does to any such
// failure (the cycle stops, disconnects and writes its lines; a database
// failure is ridden out by the next cycles), and once the fault is gone and
// the service started again every note ends where it should.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/headless_runner.h"
#include "app/settings.h"
#include "db/connection.h"
#include "db/erp_backend.h"  // soci puts sqlite3.h inside namespace sqlite_api
#include "db/record_operations.h"
#include "fixtures/erp_invoices.h"
#include "fixtures/sim_store_value.h"
using sqlite_api::sqlite3;  // the simulator store names the type soci already declared

#include "sim/sim_harness.h"
#include "sim/sim_options.h"

namespace zunfe::test {
namespace {

namespace fs = std::filesystem;

class PostgresChaos : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(pasta / "servicos.ini", zunfe::sim::EndpointOverrideIni(simulador.port(), "SP"));
        fs::create_directory_symlink(sim::SchemaDir(), pasta / "Schemas");
        fs::create_directories(pasta / "nfe");
        fs::create_directories(pasta / "ws");
        const auto& pki = SharedTestPki();
        WriteFile(pasta / "ZUNFe.ini",
                  "[Banco de Dados]\r\nTipo=2\r\nConnectionString=" + server.ConnectString(banco) +
                      "\r\n[Certificado]\r\nCaminho=" + pki.companyPfx.string() +
                      "\r\nSenha=" + EncodePasswordLegacy(pki.pfxPassword) +
                      "\r\nSSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n"
                      // One note at a time: each fault is timed to fall between two notes.
                      "[Geral]\r\nFilial=01\r\nEnviosSimultaneos=1\r\nPathSalvar=" +
                      (pasta / "ws").string() + "\r\n[Arquivo]\r\nPathNFe=" + (pasta / "nfe").string() +
                      "\r\nPathInu=" + (pasta / "inu").string() +
                      "\r\n[WebService]\r\nUF=SP\r\nAmbiente=2\r\nSSLType=5\r\nCABundle=" +
                      pki.caCert.string() + "\r\nIniServicos=" + (pasta / "servicos.ini").string() + "\r\n");
    }

    // One start of the service for `cycles` cycles; the exit code.
    int Servico(int cycles = 1) {
        ResetSchemaChecked();
        ClearBranchListCache();
        HeadlessOptions options{.configFile = (pasta / "ZUNFe.ini").string(),
                                .cycles = cycles,
                                .cycleInterval = std::chrono::milliseconds(1)};
        return RunHeadless("zunfe", options, BuildServices);
    }

    // A queued sale as the ERP leaves it: 0 where no protocol or receipt is known yet, and the
    // time it was queued.
    void Fila(const std::string& numord) {
        InsertErpInvoice(server, banco, ErpInvoiceKind::VendaIcms, numord);
        server.Exec(
            banco, "update complementonfsaida set numeroprotocolo = 0, recibonfe = 0 where numord = " +
                       numord + "; update filanfe set dataprocessamentonfe = now() where numord = " + numord);
    }
    std::string S(const std::string& sql) { return server.Scalar(banco, sql); }
    // A value from the simulator's own store.
    std::string AtSefaz(const std::string& sql) { return SimStoreValue(simulador.dbFile(), sql); }
    std::string Log(const char* canal) {
        const fs::path f = pasta / (std::string("ZUNFe") + canal + ".txt");
        return fs::is_regular_file(f) ? ReadFile(f) : std::string();
    }

    // Authorized, recorded, saved with its protocol, and out of the queue.
    void Autorizada(const std::string& numord) {
        SCOPED_TRACE("numord " + numord);
        EXPECT_EQ(S("select count(*) from filanfe where numord = " + numord), "0");
        EXPECT_EQ(S("select situacaonfe from complementonfsaida where numord = " + numord), "6")
            << S("select string_agg(descricao, ' | ') from inconsistencianfe where numord = " + numord);
        EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = " + numord), "6");
        const std::string chave =
            S("select chavedeacessonfe from complementonfsaida where numord = " + numord);
        ASSERT_EQ(chave.size(), 44u);
        bool arquivo = false;
        for (const auto& e : fs::recursive_directory_iterator(pasta / "nfe"))
            arquivo = arquivo || e.path().filename() == chave + "-nfe.xml";
        EXPECT_TRUE(arquivo) << chave;
    }

    // Polls `sql` (first column "t" or a count above zero) from a session of its own, at most a minute.
    bool Aguardar(const std::string& sql) {
        for (int i = 0; i < 1200; ++i) {
            const std::string v = S(sql);
            if (v == "t" || (!v.empty() && v != "0" && v != "f")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    sim::Simulator simulador;
    TempDir pasta;
    PostgresServer& server = PostgresServer::Shared();
    std::string banco = server.CreateErpDatabase();
};

TEST_F(PostgresChaos, AStatementWaitingOnALockGoesOnWhenTheLockIsReleased) {
    Fila("701");
    soci::session dono(soci::postgresql, server.ConnectString(banco));
    dono << "begin";
    dono << "lock table dadosnotanfe in access exclusive mode";
    std::atomic<bool> esperou{false};
    std::thread liberar([&] {
        esperou = Aguardar("select count(*) from pg_stat_activity where datname = '" + banco +
                           "' and wait_event_type = 'Lock'");
        dono << "commit";
    });
    const int rc = Servico();
    liberar.join();

    EXPECT_TRUE(esperou);
    EXPECT_EQ(rc, 0);
    Autorizada("701");
    EXPECT_EQ(Log("Geral").find(kMsgFalhaProcessamento), std::string::npos) << Log("Geral");
}

TEST_F(PostgresChaos, ServerRestartedMidCycleStopsThatCycleAndTheNextStartsFinishEveryNote) {
    const std::vector<std::string> notas{"711", "713", "715"};
    for (const auto& n : notas) Fila(n);
    // Each answer takes a while, so that the restart falls inside the cycle.
    simulador.Set({{"latency", "1500"}});
    std::thread reiniciar([&] {
        Aguardar("select count(*) from complementonfsaida where situacaonfe = '6'");
        server.Restart();
    });
    EXPECT_EQ(Servico(3), 0);
    reiniciar.join();
    const auto paradas = [&] {
        const std::string log = Log("Geral");
        int n = 0;
        for (std::size_t at = 0; (at = log.find(kMsgBancoFalhou, at)) != std::string::npos; ++at) ++n;
        EXPECT_EQ(log.find(kMsgFalhaProcessamento), std::string::npos) << log;
        return n;
    };
    EXPECT_EQ(paradas(), 1) << Log("Geral");

    // Started again once the rows claimed by the cut cycle are old enough to be handed back.
    simulador.Set({{"latency", "0"}});
    server.Exec(banco, "update filanfe set dataprocessamentonfe = dataprocessamentonfe - interval '1 hour'");
    EXPECT_EQ(Servico(3), 0);
    EXPECT_EQ(paradas(), 1) << Log("Geral");
    EXPECT_EQ(S("select count(*) from filanfe"), "0");
    std::vector<std::string> devolvidas;
    for (const auto& n : notas) {
        const std::string estado = S("select situacaonfe from complementonfsaida where numord = " + n);
        if (estado == "C")
            devolvidas.push_back(n);
        else
            EXPECT_EQ(estado, "6") << n;
    }
    // The ERP queues what came back; a note the authority already holds is found there.
    for (const auto& n : devolvidas)
        server.Exec(banco,
                    "insert into filanfe (numord, tiponfe, situacaonfe, filial, datahoraenvio, "
                    "dataprocessamentonfe) values (" +
                        n + ", 'S', '1', '01', now() - interval '1 minute', now())");
    EXPECT_EQ(Servico(), 0);
    for (const auto& n : notas) Autorizada(n);
}

TEST_F(PostgresChaos, AFullXmlFolderKeepsTheAuthorizedNoteWaitingUntilItsFileCanBeWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const fs::path cheio = pasta / "nfe";
    ASSERT_EQ(mount("tmpfs", cheio.c_str(), "tmpfs", 0, "size=32k"), 0) << std::strerror(errno);
    struct Desmontar {
        fs::path p;
        ~Desmontar() { umount2(p.c_str(), MNT_DETACH); }
    } desmontar{cheio};
    {
        std::ofstream ocupa(cheio / "ocupa", std::ios::binary);
        const std::string bloco(4096, 'x');
        while (ocupa.write(bloco.data(), bloco.size())) {
        }
    }
    // One page left: the authorized note's file starts to be written and cannot be finished.
    fs::resize_file(cheio / "ocupa", fs::file_size(cheio / "ocupa") - 4096);
    Fila("721");
    EXPECT_EQ(Servico(), 0);
    // Never a half state and never a failure the ERP would issue again: the SEFAZ holds the
    // note authorized, so its row waits with the file's error, and no cut-off note file is
    // left in the full folder.
    EXPECT_EQ(S("select situacaonfe from filanfe where numord = 721"), "1");
    EXPECT_EQ(S("select situacaonfe from complementonfsaida where numord = 721"), "A");
    EXPECT_EQ(S("select situacaonfe from filaretornonfe where numord = 721"), "A");
    EXPECT_EQ(S("select count(*) from inconsistencianfe where numord = 721 and descricao like '%Erro ao "
                "salvar o arquivo: " +
                cheio.string() + "/%'"),
              "1")
        << S("select string_agg(descricao, ' | ') from inconsistencianfe where numord = 721");
    for (const auto& e : fs::recursive_directory_iterator(cheio))
        if (e.is_regular_file() && e.path().filename() != "ocupa")
            ADD_FAILURE() << "left in the full folder: " << e.path() << " " << e.file_size() << " bytes";
    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where nnf = 721"), "1");

    fs::remove(cheio / "ocupa");
    EXPECT_EQ(Servico(), 0);
    Autorizada("721");
    EXPECT_EQ(S("select numeroprotocolo from complementonfsaida where numord = 721"),
              AtSefaz("select nprot from nota where nnf = 721"));
    EXPECT_EQ(AtSefaz("select count(*) from pedido_autorizacao where nnf = 721"), "1");
}

TEST_F(PostgresChaos, ALogFileThatCannotBeOpenedHaltsTheCycleAndTheNextStartFinishes) {
    // A folder where the log file should be: appending to it fails.
    fs::create_directory(pasta / "ZUNFeEnvio.txt");
    Fila("731");
    server.Exec(banco,
                "update dadosnotanfe set natop = null where numord = 731");  // an outcome line to write
    Fila("733");
    EXPECT_EQ(Servico(2), 0);
    EXPECT_NE(Log("Geral").find(kMsgFalhaProcessamento), std::string::npos) << Log("Geral");

    fs::remove(pasta / "ZUNFeEnvio.txt");
    server.Exec(banco,
                "update filanfe set dataprocessamentonfe = dataprocessamentonfe - interval '1 hour', "
                "datahoraenvio = datahoraenvio - interval '1 hour'");
    EXPECT_EQ(Servico(3), 0);
    EXPECT_EQ(S("select count(*) from filanfe"), "0");
    Autorizada("733");
    EXPECT_NE(S("select situacaonfe from filaretornonfe where numord = 731"), "6");
    EXPECT_NE(S("select count(*) from inconsistencianfe where numord = 731"), "0");
}

}  // namespace
}  // namespace zunfe::test
