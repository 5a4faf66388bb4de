// A settings file as an operator or an older installation may leave it:
// Windows-1252 or UTF-8, any line ends, legacy and "enc1:" passwords, mail
// bodies in hex. Loaded, checked for saving, saved and loaded again: what the
// program saved it loads, and saving that again writes the same file (the
// encrypted values aside, whose nonce changes at every save).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

namespace {

std::string SemCifras(const fs::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    std::ostringstream texto;
    texto << in.rdbuf();
    std::string s = texto.str();
    for (std::size_t at = 0; (at = s.find("enc1:", at)) != std::string::npos;) {
        at += 5;
        std::size_t fim = s.find_first_of("\r\n", at);
        s.erase(at, fim == std::string::npos ? std::string::npos : fim - at);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One folder per process, removed when the run ends.
    static const struct Pasta {
        fs::path caminho = fs::temp_directory_path() / ("zunfe-fuzz-settings-" + std::to_string(getpid()));
        Pasta() { fs::create_directories(caminho); }
        ~Pasta() {
            std::error_code ec;
            fs::remove_all(caminho, ec);
        }
    } temporaria;
    const fs::path& pasta = temporaria.caminho;
    const fs::path arquivo = pasta / "ZUNFe.ini";
    {
        std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ServiceSettings s;
    if (LoadSettings(arquivo, s)) return 0;
    (void)ValidateSettingsForSave(s);
    SaveSettings(arquivo, s);
    const std::string primeira = SemCifras(arquivo);
    ServiceSettings again;
    if (LoadSettings(arquivo, again)) __builtin_trap();
    (void)ValidateSettingsForSave(again);
    SaveSettings(arquivo, again);
    if (SemCifras(arquivo) != primeira) {
        std::fprintf(stderr, "saved differently the second time:\n%s\n----\n%s\n", primeira.c_str(),
                     SemCifras(arquivo).c_str());
        __builtin_trap();
    }
    return 0;
}
