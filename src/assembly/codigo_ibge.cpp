#include "assembly/codigo_ibge.h"

#include <array>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "assembly/assembly_text.h"
#include "common/text_encoding.h"

namespace zunfe {

namespace {

struct Municipio {
    int codigo = 0;
    std::string nome;  // folded and upper-cased
};
using ListaMunicipios = std::vector<Municipio>;

ListaMunicipios LerArquivo(const std::filesystem::path& arquivo) {
    ListaMunicipios lista;
    std::ifstream in(arquivo, std::ios::binary);
    for (std::string linha; std::getline(in, linha);) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (linha.size() < 7) continue;
        const std::string codigo = Trim(linha.substr(0, 7));
        int valor = 0;
        for (char c : codigo) {
            if (c < '0' || c > '9') {
                valor = -1;
                break;
            }
            valor = valor * 10 + (c - '0');
        }
        if (valor <= 0) continue;
        lista.push_back({valor, Trim(FoldUpper(linha.substr(7)))});
    }
    return lista;
}

// The files never change while the program runs; the cache is keyed by the
// file's path so that tests with their own folders stay apart.
const ListaMunicipios* ListaDoArquivo(const std::filesystem::path& arquivo) {
    static std::mutex guarda;
    static std::map<std::filesystem::path, std::pair<bool, ListaMunicipios>> cache;
    std::lock_guard lock(guarda);
    auto it = cache.find(arquivo);
    if (it == cache.end()) {
        std::error_code ec;
        const bool existe = std::filesystem::is_regular_file(arquivo, ec);
        it = cache.emplace(arquivo, std::make_pair(existe, existe ? LerArquivo(arquivo) : ListaMunicipios{}))
                 .first;
    }
    return it->second.first ? &it->second.second : nullptr;
}

}  // namespace

int CodigoIBGEDaUF(std::string_view uf) {
    static constexpr std::array<std::pair<std::string_view, int>, 27> kEstados{{
        {"RO", 11}, {"AC", 12}, {"AM", 13}, {"RR", 14}, {"PA", 15}, {"AP", 16}, {"TO", 17},
        {"MA", 21}, {"PI", 22}, {"CE", 23}, {"RN", 24}, {"PB", 25}, {"PE", 26}, {"AL", 27},
        {"SE", 28}, {"BA", 29}, {"MG", 31}, {"ES", 32}, {"RJ", 33}, {"SP", 35}, {"PR", 41},
        {"SC", 42}, {"RS", 43}, {"MS", 50}, {"MT", 51}, {"GO", 52}, {"DF", 53},
    }};
    for (const auto& [sigla, codigo] : kEstados)
        if (sigla == uf) return codigo;
    return 0;
}

int CodigoMunicipioIBGE(std::string_view municipio, std::string_view uf,
                        const std::filesystem::path& programFolder) {
    const std::string procurado = Trim(FoldUpper(municipio));
    // A blank name is contained in every line: it must not pick the file's first town.
    if (procurado.empty()) return 0;
    const auto arquivo =
        programFolder / "MunIBGE" / ("MunIBGE-UF" + std::to_string(CodigoIBGEDaUF(uf)) + ".txt");
    const ListaMunicipios* lista = ListaDoArquivo(arquivo);
    if (!lista) return 0;
    // An exact name beats a longer one that merely contains it ("SANTA RITA"
    // must not become "NOVA SANTA RITA" of an earlier line).
    for (const auto& m : *lista)
        if (m.nome == procurado) return m.codigo;
    for (const auto& m : *lista)
        if (m.nome.find(procurado) != std::string::npos) return m.codigo;
    return 0;
}

}  // namespace zunfe
