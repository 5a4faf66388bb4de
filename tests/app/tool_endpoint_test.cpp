/*
 * Runs the built zunfe-tool endpoint subcommand through the shell, with stdout and stderr captured
 * separately, for a state, an environment letter and a service name. It checks the resolved URL,
 * namespace, SOAP action and version, the --form variants, an override file given with --servicos,
 * and exit codes: 0 on success, 1 for lookup failures and 2 for usage errors. A failed lookup must
 * print nothing on stdout.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "fixtures/temp_dir.h"

namespace {

using zunfe::test::ReadFile;
using zunfe::test::TempDir;
using zunfe::test::WriteFile;

// codigo stays -1 unless the child exited normally.
struct Saida {
    int codigo = -1;
    std::string out, err;
};

// Runs the built zunfe-tool with its own output files.
Saida Tool(const TempDir& dir, const std::string& args) {
    const auto out = dir / "out.txt";
    const auto err = dir / "err.txt";
    // The tool path is single-quoted here, but args is inserted as is, so callers quote their own
    // paths, as the --servicos cases do.
    const std::string cmd = std::string("'") + ZUNFE_BIN_DIR + "/zunfe-tool' " + args + " >'" + out.string() +
                            "' 2>'" + err.string() + "'";
    const int status = std::system(cmd.c_str());
    Saida s;
    // std::system returns a wait status. A run killed by a signal has no exit code and is reported
    // as -1.
    s.codigo = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Each call overwrites out.txt and err.txt in the same folder, so one TempDir can serve
    // several calls, each reading only its own run.
    s.out = ReadFile(out);
    s.err = ReadFile(err);
    return s;
}

TEST(ToolEndpoint, PrintsTheResolvedService) {
    TempDir dir;
    const Saida s = Tool(dir, "endpoint SP H NfeStatusServico");
    EXPECT_EQ(s.codigo, 0) << s.err;
    EXPECT_EQ(s.out,
              "URL: https://homologacao.nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx\n"
              "Namespace: http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\n"
              "SoapAction: http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF\n"
              "Versao: 4.00\n");

    // Only the URL line is checked for the svc-rs and epec forms. Each form must replace the
    // state's own address.
    const Saida svc = Tool(dir, "endpoint BA P LayNfeAutorizacao --form svc-rs");
    EXPECT_EQ(svc.codigo, 0) << svc.err;
    EXPECT_NE(svc.out.find("URL: https://nfe.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx\n"),
              std::string::npos)
        << svc.out;

    const Saida epec = Tool(dir, "endpoint MG P RecepcaoEvento --form epec");
    EXPECT_EQ(epec.codigo, 0) << epec.err;
    EXPECT_NE(
        epec.out.find("URL: https://www.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx\n"),
        std::string::npos)
        << epec.out;
}

TEST(ToolEndpoint, OverrideFileAndFailures) {
    TempDir dir;
    // The override holds a single section, NFe_SP_H, whose key joins the service name and the
    // version 4.00.
    WriteFile(dir / "servicos.ini", "[NFe_SP_H]\nNfeStatusServico_4.00=https://127.0.0.1:9443/status\n");
    const Saida local =
        Tool(dir, "endpoint SP H NfeStatusServico --servicos '" + (dir / "servicos.ini").string() + "'");
    EXPECT_EQ(local.codigo, 0) << local.err;
    // Only the first line, the URL, is compared.
    EXPECT_EQ(local.out.substr(0, local.out.find('\n')), "URL: https://127.0.0.1:9443/status");

    const Saida semSecao =
        Tool(dir, "endpoint RS P NfeStatusServico --servicos '" + (dir / "servicos.ini").string() + "'");
    EXPECT_EQ(semSecao.codigo, 1);
    // The message quotes the name ZuNFeServicos and not the file given with --servicos.
    EXPECT_EQ(semSecao.err, "Sessão \"NFe_RS_P\", não encontrada no arquivo \"ZuNFeServicos\"\n");
    EXPECT_EQ(semSecao.out, "");

    // This run has no override, so the built-in table is used, and it has no URL for this service
    // in this section.
    const Saida cadastro = Tool(dir, "endpoint AM P NfeConsultaCadastro");
    EXPECT_EQ(cadastro.codigo, 1);
    EXPECT_EQ(cadastro.err,
              "URL para o serviço \"NfeConsultaCadastro\" não encontrada na sessão \"NFe_AM_P\" no arquivo "
              "\"ZuNFeServicos\"\n");

    const Saida faltando =
        Tool(dir, "endpoint SP H NfeStatusServico --servicos '" + (dir / "nada.ini").string() + "'");
    EXPECT_EQ(faltando.codigo, 1);
    EXPECT_NE(faltando.err.find("nada.ini"), std::string::npos);

    // A bad environment letter, an unknown service, a missing service name or an unknown form each
    // make a usage error with exit 2.
    for (const char* args : {"endpoint SP X NfeStatusServico", "endpoint SP H Xpto", "endpoint SP H",
                             "endpoint SP H NfeStatusServico --form scan"}) {
        const Saida uso = Tool(dir, args);
        EXPECT_EQ(uso.codigo, 2) << args;
        EXPECT_NE(uso.err.find("uso: zunfe-tool endpoint"), std::string::npos) << args;
    }
}

}  // namespace
