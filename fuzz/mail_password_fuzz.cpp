// The e-mail body texts and the passwords as the settings file stores them:
// hex of Windows-1252, reversed Base64, and "enc1:" AES-GCM values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/secret_box.h"
#include "app/settings.h"

using namespace zunfe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string texto(reinterpret_cast<const char*>(data), size);
    static const SettingsKey chave = [] {
        SettingsKey k{};
        for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(i);
        return k;
    }();

    // Body lines read from the file survive a save and a new load unchanged.
    const std::vector<std::string> linhas = DecodeMailBody(texto);
    if (DecodeMailBody(EncodeMailBody(linhas)) != linhas) __builtin_trap();

    (void)DecodePasswordLegacy(texto);
    (void)DecryptSecret(texto, chave);
    (void)DecryptSecret(kSecretPrefix + texto, chave);
    const auto cifrada = DecryptSecret(EncryptSecret(texto, chave), chave);
    if (!cifrada || *cifrada != texto) __builtin_trap();
    return 0;
}
