// The command text a worker builds from queue and ERP values.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "commands/command_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    zunfe::TZuNFeCmd cmd;
    try {
        cmd.SetComando(texto);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (cmd.Metodo().empty()) __builtin_trap();  // a parsed command always names its method
    for (int i = 0; i <= static_cast<int>(cmd.ParamCount()); ++i) (void)cmd.Params(i);
    return 0;
}
