#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zunfe {

// One command text handed by a worker to DoZuNFe: "NFE." + method + "(" +
// parameters + ")", or the property shortcut "NFE." + name + ":=" + value.
// Assigning Comando parses it at once; parse errors raise std::runtime_error
// with the texts the workers log.
class TZuNFeCmd {
  public:
    const std::string& Comando() const { return fsComando; }
    void SetComando(std::string_view text);

    const std::string& Objeto() const { return fsObjeto; }
    const std::string& Metodo() const { return fsMetodo; }

    const std::string& Resposta() const { return fsResposta; }
    void SetResposta(std::string text) { fsResposta = std::move(text); }

    // The parameter at a zero-based index; past the last one, the empty text (so
    // missing trailing parameters read as empty). A negative index raises.
    std::string Params(int index) const;
    std::size_t ParamCount() const { return fsParams.size(); }

  private:
    std::vector<std::string> fsParams;
    std::string fsComando;
    std::string fsObjeto;
    std::string fsMetodo;
    std::string fsResposta;
};

}  // namespace zunfe
