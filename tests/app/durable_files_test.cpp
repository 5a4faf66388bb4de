// The files whose existence the ERP is told about (the nfeProc, event and
// inutilização files, all written by GravarArquivoInteiro, and the DANFE) are
// on disk before the writer returns, so before the outcome is recorded: each
// file is synced before its rename and its folder after it, and a folder made
// for it is synced into its parent. Seen from outside, by strace over a child
// run of this program that does the writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dfe/nfe_servicos.h"
#include "fixtures/temp_dir.h"
#include "output/danfe_nota.h"
#include "output/danfe_pdf.h"

namespace zunfe {
namespace {

namespace fs = std::filesystem;

const char* kChildFolder = "ZUNFE_DURABLE_CHILD";

TEST(DurableFilesChild, Writes) {
    const char* folder = std::getenv(kChildFolder);
    if (!folder) GTEST_SKIP() << "run by DurableFiles under strace";
    const fs::path dir = folder;
    // The month folder does not exist yet, as on the first note of a month.
    GravarArquivoInteiro(dir / "nfe" / "202603" / "nota-nfe.xml", "<nfeProc/>");
    fs::create_directory(dir / "pdf");
    TZuNFeDANFeRL danfe;
    danfe.GerarPDF(test::NotaAutorizada("venda_normal"), dir / "pdf" / "nota-nfe.pdf");
}

// What the child did to files, in order, with each fsync named by the path of
// its descriptor.
struct Call {
    std::string kind, path, to;
};

std::vector<Call> ReadTrace(const fs::path& file) {
    static const std::regex kOpen(R"re(^\d+\s+openat\((?:AT_FDCWD|\d+), "([^"]*)", [^)]*\)\s+= (\d+))re");
    static const std::regex kClose(R"re(^\d+\s+close\((\d+)\)\s+= 0)re");
    static const std::regex kSync(R"re(^\d+\s+f(?:data)?sync\((\d+)\)\s+= 0)re");
    static const std::regex kRename(
        R"re(^\d+\s+rename(?:at2?)?\((?:AT_FDCWD, )?"([^"]*)", (?:AT_FDCWD, )?"([^"]*)"[^)]*\)\s+= 0)re");
    static const std::regex kMkdir(R"re(^\d+\s+mkdir(?:at)?\((?:AT_FDCWD, )?"([^"]*)", [^)]*\)\s+= 0)re");
    std::map<std::string, std::string> open;
    std::vector<Call> calls;
    std::ifstream in(file);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, kOpen))
            open[m[2]] = m[1];
        else if (std::regex_search(line, m, kClose))
            open.erase(m[1]);
        else if (std::regex_search(line, m, kSync))
            calls.push_back({"fsync", open[m[1]], ""});
        else if (std::regex_search(line, m, kRename))
            calls.push_back({"rename", m[1], m[2]});
        else if (std::regex_search(line, m, kMkdir))
            calls.push_back({"mkdir", m[1], ""});
    }
    return calls;
}

TEST(DurableFiles, EachFileIsSyncedBeforeItsRenameAndItsFolderAfter) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed (scripts/setup installs it)";
    test::TempDir dir;
    const fs::path trace = dir / "trace.txt";
    // The leak checker does not work under ptrace.
    const std::string command = std::string(kChildFolder) + "=" + dir.path().string() +
                                " ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e signal=none -e "
                                "trace=openat,close,fsync,fdatasync,rename,"
                                "renameat,renameat2,mkdir,mkdirat -o " +
                                trace.string() + " " + fs::read_symlink("/proc/self/exe").string() +
                                " --gtest_filter=DurableFilesChild.Writes > " + (dir / "child.txt").string() +
                                " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::ReadFile(dir / "child.txt");
    const std::vector<Call> calls = ReadTrace(trace);
    auto find = [&](const std::string& kind, const std::string& path, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < calls.size(); ++i)
            if (calls[i].kind == kind && calls[i].path == path) return i;
        return calls.size();
    };

    for (const fs::path& file : {dir / "nfe" / "202603" / "nota-nfe.xml", dir / "pdf" / "nota-nfe.pdf"}) {
        SCOPED_TRACE(file.string());
        std::size_t renamed = calls.size();
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].kind == "rename" && calls[i].to == file.string()) renamed = i;
        ASSERT_LT(renamed, calls.size()) << "not written beside and renamed";
        EXPECT_LT(find("fsync", calls[renamed].path, 0, renamed), renamed) << "the file is not synced";
        EXPECT_LT(find("fsync", file.parent_path().string(), renamed + 1, calls.size()), calls.size())
            << "the folder is not synced after the rename";
    }
    // The new month folder's entry in its parent, before the file is renamed into it.
    const std::size_t made = find("mkdir", (dir / "nfe" / "202603").string(), 0, calls.size());
    ASSERT_LT(made, calls.size());
    const std::size_t synced = find("fsync", (dir / "nfe").string(), made + 1, calls.size());
    EXPECT_LT(synced, calls.size()) << "the new folder is not synced into its parent";
    for (std::size_t i = 0; i < synced && i < calls.size(); ++i)
        EXPECT_FALSE(calls[i].kind == "rename" &&
                     calls[i].to == (dir / "nfe" / "202603" / "nota-nfe.xml").string())
            << "renamed before the new folder was synced";
}

}  // namespace
}  // namespace zunfe
