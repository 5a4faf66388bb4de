#pragma once
#include <span>
#include <string_view>

namespace zunfe {

// One subcommand of zunfe-tool: receives its own arguments (after its name)
// and returns the exit code.
struct ToolCommand {
    std::string_view name;
    std::string_view usage;
    int (*run)(std::span<char*> args);
};

int ToolEndpoint(std::span<char*> args);
int ToolDanfe(std::span<char*> args);
int ToolBuild(std::span<char*> args);
int ToolCert(std::span<char*> args);
int ToolSign(std::span<char*> args);
int ToolValidate(std::span<char*> args);
int ToolStatus(std::span<char*> args);
int ToolConsultar(std::span<char*> args);
int ToolCmd(std::span<char*> args);
int ToolFila(std::span<char*> args);
int ToolSenha(std::span<char*> args);

}  // namespace zunfe
