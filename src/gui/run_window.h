#pragma once
// The desktop front end of zunfe. This header stays free of Qt so that main()
// can choose between the window and the headless runner.
#include <string>

#include "app/headless_runner.h"

namespace zunfe {

// Whether the window has somewhere to appear: an X11 or Wayland display, or
// a Qt platform named explicitly (offscreen, vnc, ...).
bool DisplayAvailable();

inline constexpr const char* kMsgSemTela =
    "Nenhuma tela disponível para a janela do ZUNFe: use zunfe --headless.";

// Opens the main window over the settings beside the executable (or
// `configFile`) and runs the event loop. Returns the process exit code.
int RunWindow(int argc, char** argv, const std::string& configFile, const ServicesFactory& factory);

}  // namespace zunfe
