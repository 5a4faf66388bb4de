#pragma once
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// fontconfig keeps its caches for the life of the process; the leak checker
// of the sanitizer build is told so. Included by one file per test program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// The independent checkers of a rendered DANFE: poppler's pdftotext, pdfinfo,
// pdffonts and pdftoppm, and zbarimg for the bar codes.
namespace zunfe::test {

inline std::string Saida(const std::string& comando) {
    std::string out;
    if (FILE* p = popen((comando + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline std::string Aspas(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// The text of one page (0: all), in content order (-raw) or laid out.
inline std::string TextoPdf(const std::filesystem::path& pdf, int pagina = 0, bool layout = false) {
    std::string cmd = "pdftotext -enc UTF-8 ";
    cmd += layout ? "-layout " : "-raw ";
    if (pagina > 0) cmd += "-f " + std::to_string(pagina) + " -l " + std::to_string(pagina) + " ";
    return Saida(cmd + Aspas(pdf) + " -");
}

// pdfinfo's "Key: value" lines.
inline std::map<std::string, std::string> InfoPdf(const std::filesystem::path& pdf) {
    std::map<std::string, std::string> info;
    std::istringstream in(Saida("pdfinfo -enc UTF-8 " + Aspas(pdf)));
    for (std::string linha; std::getline(in, linha);) {
        const auto p = linha.find(':');
        if (p == std::string::npos) continue;
        auto valor = linha.substr(p + 1);
        valor.erase(0, valor.find_first_not_of(' '));
        info[linha.substr(0, p)] = valor;
    }
    return info;
}

// Every bar code zbarimg finds on a page rendered at 300 dpi.
inline std::vector<std::string> CodigosDeBarras(const std::filesystem::path& pdf, int pagina = 1) {
    const auto png = pdf.parent_path() / ("pagina-" + std::to_string(pagina));
    Saida("pdftoppm -r 300 -png -singlefile -f " + std::to_string(pagina) + " -l " + std::to_string(pagina) +
          " " + Aspas(pdf) + " " + Aspas(png));
    std::vector<std::string> codigos;
    std::istringstream in(Saida("zbarimg -q --raw " + Aspas(png.string() + ".png")));
    for (std::string linha; std::getline(in, linha);)
        if (!linha.empty()) codigos.push_back(linha);
    return codigos;
}

// Runs of blanks and line breaks as one blank: wrapped and rotated text read back as one phrase.
inline std::string Normalizar(const std::string& texto) {
    std::string out;
    for (char c : texto) {
        const bool branco = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
        if (branco && (out.empty() || out.back() == ' ')) continue;
        out += branco ? ' ' : c;
    }
    return out;
}

// True when the text holds the phrase, blanks aside: a wrapped line may break
// where a blank is not (after "CEP:").
inline bool Contem(const std::string& texto, const std::string& frase) {
    const auto semBrancos = [](const std::string& s) {
        std::string out;
        for (char c : s)
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
        return out;
    };
    return semBrancos(texto).find(semBrancos(frase)) != std::string::npos;
}

inline size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
    size_t n = 0;
    for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + trecho.size())) ++n;
    return n;
}

}  // namespace zunfe::test
