#pragma once
// A main window over a temporary service folder, with the modal parts of the
// desktop (dialogs, pickers, the end of the process) answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/settings.h"
#include "common/text_encoding.h"
#include "fixtures/temp_dir.h"
#include "gui/main_window.h"

// Readable QStrings in the assertion messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace zunfe::test {

// One QApplication for the test program, on the offscreen platform unless
// the environment names another.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

// What the window asked of the desktop.
struct Desktop {
    std::vector<QString> errors, infos;
    std::vector<int> exits;
    std::vector<FileRequest> fileRequests;
    std::vector<QString> folderStarts;
    std::vector<std::size_t> certificateListSizes;
    QString nextFile, nextFolder;
    std::optional<std::size_t> nextCertificate;
    QStringList printers;
    QString defaultPrinter;
    bool tray = true;
    LocaleFormats locale{"dd/MM/yyyy", ","};

    WindowEnv Env() {
        WindowEnv env;
        env.errorDialog = [this](QWidget*, const QString& text) { errors.push_back(text); };
        env.infoDialog = [this](QWidget*, const QString& text) { infos.push_back(text); };
        env.openFile = [this](QWidget*, const FileRequest& r) {
            fileRequests.push_back(r);
            return nextFile;
        };
        env.browseFolder = [this](QWidget*, const QString& start) {
            folderStarts.push_back(start);
            return nextFolder;
        };
        env.chooseCertificate = [this](QWidget*, const TListaCertificados& list) {
            certificateListSizes.push_back(list.size());
            return nextCertificate;
        };
        env.printers = [this] { return printers; };
        env.defaultPrinter = [this] { return defaultPrinter; };
        env.trayAvailable = [this] { return tray; };
        env.exitProcess = [this](int code) { exits.push_back(code); };
        env.locale = locale;
        return env;
    }
};

// A service folder: the settings file, the NFe and inutilização folders the
// save checks for, and the log files beside them.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        std::filesystem::create_directory(dir / "nfe");
        std::filesystem::create_directory(dir / "inu");
    }
    void TearDown() override { window.reset(); }

    std::filesystem::path Ini() const { return dir / "ZUNFe.ini"; }
    std::string Folders() const {
        return "[Arquivo]\r\nPathNFe=" + (dir / "nfe").string() + "\r\nPathInu=" + (dir / "inu").string() +
               "\r\n";
    }
    // A usable settings file (SQLite ERP, token certificate) plus `extra` lines.
    void WriteSettings(const std::string& extra = {}, const std::string& nomeBd = "erp.sqlite") {
        WriteFile(Ini(), "[Banco de Dados]\r\nTipo=3\r\nDataBase=" + nomeBd +
                             "\r\n[Certificado]\r\nNumSerie=1\r\n[WebService]\r\nAmbiente=2\r\n" + Folders() + extra);
    }
    ServiceSettings Reload() const {
        ServiceSettings s;
        auto error = LoadSettings(Ini(), s);
        EXPECT_FALSE(error) << error->message;
        return s;
    }
    std::string GeneralLog() const {
        std::error_code ec;
        if (!std::filesystem::exists(dir / "ZUNFeGeral.txt", ec)) return {};
        return ReadFile(dir / "ZUNFeGeral.txt");  // log files are UTF-8
    }

    // Builds the window and runs its start-up.
    bool Open(ServicesFactory factory = NoDatabase()) {
        window =
            std::make_unique<TfrmPrincipal>(AppPaths::BesideConfig(Ini()), std::move(factory), desktop.Env());
        return window->FormCreate();
    }
    static ServicesFactory NoDatabase() {
        return [](ServiceContext&) {
            HeadlessServices s;
            s.hooks.connect = [] { return true; };
            s.hooks.disconnect = [] {};
            return s;
        };
    }

    TempDir dir;
    Desktop desktop;
    std::unique_ptr<TfrmPrincipal> window;
};

}  // namespace zunfe::test
