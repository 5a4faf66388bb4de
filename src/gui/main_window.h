#pragma once
// The main window: the settings tabs, the four buttons, the seven log panes,
// the two timers and the tray icon, over the same processing cycle the
// headless runner drives.
#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <memory>

#include "app/headless_runner.h"
#include "app/processing_cycle.h"
#include "dfe/dfe_ssl.h"
#include "gui/settings_tabs.h"
#include "gui/window_env.h"

namespace zunfe {

inline constexpr const char* kCaptionPrincipal = "ZUNFe - Gestor de Notas Fiscais Orbimax. Versão 8.0.0.28";

class TfrmPrincipal : public QMainWindow {
    Q_OBJECT

  public:
    TfrmPrincipal(AppPaths paths, ServicesFactory factory, WindowEnv env);
    ~TfrmPrincipal() override;

    // Start-up: settings, engine, controls, locale checks, automatic start.
    // False when the process is to end (the settings cannot be used).
    bool FormCreate();

    // The handlers; pressing a button from code runs exactly these.
    bool btnSalvarConfigClick();
    void BitBtn1Click();  // Start
    void BitBtn2Click();  // Pause
    void BitBtn3Click();  // Sair
    void Restaurar();
    void Ocultar();
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void tCriarEnviarNFeTimer();
    void tMonitoramentoTimer();

    // An exception that reached the event loop: a line in the general channel.
    void ApplicationError(const std::string& message);

    bool ended() const { return ended_; }
    int exitCode() const { return exitCode_; }
    const ServiceSettings& settings() const { return ctx_.settings; }
    const ProcessingCycle* cycle() const { return cycle_.get(); }
    TDFeSSL& engineSSL() { return ssl_; }
    QString TrayTip() const { return trayIcon_->toolTip(); }

    // Components, named as the program names them.
    SettingsTabs* tabs = nullptr;
    QTabWidget* pcConfig = nullptr;
    QTabWidget* pcLogs = nullptr;
    QPushButton *btnSalvarConfig, *BitBtn1, *BitBtn2, *BitBtn3;
    QPlainTextEdit *mResp, *mCriacao, *mCancelamento, *mInutilizacao, *mContingencia, *mEmail,
        *mCartaCorrecao;
    QLabel* lblFila = nullptr;
    QTimer *tCriarEnviarNFe, *tMonitoramento;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QMenu* pmTray = nullptr;
    QAction *acRestaurar, *acOcultar, *acPause, *acStart, *acEncerrar;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Every handler runs through this: an exception that escapes one becomes
    // a line of the general channel and the program goes on.
    std::function<void()> Guarded(std::function<void()> handler) {
        return [this, handler = std::move(handler)] {
            try {
                handler();
            } catch (const std::exception& e) {
                ApplicationError(e.what());
            }
        };
    }

    QWidget* BuildLogPanes();
    void BuildTray();
    void AddTrayIcon(const QString& tip);
    void ShowOrHideTray();
    void SetTabsEnabled(bool enabled);
    void NoTrayNotice();
    void EndProcess(int code);
    void Dialog(const std::string& text);

    bool LoadIntoContext();
    void ConfigureEngineLibraries();
    void ShowSettingsInControls();
    void RebuildServices();
    void Disconnect();
    void LibraryChosen(QComboBox* combo, int index);
    void ReadLibrariesFromEngine();
    void ShowValidationMessages(const std::vector<std::string>& messages);
    void UpdateOverview(bool cycleRan, std::chrono::steady_clock::duration took);

    void PickFile(QLineEdit* field, const QString& title, const QString& suffix, const QString& filter);
    void PickFolder(QLineEdit* field);
    void PickCertificate();
    void ShowValidade();
    void ShowImpressora();

    AppPaths paths_;
    ServicesFactory factory_;
    WindowEnv env_;
    ServiceContext ctx_;
    HeadlessServices services_;
    std::unique_ptr<ProcessingCycle> cycle_;
    TDFeSSL ssl_;  // the engine's security object: the library choices act on it at once

    int cycleDepth_ = 0;
    bool rebuildPending_ = false;
    bool unattended_ = false;  // the automatic start at start-up: no one to answer a dialog
    std::vector<std::string> unattendedLines_;
    bool ended_ = false;
    int exitCode_ = 0;
    bool trayAvailable_ = false;
    QDateTime ultimoCiclo_;
};

}  // namespace zunfe
