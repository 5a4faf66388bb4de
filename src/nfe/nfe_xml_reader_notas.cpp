#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "nfe/nfe_xml_reader.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {
namespace {

std::string Minusculas(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// What the first 50 characters say of the encoding: the declaration names
// "encoding" and then "utf-8", or another encoding, or none at all.
enum class Codificacao { utf8, outra, nenhuma };

Codificacao CodificacaoDeclarada(std::string_view texto) {
    const std::string inicio = Minusculas(texto.substr(0, 50));
    const size_t enc = inicio.find("encoding");
    if (enc == std::string::npos) return Codificacao::nenhuma;
    return inicio.find("utf-8", enc) != std::string::npos ? Codificacao::utf8 : Codificacao::outra;
}

// The first "<?" up to the next "?>".
std::string SemDeclaracao(std::string_view texto) {
    const size_t ini = texto.find("<?");
    const size_t fim = ini == std::string_view::npos ? ini : texto.find("?>", ini);
    if (fim == std::string_view::npos) return std::string(texto);
    return std::string(texto.substr(0, ini)) + std::string(texto.substr(fim + 2));
}

bool TemDeclaracao(std::string_view texto) {
    const size_t ini = texto.find("<?");
    return ini != std::string_view::npos && texto.find("?>", ini) != std::string_view::npos;
}

}  // namespace

void NotaFiscalXml::LerXML(std::string_view texto) {
    // Internal text is already UTF-8: only the declaration has to say so.
    if (CodificacaoDeclarada(texto) == Codificacao::utf8)
        XMLOriginal = std::string(texto);
    else
        XMLOriginal = std::string(kDeclaracaoXmlUTF8) + SemDeclaracao(texto);
    XMLAssinado =
        Minusculas(XMLOriginal).find("<signature") != std::string::npos ? XMLOriginal : std::string();
    TNFeXmlReader(&NFe).LerXml(XMLOriginal);
}

TNotasFiscaisXml::TNotasFiscaisXml() {
    GerarXml = [](NotaFiscalXml& nota) {
        nota.XMLOriginal = std::string(kDeclaracaoXmlUTF8) + GerarXmlNFe(nota.NFe).xml;
    };
}

bool TNotasFiscaisXml::LoadFromFile(const std::string& caminho, bool regerar) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(caminho, ec))
        throw EZuDFeException("Arquivo: " + caminho + " não encontrado.");
    std::ifstream arquivo(caminho, std::ios::binary);
    std::string texto((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
    if (!arquivo && !arquivo.eof()) throw EZuDFeException("Erro ao ler o arquivo: " + caminho);
    // A file without declaration is taken as UTF-8, as XML itself does.
    if (!TemDeclaracao(texto)) texto.insert(0, kDeclaracaoXmlUTF8);

    const size_t antes = notas_.size();
    try {
        LoadFromString(texto, regerar);
    } catch (...) {
        for (size_t i = antes; i < notas_.size(); ++i) notas_[i]->NomeArq = caminho;
        throw;
    }
    for (size_t i = antes; i < notas_.size(); ++i) notas_[i]->NomeArq = caminho;
    return !notas_.empty();
}

bool TNotasFiscaisXml::LoadFromString(std::string_view entrada, bool regerar) {
    if (entrada.starts_with("\xEF\xBB\xBF")) entrada.remove_prefix(3);
    // A declared single-byte encoding means the bytes are Windows-1252 (a
    // file saved by the ERP); UTF-8, declared or by default, is kept as it is.
    std::string texto =
        CodificacaoDeclarada(entrada) == Codificacao::outra ? AnsiToUtf8(entrada) : std::string(entrada);
    const std::string semDeclaracao = SemDeclaracao(texto);
    const std::string_view resto = semDeclaracao;

    // The documents are cut out one after the other without copying the rest
    // of the text, and each closing tag is searched for again only once the
    // reading has passed it: a file of many notes is read in linear time.
    size_t pos = 0;
    struct Proxima {
        std::string_view tag;
        size_t em = 0;
        bool buscada = false;
    };
    auto proxima = [&](Proxima& p) {
        if (!p.buscada || (p.em != std::string_view::npos && p.em < pos)) {
            p.em = resto.find(p.tag, pos);
            p.buscada = true;
        }
        return p.em;
    };
    Proxima fimNFe{"</NFe>"}, fimNfeProc{"</nfeProc>"}, fimProcNFe{"</procNFe>"};

    while (proxima(fimNFe) != std::string_view::npos) {
        std::string_view abre = "<nfeProc", fecha = "</nfeProc>";
        size_t fim = proxima(fimNfeProc);
        if (fim == std::string::npos) {
            abre = "<procNFe";
            fecha = "</procNFe>";
            fim = proxima(fimProcNFe);
        }
        if (fim == std::string::npos) {
            abre = "<NFe";
            fecha = "</NFe>";
            fim = proxima(fimNFe);
        }
        const size_t ini = resto.substr(0, fim).find(abre, pos);
        if (ini == std::string::npos) throw EZuDFeException("Arquivo xml incorreto.");
        const std::string_view documento = resto.substr(ini, fim + fecha.size() - ini);
        pos = fim + fecha.size();

        auto nota = std::make_unique<NotaFiscalXml>();
        nota->LerXML(documento);
        if (regerar && GerarXml) GerarXml(*nota);
        notas_.push_back(std::move(nota));
    }
    return !notas_.empty();
}

bool TNotasFiscaisXml::LoadFromStream(std::istream& stream, bool regerar) {
    stream.clear();
    stream.seekg(0);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return LoadFromString(bytes.str(), regerar);
}

}  // namespace zunfe
