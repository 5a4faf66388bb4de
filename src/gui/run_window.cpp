#include "gui/run_window.h"

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "gui/main_window.h"
#include "gui/window_env.h"

namespace zunfe {

namespace {

// Qt does not carry exceptions through its event loop: whatever escapes a
// handler stops here and becomes a line of the general channel.
class ZunfeApplication : public QApplication {
  public:
    using QApplication::QApplication;
    std::function<void(const std::string&)> onError;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            if (onError) onError(e.what());
        } catch (...) {
            if (onError) onError("Erro desconhecido.");
        }
        return false;
    }
};

}  // namespace

bool DisplayAvailable() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

int RunWindow(int argc, char** argv, const std::string& configFile, const ServicesFactory& factory) {
    ZunfeApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZUNFe"));
    // The window hides in the tray; closing a dialog meanwhile must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt has set the user's locale; keep its formats for the start-up checks,
    // then give number formatting back to "C" for the rest of the program.
    const LocaleFormats locale = ReadUserLocale();
    std::setlocale(LC_NUMERIC, "C");

    const std::filesystem::path executable = QCoreApplication::applicationFilePath().toStdString();
    AppPaths paths =
        configFile.empty() ? AppPaths::BesideExecutable(executable) : AppPaths::BesideConfig(configFile);
    TfrmPrincipal window(paths, factory, WindowEnv::Desktop(locale));
    app.onError = [&window](const std::string& message) { window.ApplicationError(message); };
    if (!window.FormCreate() || window.ended()) return window.exitCode();
    if (window.settings().modoExecucao != 1) window.show();
    const int code = QApplication::exec();
    app.onError = nullptr;
    return window.ended() ? window.exitCode() : code;
}

}  // namespace zunfe
