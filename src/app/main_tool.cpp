/*
 * Entry point of zunfe-tool: the first argument picks a subcommand from a fixed table, and the
 * arguments after it go to that handler as a span. The exit code is the handler's own, 1 when it
 * throws, 0 for help and 2 for an unknown or missing command.
 */
#include <exception>
#include <iostream>
#include <span>
#include <string_view>

#include "app/tool_commands.h"

namespace {

// Each subcommand lives in its own tool_<name>.cpp and is listed here.
const zunfe::ToolCommand kCommands[] = {
    {"help", "help", nullptr},
    {"endpoint", "endpoint <UF> <P|H> <serviço> [--form normal|svc-an|svc-rs|epec] [--servicos ARQUIVO]",
     zunfe::ToolEndpoint},
    {"danfe", "danfe ARQUIVO.xml SAIDA.pdf [--landscape]", zunfe::ToolDanfe},
    {"build", "build --config ARQUIVO [--sign] <numord> SAIDA.xml", zunfe::ToolBuild},
    {"cert", "cert --pfx ARQUIVO | --pkcs11-module MODULO --serial SERIE", zunfe::ToolCert},
    {"sign", "sign --pfx ARQUIVO | --pkcs11-module MODULO --serial SERIE  ENTRADA SAIDA", zunfe::ToolSign},
    {"validate", "validate ARQUIVO", zunfe::ToolValidate},
    {"status", "status --config ARQUIVO", zunfe::ToolStatus},
    {"consultar", "consultar --config ARQUIVO CHAVE", zunfe::ToolConsultar},
    {"cmd", "cmd --config ARQUIVO [--numord N] [--tipo S|E] 'NFE.Metodo(...)'", zunfe::ToolCmd},
    {"fila", "fila --config ARQUIVO", zunfe::ToolFila},
    {"senha", "senha --config ARQUIVO SEÇÃO CHAVE  (a senha vem da entrada padrão)", zunfe::ToolSenha},
};

// Always returns 2, so the error paths can return its value directly.
int Usage(std::ostream& out) {
    out << "uso: zunfe-tool <comando> [argumentos]\n";
    for (const auto& c : kCommands) out << "  " << c.usage << '\n';
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(std::cerr);
    std::string_view name = argv[1];
    for (const auto& c : kCommands) {
        // The help entry has no handler, so the lookup skips it and help is handled after the
        // loop.
        if (c.name != name || !c.run) continue;
        // Whatever a command did not foresee still ends as one line and exit code 1, never an abort.
        try {
            // For "zunfe-tool sign a b" the span holds just "a" and "b".
            return c.run(std::span<char*>(argv + 2, static_cast<std::size_t>(argc - 2)));
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
        } catch (...) {
            std::cerr << "erro inesperado em zunfe-tool " << name << '\n';
        }
        return 1;
    }
    // "--help" is not in the table and is accepted only here.
    if (name == "help" || name == "--help") {
        Usage(std::cout);
        return 0;
    }
    std::cerr << "comando desconhecido: " << name << '\n';
    return Usage(std::cerr);
}
