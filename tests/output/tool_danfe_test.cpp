/*
 * Runs the built zunfe-tool danfe command as a child process through the shell, then checks its
 * exit code, its stderr text and the PDF it writes. Tool builds the command line, discarding
 * stdout and sending stderr to a file in the test's temporary folder. Each test then inspects the
 * result with the PDF helpers: page size, extracted text and barcodes. The cases cover a render in
 * portrait and landscape, bad arguments and inputs, and refusals to write through links, into
 * pipes or into folders that do not exist.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "fixtures/temp_dir.h"
#include "nfe/nfe_xml_writer.h"
#include "output/danfe_format.h"
#include "output/danfe_nota.h"
#include "output/danfe_tools.h"

namespace {

using namespace zunfe;
using namespace zunfe::test;

// Outcome of one run. codigo is the exit code, or -1 when the child did not exit normally, for
// example when a signal killed it. err holds everything the child wrote to stderr.
struct Execucao {
    int codigo = -1;
    std::string err;
};

Execucao Tool(const TempDir& dir, const std::string& args) {
    const auto err = dir / "err.txt";
    // The sanitizer build's leak checker is told about fontconfig's caches, as in this program.
    WriteFile(dir / "lsan.supp", "leak:libfontconfig.so\n");
    // The helper quotes its own file paths with Aspas and puts the binary path in single quotes,
    // but args is pasted in as given, so callers must quote the paths they pass.
    const std::string cmd = "LSAN_OPTIONS=suppressions=" + Aspas(dir / "lsan.supp") + " '" + ZUNFE_BIN_DIR +
                            "/zunfe-tool' danfe " + args + " >/dev/null 2>" + Aspas(err);
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, so WIFEXITED and WEXITSTATUS unpack the real exit code. A
    // run ended by a signal yields -1, which matches none of the codes the tests expect (0, 1 or
    // 2).
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(err)};
}

TEST(ToolDanfe, RendersTheDanfeOfAProcessedNoteFile) {
    TempDir dir;
    TNFe nfe = NotaAutorizada("venda_normal");
    TNFeXmlWriter writer(nfe);
    writer.GerarXml();
    const std::string xml = writer.GetXml();
    // The tool is fed the processed-note form, nfeProc with its protocol, so the test stops here
    // if the writer produced anything else.
    ASSERT_NE(xml.find("<nfeProc"), std::string::npos);
    WriteFile(dir / "nota.xml", xml);

    const Execucao retrato = Tool(dir, Aspas(dir / "nota.xml") + " " + Aspas(dir / "retrato.pdf"));
    ASSERT_EQ(retrato.codigo, 0) << retrato.err;
    // 595.276 x 841.89 points is upright A4. Only the first 22 characters are compared, which
    // leaves out whatever the info output adds after the parenthesis.
    EXPECT_EQ(InfoPdf(dir / "retrato.pdf")["Page size"].substr(0, 22), "595.276 x 841.89 pts (");
    const std::string texto = TextoPdf(dir / "retrato.pdf");
    EXPECT_TRUE(Contem(texto, FormatarChave(ChaveDaNota(nfe))));
    EXPECT_TRUE(Contem(texto, "PROTOCOLO DE AUTORIZAÇÃO DE USO 135260001234567 10/03/2026 14:06:40"));
    EXPECT_TRUE(Contem(texto, nfe.Det[1].Prod.xProd));
    // The page must carry exactly one barcode, and it must encode the plain key, not the grouped
    // form checked in the text above.
    EXPECT_EQ(CodigosDeBarras(dir / "retrato.pdf"), std::vector<std::string>{ChaveDaNota(nfe)});

    const Execucao paisagem =
        Tool(dir, Aspas(dir / "nota.xml") + " " + Aspas(dir / "paisagem.pdf") + " --landscape");
    ASSERT_EQ(paisagem.codigo, 0) << paisagem.err;
    // The same A4 size with width and height swapped.
    EXPECT_EQ(InfoPdf(dir / "paisagem.pdf")["Page size"].substr(0, 22), "841.89 x 595.276 pts (");
}

TEST(ToolDanfe, ReportsBadArgumentsAndUnreadableFiles) {
    TempDir dir;
    // Exit code 2 marks usage errors: no arguments, or an unknown option. Exit code 1, below,
    // marks an input that could not be read or rendered.
    EXPECT_EQ(Tool(dir, "").codigo, 2);
    EXPECT_EQ(Tool(dir, "a.xml b.pdf --retrato").codigo, 2);
    // infNFe is never closed, so the XML is malformed. The run must fail with a message and leave
    // no partial PDF behind.
    WriteFile(dir / "ruim.xml", "<NFe><infNFe></NFe>");
    const Execucao ruim = Tool(dir, Aspas(dir / "ruim.xml") + " " + Aspas(dir / "x.pdf"));
    EXPECT_EQ(ruim.codigo, 1);
    EXPECT_FALSE(ruim.err.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "x.pdf"));
    EXPECT_EQ(Tool(dir, Aspas(dir / "nao-existe.xml") + " " + Aspas(dir / "x.pdf")).codigo, 1);
}

// The output is written only as a new or replaced regular file in a folder
// that exists: never through a link, over a device or into a folder it made.
TEST(ToolDanfe, WritesOnlyRegularFilesInFoldersThatExist) {
    namespace fs = std::filesystem;
    TempDir dir;
    TNFe nfe = NotaAutorizada("venda_normal");
    TNFeXmlWriter writer(nfe);
    writer.GerarXml();
    WriteFile(dir / "nota.xml", writer.GetXml());
    const std::string nota = Aspas(dir / "nota.xml") + " ";
    WriteFile(dir / "alvo.txt", "original");
    fs::create_symlink(dir / "alvo.txt", dir / "link.pdf");
    // A named pipe is a target that is neither a regular file nor a link. Opening it for writing
    // would block until a reader appears, so a tool that tried would hang rather than fail.
    ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);

    struct Caso {
        std::string saida;
        std::string mensagem;
    };
    // In dir/nope/../x.pdf the folder nope does not exist, even though the path would land in dir
    // once '..' is resolved. The expected "não existe" shows the path is judged as given, and
    // neither nope nor nova may be created.
    const Caso recusados[] = {
        {(dir / "link.pdf").string(), "não é um arquivo comum"},
        {(dir / "fifo.pdf").string(), "não é um arquivo comum"},
        {(dir / "nope" / ".." / "x.pdf").string(), "não existe"},
        {(dir / "nova" / "x.pdf").string(), "não existe"},
    };
    for (const auto& c : recusados) {
        const Execucao r = Tool(dir, nota + Aspas(c.saida));
        EXPECT_EQ(r.codigo, 1) << c.saida;
        EXPECT_NE(r.err.find(c.mensagem), std::string::npos) << c.saida << ": " << r.err;
    }
    // After the refusals, each planted object must be untouched: the link is still a link, its
    // target still says original, the pipe is still a pipe, and no folder or x.pdf appeared.
    EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
    EXPECT_EQ(ReadFile(dir / "alvo.txt"), "original");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.pdf"));
    EXPECT_FALSE(fs::exists(dir / "nope"));
    EXPECT_FALSE(fs::exists(dir / "nova"));
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));

    // A link planted where a temporary file could be named is never written through.
    fs::create_symlink(dir / "alvo.txt", dir / "ok.pdf.tmp");
    // ok.pdf must end up as a regular one-page file and not as the planted link, and the link's
    // target keeps its content.
    const Execucao ok = Tool(dir, nota + Aspas(dir / "ok.pdf"));
    ASSERT_EQ(ok.codigo, 0) << ok.err;
    EXPECT_EQ(ReadFile(dir / "alvo.txt"), "original");
    EXPECT_EQ(fs::symlink_status(dir / "ok.pdf").type(), fs::file_type::regular);
    EXPECT_EQ(InfoPdf(dir / "ok.pdf")["Pages"], "1");
}

TEST(ToolDanfe, RefusesInputsThatAreNoNoteFile) {
    TempDir dir;
    // A folder given as input must be refused as not a regular file.
    std::filesystem::create_directory(dir / "pasta");
    WriteFile(dir / "grande.xml", "<NFe/>");
    // resize_file pads the file to 9 MiB with zero bytes. The expected message shows that the size
    // limit is what refuses it, not a parse error.
    std::filesystem::resize_file(dir / "grande.xml", 9u * 1024 * 1024);
    const std::pair<std::string, std::string> casos[] = {
        {Aspas(dir / "pasta"), "Não é um arquivo comum"},
        {Aspas(dir / "grande.xml"), "excede o limite"},
    };
    for (const auto& [entrada, mensagem] : casos) {
        const Execucao r = Tool(dir, entrada + " " + Aspas(dir / "x.pdf"));
        EXPECT_EQ(r.codigo, 1) << entrada;
        EXPECT_NE(r.err.find(mensagem), std::string::npos) << entrada << ": " << r.err;
    }
}

}  // namespace
