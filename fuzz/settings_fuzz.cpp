// A settings file as an operator or an older installation may leave it:
// Windows-1252 or UTF-8, any line ends, legacy and "enc1:" passwords, mail
// bodies in hex. Loaded, checked for saving, saved and loaded again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/secret_box.h"
#include "app/settings.h"

using namespace zunfe;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A fixed key, so that "enc1:" values in the corpus decrypt and no key file is made.
    setenv("ZUNFE_SETTINGS_KEY", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path pasta = [] {
        fs::path p = fs::temp_directory_path() / ("zunfe-fuzz-settings-" + std::to_string(getpid()));
        fs::create_directories(p);
        return p;
    }();
    const fs::path arquivo = pasta / "ZUNFe.ini";
    {
        std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ServiceSettings s;
    if (LoadSettings(arquivo, s)) return 0;
    (void)ValidateSettingsForSave(s);
    SaveSettings(arquivo, s);
    ServiceSettings again;
    // What the program saved, it must load.
    if (LoadSettings(arquivo, again)) __builtin_trap();
    return 0;
}
