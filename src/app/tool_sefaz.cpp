// zunfe-tool status and consultar: one SEFAZ service run with the settings of
// a settings file, its answer fields printed one per line.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine_setup.h"
#include "app/settings.h"
#include "app/tool_commands.h"
#include "dfe/nfe_servicos.h"

namespace zunfe {
namespace {

// Runs one SEFAZ service, either the status or a lookup by access key, with the engine set up from
// a settings file, and prints the answer fields as "name: value" lines. Rodar parses the arguments
// and checks the positional count. Sefaz then loads the settings and configures its engine. Rodar
// passes the engine's services context and the positionals to a lambda, which runs the service and
// returns the fields in print order. Exit code 2 means bad arguments; 1 means a missing file, a
// settings error or any exception; 0 means success.
std::string DataHora(const LocalDateTime& t) {
    if (t.IsZero()) return {};
    char buf[32];
    // Prints YYYY-MM-DDTHH:MM:SS. Each remainder keeps a non-negative field within its printf
    // width, and a zero time gives an empty value.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year % 10000, t.month % 100,
                  t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

// Any environment other than production is printed as "2".
std::string TpAmb(TZuTipoAmbiente a) {
    return a == TZuTipoAmbiente::taProducao ? "1" : "2";
}

struct Argumentos {
    std::filesystem::path config;
    std::vector<std::string> posicionais;
};

// --config FILE plus positional arguments; an error text when they do not parse.
std::string LerArgumentos(std::span<char*> args, Argumentos& out) {
    // Unlike tool_cmd, any argument of two or more characters that starts with a single '-' is an
    // unknown option; a lone "-" is a positional.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--config") {
            if (i + 1 >= args.size()) return "--config sem valor";
            out.config = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return "opção desconhecida: " + std::string(a);
        } else {
            out.posicionais.emplace_back(a);
        }
    }
    // The positional count is left to Rodar, because it differs from one service to another.
    return out.config.empty() ? "--config é obrigatório" : "";
}

// The engine of a settings file, set up as the service sets up its own.
class Sefaz {
  public:
    // Prints its own message and returns false for a missing config file or a settings error.
    // Exceptions from ConfigureEngine pass through to Rodar's catch.
    bool Carregar(const std::filesystem::path& config) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(config, ec)) {
            std::cerr << "Arquivo de configuração não encontrado: " << config.string() << '\n';
            return false;
        }
        const AppPaths paths = AppPaths::BesideConfig(config);
        ServiceSettings settings;
        if (auto erro = LoadSettings(paths.arqIni, settings)) {
            std::cerr << erro->message << '\n';
            return false;
        }
        ConfigureEngine(engine_, danfe_, settings, paths.folder);
        return true;
    }
    // The context belongs to engine_, so it is valid only while this Sefaz lives. Rodar keeps the
    // object alive across the service call.
    TNFeServicosContexto& Contexto() { return engine_.Contexto(); }

  private:
    TZuNFe engine_;
    TZuNFeDANFeRL danfe_;
};

using Campos = std::vector<std::pair<std::string, std::string>>;

// A vector is used instead of a map so the fields print in the order the lambda lists them.
void Imprimir(const Campos& campos) {
    for (const auto& [nome, valor] : campos) std::cout << nome << ": " << valor << '\n';
}

template <class F>
int Rodar(std::string_view uso, std::span<char*> args, std::size_t posicionais, F servico) {
    Argumentos a;
    std::string erro = LerArgumentos(args, a);
    // The count is checked only when parsing succeeded, so the first error is the one reported.
    if (erro.empty() && a.posicionais.size() != posicionais) erro = "argumentos inválidos";
    if (!erro.empty()) {
        std::cerr << erro << '\n' << uso << '\n';
        return 2;
    }
    try {
        Sefaz sefaz;
        if (!sefaz.Carregar(a.config)) return 1;
        Imprimir(servico(sefaz.Contexto(), a.posicionais));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

}  // namespace

int ToolStatus(std::span<char*> args) {
    return Rodar("uso: zunfe-tool status --config ARQUIVO", args, 0,
                 [](TNFeServicosContexto& ctx, const std::vector<std::string>&) {
                     TNFeStatusServico s(ctx);
                     s.Executar();
                     return Campos{{"cStat", std::to_string(s.cStat)},
                                   {"xMotivo", s.xMotivo},
                                   {"tpAmb", TpAmb(s.tpAmb)},
                                   {"verAplic", s.verAplic},
                                   {"cUF", std::to_string(s.cUF)},
                                   {"dhRecbto", DataHora(s.dhRecbto)},
                                   {"tMed", std::to_string(s.TMed)},
                                   {"dhRetorno", DataHora(s.dhRetorno)},
                                   {"xObs", s.xObs},
                                   {"URL", s.URL()}};
                 });
}

int ToolConsultar(std::span<char*> args) {
    return Rodar("uso: zunfe-tool consultar --config ARQUIVO CHAVE", args, 1,
                 [](TNFeServicosContexto& ctx, const std::vector<std::string>& pos) {
                     TNFeConsulta c(ctx);
                     // The key is passed as given, with no check here on its length or digits.
                     c.SetNFeChave(pos[0]);
                     c.Executar();
                     return Campos{{"cStat", std::to_string(c.cStat)},
                                   {"xMotivo", c.XMotivo},
                                   {"chNFe", c.NFeChave()},
                                   {"nProt", c.Protocolo},
                                   {"dhRecbto", DataHora(c.DhRecbto)},
                                   {"tpAmb", TpAmb(c.TpAmb)},
                                   {"verAplic", c.verAplic},
                                   {"cUF", std::to_string(c.cUF)},
                                   {"URL", c.URL()}};
                 });
}

}  // namespace zunfe
