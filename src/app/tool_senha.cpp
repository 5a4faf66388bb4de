// zunfe-tool senha: writes one password of the settings file encrypted with the
// settings key, for servers without the window. The password is read from
// standard input (never from the command line, where other users and the shell
// history would see it) and is never printed.
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/secret_box.h"
#include "app/tool_commands.h"
#include "common/ini_file.h"

namespace zunfe {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUso =
    "uso: zunfe-tool senha --config ARQUIVO SEÇÃO CHAVE  (a senha vem da entrada padrão)";

struct Entrada {
    std::string_view secao;
    std::string_view chave;
};

// The settings the service reads as secrets; any other entry would be stored
// encrypted where the service expects plain text.
constexpr std::array<Entrada, 7> kSenhas{{
    {"Banco de Dados", "Senha"},
    {"Banco de Dados", "ConnectionString"},
    {"Certificado", "Senha"},
    {"Certificado", "PinPKCS11"},
    {"Email", "Pass"},
    {"Geral", "CSRTProducao"},
    {"Geral", "CSRTHomologacao"},
}};

bool EhSenha(std::string_view secao, std::string_view chave) {
    for (const auto& e : kSenhas)
        if (e.secao == secao && e.chave == chave) return true;
    return false;
}

std::string Lista() {
    std::string s;
    for (const auto& e : kSenhas) {
        if (!s.empty()) s += ", ";
        s += "[" + std::string(e.secao) + "] " + std::string(e.chave);
    }
    return s;
}

// One line from standard input; at a terminal it asks for it without echo.
std::string LerSenha() {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios antes{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &antes) == 0) {
        termios sem = antes;
        sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem);
        std::cerr << "Senha: " << std::flush;
    }
    std::string linha;
    std::getline(std::cin, linha);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
        std::cerr << '\n';
    }
    while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n')) linha.pop_back();
    return linha;
}

}  // namespace

int ToolSenha(std::span<char*> args) {
    std::string config;
    std::vector<std::string> resto;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--config" && i + 1 < args.size())
            config = args[++i];
        else
            resto.emplace_back(a);
    }
    if (config.empty() || resto.size() != 2) {
        std::cerr << kUso << '\n';
        return 2;
    }
    const std::string& secao = resto[0];
    const std::string& chave = resto[1];
    if (!EhSenha(secao, chave)) {
        std::cerr << "[" << secao << "] " << chave
                  << " não é uma senha das configurações; use uma destas: " << Lista() << '\n';
        return 1;
    }
    const fs::path arqIni = config;
    std::error_code ec;
    if (!fs::is_regular_file(arqIni, ec)) {
        std::cerr << "Arquivo de configurações não encontrado: " << arqIni.string() << '\n';
        return 1;
    }
    IniFile ini = IniFile::Load(arqIni);

    const std::string senha = LerSenha();
    if (senha.empty()) {
        std::cerr << "Nenhuma senha recebida na entrada padrão; o arquivo não foi alterado.\n";
        return 1;
    }
    const std::optional<SettingsKey> key = FindSettingsKey(arqIni, true);
    ini.WriteString(secao, chave, EncryptSecret(senha, *key));
    ini.Save(arqIni, fs::perms::owner_read | fs::perms::owner_write);
    std::cout << "[" << secao << "] " << chave << " gravada cifrada em " << arqIni.string() << " (chave "
              << (std::getenv("ZUNFE_SETTINGS_KEY") && *std::getenv("ZUNFE_SETTINGS_KEY")
                      ? std::string("de ZUNFE_SETTINGS_KEY")
                      : SettingsKeyFile(arqIni).string())
              << ").\n";
    return 0;
}

}  // namespace zunfe
