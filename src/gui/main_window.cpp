/*
 * The service's main window: settings tabs with Save, Start, Pause and Quit on the left, and log
 * panes with a queue status line on the right. A tray menu mirrors the buttons. Two timers drive a
 * ProcessingCycle built from the loaded settings and the services factory; after each create/send
 * run the overview label is refreshed. FormCreate and the save both go from the ini file to
 * ctx_.settings, then the SSL library choices, the rebuilt cycle and finally the controls.
 * Dialogs, pickers, printers and process exit all go through the injected WindowEnv.
 */
#include "gui/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>
#include <filesystem>

#include "app/engine_setup.h"
#include "common/activity_log.h"
#include "common/date_time.h"
#include "gui/qt_pane.h"
#include "nfe/nfe_time_zone.h"

namespace zunfe {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Drawn at run time, so no image file is needed: a 32x32 rounded blue square with a bold white
// "Z". The tray icon reuses it through windowIcon().
QIcon AppIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x5f, 0xa8));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(1, 1, 30, 30, 6, 6);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(22);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    painter.end();
    return QIcon(pixmap);
}

// Read-only and unwrapped, so each log line stays on one row and long lines scroll sideways.
QPlainTextEdit* LogPane(const char* name, QWidget* parent) {
    auto* pane = new QPlainTextEdit(parent);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setReadOnly(true);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return pane;
}

// What each queue state means, for the overview line.
QString QueueStateCaption(const std::string& state) {
    // Unknown codes fall through to the last return. For example "2" gives "aguardando retorno
    // (2)", and "9" gives "situação 9".
    static const std::pair<const char*, const char*> kCaptions[] = {
        {"1", "a enviar"},
        {"2", "aguardando retorno"},
        {"3", "a inutilizar"},
        {"Y", "inutilizando"},
        {"4", "a cancelar"},
        {"X", "cancelando"},
        {"5", "contingência a transmitir"},
        {"Z", "transmitindo contingência"},
    };
    for (const auto& [code, caption] : kCaptions)
        if (state == code) return QString::fromUtf8(caption) + " (" + Q(state) + ")";
    return QStringLiteral("situação ") + Q(state);
}

}  // namespace

// Only builds widgets, timers and connections; no settings are read here. FormCreate must run
// afterwards to load the ini and build the cycle.
TfrmPrincipal::TfrmPrincipal(AppPaths paths, ServicesFactory factory, WindowEnv env)
    : paths_(std::move(paths)), factory_(std::move(factory)), env_(std::move(env)) {
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QString::fromUtf8(kCaptionPrincipal));
    setWindowIcon(AppIcon());

    auto* central = new QSplitter(Qt::Horizontal, this);
    auto* config = new QGroupBox(QStringLiteral("Configurações"), central);
    auto* configLayout = new QVBoxLayout(config);
    pcConfig = new QTabWidget(config);
    pcConfig->setObjectName(QStringLiteral("pcConfig"));
    tabs = new SettingsTabs(pcConfig);
    configLayout->addWidget(pcConfig, 1);
    auto* buttons = new QHBoxLayout;
    btnSalvarConfig = new QPushButton(QStringLiteral("Salvar Configurações"), config);
    BitBtn1 = new QPushButton(QStringLiteral("Start"), config);
    BitBtn2 = new QPushButton(QStringLiteral("Pause"), config);
    BitBtn3 = new QPushButton(QStringLiteral("Sair"), config);
    btnSalvarConfig->setObjectName(QStringLiteral("btnSalvarConfig"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    // Nothing runs until Start, so Pause starts disabled.
    BitBtn2->setEnabled(false);
    for (QPushButton* b : {btnSalvarConfig, BitBtn1, BitBtn2, BitBtn3}) buttons->addWidget(b);
    configLayout->addLayout(buttons);
    central->addWidget(config);
    central->addWidget(BuildLogPanes());
    central->setStretchFactor(0, 0);
    central->setStretchFactor(1, 1);
    setCentralWidget(central);
    // Wide enough for the seven tab captions side by side.
    config->setMinimumWidth(760);
    // The splitter sizes 760 + 680 add up to the 1440 width given here.
    resize(1440, 800);
    central->setSizes({760, 680});

    // Both timers start stopped. Create/send fires every 10 s and monitoring every 50 s once
    // started by Start or FormCreate.
    tCriarEnviarNFe = new QTimer(this);
    tCriarEnviarNFe->setInterval(10000);
    tMonitoramento = new QTimer(this);
    tMonitoramento->setInterval(50000);
    BuildTray();

    // Log file names are derived from logBase here, before any handler can write to them.
    ctx_.paths = paths_;
    ctx_.logs = LogFileNames::FromBase(paths_.logBase);
    // The EPEC/DPEC and FS-DA steps have no pane of their own; what they show
    // goes with the contingency lines.
    for (QPlainTextEdit* edit : {mResp, mCriacao, mCancelamento, mInutilizacao, mContingencia, mContingencia,
                                 mContingencia, mEmail, mCartaCorrecao})
        ctx_.panes.push_back(std::make_unique<QtPane>(edit));

    // Each button and timer handler is wrapped in Guarded; the tray actions built in BuildTray
    // reuse the same handlers.
    connect(btnSalvarConfig, &QPushButton::clicked, this, Guarded([this] { btnSalvarConfigClick(); }));
    connect(BitBtn1, &QPushButton::clicked, this, Guarded([this] { BitBtn1Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, Guarded([this] { BitBtn2Click(); }));
    connect(BitBtn3, &QPushButton::clicked, this, Guarded([this] { BitBtn3Click(); }));
    connect(tCriarEnviarNFe, &QTimer::timeout, this, Guarded([this] { tCriarEnviarNFeTimer(); }));
    connect(tMonitoramento, &QTimer::timeout, this, Guarded([this] { tMonitoramentoTimer(); }));

    SettingsTabs& t = *tabs;
    // A library choice reaches the engine at once, not only at save. The combo index is cast
    // straight to the library enum, so item order in each combo must match its enum order.
    for (QComboBox* combo : {t.cbSSLLib, t.cbCryptLib, t.cbHttpLib, t.cbXmlSignLib})
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, combo](int index) { Guarded([=, this] { LibraryChosen(combo, index); })(); });
    const QString pfxFilter = QStringLiteral("Arquivos PFX (*.pfx);;Todos os Arquivos (*.*)");
    const QString jpgFilter = QStringLiteral("Arquivos JPG (*.jpg);;Todos os Arquivos (*.*)");
    // The certificate picker fills only the path field; the password is typed separately.
    connect(t.btnCaminho, &QPushButton::clicked, this, [this, pfxFilter] {
        PickFile(tabs->edtCaminho, QStringLiteral("Selecione o Certificado"), QStringLiteral("pfx"),
                 pfxFilter);
    });
    connect(t.btnLogoMarca, &QPushButton::clicked, this, Guarded([this, jpgFilter] {
                PickFile(tabs->edtLogoMarca, QStringLiteral("Selecione o Logo"), QStringLiteral("jpg"),
                         jpgFilter);
            }));
    connect(t.btnMarcadagua, &QPushButton::clicked, this, [this, jpgFilter] {
        PickFile(tabs->edtMarcadagua, QStringLiteral("Selecione a Marca-dágua"), QStringLiteral("jpg"),
                 jpgFilter);
    });
    // The init-capture copies the field pointer out of the structured binding for each browse
    // button.
    const std::pair<QPushButton*, QLineEdit*> folders[] = {{t.btnPathLogs, t.edtPathLogs},
                                                           {t.btnPathNFe, t.edtPathNFe},
                                                           {t.btnPathCan, t.edtPathCan},
                                                           {t.btnPathPDF, t.edtPathPDF},
                                                           {t.btnPathInu, t.edtPathInu}};
    for (const auto& [button, field] : folders)
        connect(button, &QPushButton::clicked, this, Guarded([this, field = field] { PickFolder(field); }));
    // Certificate choice, expiry date and default printer are read live from the current field
    // values, not from the saved settings.
    connect(t.btnNumSerie, &QPushButton::clicked, this, Guarded([this] { PickCertificate(); }));
    connect(t.btnValidade, &QPushButton::clicked, this, Guarded([this] { ShowValidade(); }));
    connect(t.btnImpressora, &QPushButton::clicked, this, Guarded([this] { ShowImpressora(); }));
}

// The tray icon is hidden first so it does not linger in the notification area. Disconnect only
// runs the services' disconnect hook when one was supplied.
TfrmPrincipal::~TfrmPrincipal() {
    if (trayIcon_) trayIcon_->hide();
    Disconnect();
    delete tabs;
}

// Runs inside the constructor before the panes are wrapped in QtPane, which reads these pointers;
// until then they are null.
QWidget* TfrmPrincipal::BuildLogPanes() {
    auto* right = new QWidget;
    auto* layout = new QVBoxLayout(right);
    layout->setContentsMargins(0, 0, 0, 0);
    pcLogs = new QTabWidget(right);
    pcLogs->setObjectName(QStringLiteral("pcLogs"));
    mResp = LogPane("mResp", pcLogs);
    mCriacao = LogPane("mCriacao", pcLogs);
    mCancelamento = LogPane("mCancelamento", pcLogs);
    mInutilizacao = LogPane("mInutilizacao", pcLogs);
    mContingencia = LogPane("mContingencia", pcLogs);
    mEmail = LogPane("mEmail", pcLogs);
    mCartaCorrecao = LogPane("mCartaCorrecao", pcLogs);
    pcLogs->addTab(mResp, QStringLiteral("Informações Gerais"));
    pcLogs->addTab(mCriacao, QStringLiteral("Novas NFes"));
    pcLogs->addTab(mCancelamento, QStringLiteral("Cancelamentos de NFes"));
    pcLogs->addTab(mInutilizacao, QStringLiteral("Inutilizações de NFes"));
    pcLogs->addTab(mContingencia, QStringLiteral("Contingência de NFes"));
    pcLogs->addTab(mEmail, QStringLiteral("Emails de NFes Saída/Devolução"));
    pcLogs->addTab(mCartaCorrecao, QStringLiteral("Carta Correção"));
    layout->addWidget(pcLogs, 1);
    // UpdateOverview replaces this text after each create/send cycle.
    lblFila = new QLabel(QStringLiteral("Fila: aguardando o primeiro ciclo."), right);
    lblFila->setObjectName(QStringLiteral("lblFila"));
    lblFila->setWordWrap(true);
    lblFila->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblFila);
    return right;
}

// The Pause and Start actions are enabled and disabled together with BitBtn2 and BitBtn1, so the
// menu and the buttons stay in step.
void TfrmPrincipal::BuildTray() {
    pmTray = new QMenu(this);
    pmTray->setObjectName(QStringLiteral("pmTray"));
    acRestaurar = pmTray->addAction(QStringLiteral("Restaurar"));
    acOcultar = pmTray->addAction(QStringLiteral("Ocultar"));
    pmTray->addSeparator();
    acPause = pmTray->addAction(QStringLiteral("Pause"));
    acPause->setEnabled(false);
    acStart = pmTray->addAction(QStringLiteral("Start"));
    acEncerrar = pmTray->addAction(QStringLiteral("Encerrar"));
    connect(acRestaurar, &QAction::triggered, this, Guarded([this] { Restaurar(); }));
    connect(acOcultar, &QAction::triggered, this, Guarded([this] { Ocultar(); }));
    connect(acPause, &QAction::triggered, this, Guarded([this] { BitBtn2Click(); }));
    connect(acStart, &QAction::triggered, this, Guarded([this] { BitBtn1Click(); }));
    connect(acEncerrar, &QAction::triggered, this, Guarded([this] { BitBtn3Click(); }));

    // The icon is created even without a tray, but AddTrayIcon only shows it when trayAvailable_
    // is set.
    trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
    // Right click pops the menu up at the cursor.
    trayIcon_->setContextMenu(pmTray);
    // The reason is copied into the wrapped call; only a double click toggles the window (see
    // trayIconActivated).
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        Guarded([=, this] { trayIconActivated(reason); })();
    });
}

// Returns false when the settings cannot be loaded or once EndProcess has run. Whenever a
// monitoring app name is set, the monitoring timer runs from start-up, even before Start.
bool TfrmPrincipal::FormCreate() {
    // A missing trayAvailable callback counts as no tray.
    trayAvailable_ = env_.trayAvailable && env_.trayAvailable();
    tabs->cbxImpressora->addItems(env_.printers ? env_.printers() : QStringList());
    if (!LoadIntoContext()) return false;
    ConfigureEngineLibraries();
    RebuildServices();
    ShowSettingsInControls();
    if (ctx_.settings.nomeAppMonitoramento.empty())
        tMonitoramento->stop();
    else
        tMonitoramento->start();
    NoTrayNotice();

    // The checks expect dd/MM/yyyy dates and a comma decimal separator; any other locale gets a
    // warning.
    QStringList warnings;
    if (env_.locale.formatoData != QStringLiteral("dd/MM/yyyy"))
        warnings << QStringLiteral("Favor verificar formato da Data ") + env_.locale.formatoData;
    if (env_.locale.separadorDecimal != QStringLiteral(","))
        warnings << QStringLiteral("Favor verificar formato do separador dos decimais");

    // Only modoExecucao 1 starts by itself. Other values show the warnings as dialogs and wait for
    // the operator to press Start.
    if (ctx_.settings.modoExecucao != 1) {
        for (const QString& warning : warnings) env_.infoDialog(this, warning);
        return !ended_;
    }
    // Unattended: a dialog would hold the start until someone clicks it, so
    // what the start has to say (save checks, locale) goes to the general
    // channel, shown once Start has cleared the pane.
    unattended_ = true;
    // Shown before Start, because Start hides the window again through Ocultar.
    show();
    BitBtn1Click();
    unattended_ = false;
    // Written after Start, so the pane clearing and log trimming inside BitBtn1Click do not drop
    // them.
    for (const QString& warning : warnings) {
        const std::string line = FormatLogLine("Atenção", warning.toStdString());
        unattendedLines_.push_back(line);
        try {
            AppendFileLine(ctx_.logs.arqLogGeral, line);
        } catch (const std::exception& e) {
            ApplicationError(e.what());
        }
    }
    // Replays both the queued Dialog lines and the warnings into the general pane that Start
    // cleared.
    for (const std::string& line : unattendedLines_) AddPaneLine(ctx_.PaneFor(Channel::Geral), line);
    unattendedLines_.clear();
    return !ended_;
}

// Loads into a copy, so a failed load leaves ctx_.settings unchanged.
bool TfrmPrincipal::LoadIntoContext() {
    // UsarioResponsavel and EmailAuditoria fall back on the values in memory.
    ServiceSettings loaded = ctx_.settings;
    if (auto error = LoadSettings(paths_.arqIni, loaded)) {
        try {
            AppendFileLine(ctx_.logs.arqLogGeral, error->message);
        } catch (const std::exception&) {
        }
        // The program ends on unusable settings at start-up; after a save the
        // operator gets to correct them instead of losing the window.
        Dialog(error->message);
        // cycle_ is null only before the first RebuildServices, that is during FormCreate, so only
        // a start-up failure exits.
        if (!cycle_) EndProcess(0);
        return false;
    }
    ctx_.settings = loaded;
    return true;
}

// Ordinals that are negative or beyond their name table leave the engine's current choice in
// place.
void TfrmPrincipal::ConfigureEngineLibraries() {
    const ServiceSettings& s = ctx_.settings;
    auto valid = [](int ordinal, std::size_t count) {
        return ordinal >= 0 && ordinal < static_cast<int>(count);
    };
    // The general library first; the three specific ones win over what it implies.
    if (valid(s.SSLLib, kSSLLibNames.size())) ssl_.SetSSLLib(static_cast<TSSLLib>(s.SSLLib));
    if (valid(s.CryptLib, kSSLCryptLibNames.size()))
        ssl_.SetSSLCryptLib(static_cast<TSSLCryptLib>(s.CryptLib));
    if (valid(s.HttpLib, kSSLHttpLibNames.size())) ssl_.SetSSLHttpLib(static_cast<TSSLHttpLib>(s.HttpLib));
    if (valid(s.XmlSignLib, kSSLXmlSignLibNames.size()))
        ssl_.SetSSLXmlSignLib(static_cast<TSSLXmlSignLib>(s.XmlSignLib));
    if (valid(s.SSLType, kSSLTypeNames.size())) ssl_.SSLType = static_cast<TSSLType>(s.SSLType);
}

void TfrmPrincipal::ShowSettingsInControls() {
    ShowSettings(*tabs, ctx_.settings);
    const TSSLHttpLib http = ssl_.SSLHttpLib();
    // The SSL type combo is usable only with the WinHttp or OpenSSL HTTP library.
    tabs->cbSSLType->setEnabled(http == TSSLHttpLib::httpWinHttp || http == TSSLHttpLib::httpOpenSSL);
}

// A negative index (a combo with no selection) is ignored. The engine is read back afterwards
// because setting the general library can change the other three.
void TfrmPrincipal::LibraryChosen(QComboBox* combo, int index) {
    if (index < 0) return;
    const SettingsTabs& t = *tabs;
    if (combo == t.cbSSLLib) ssl_.SetSSLLib(static_cast<TSSLLib>(index));
    if (combo == t.cbCryptLib) ssl_.SetSSLCryptLib(static_cast<TSSLCryptLib>(index));
    if (combo == t.cbHttpLib) ssl_.SetSSLHttpLib(static_cast<TSSLHttpLib>(index));
    if (combo == t.cbXmlSignLib) ssl_.SetSSLXmlSignLib(static_cast<TSSLXmlSignLib>(index));
    ReadLibrariesFromEngine();
}

void TfrmPrincipal::ReadLibrariesFromEngine() {
    const SettingsTabs& t = *tabs;
    const std::pair<QComboBox*, int> values[] = {
        {t.cbSSLLib, static_cast<int>(ssl_.SSLLib())},
        {t.cbCryptLib, static_cast<int>(ssl_.SSLCryptLib())},
        {t.cbHttpLib, static_cast<int>(ssl_.SSLHttpLib())},
        {t.cbXmlSignLib, static_cast<int>(ssl_.SSLXmlSignLib())},
    };
    for (const auto& [combo, value] : values) {
        // Blocking signals keeps setCurrentIndex from firing currentIndexChanged and re-entering
        // LibraryChosen.
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(value);
    }
    const TSSLHttpLib http = ssl_.SSLHttpLib();
    t.cbSSLType->setEnabled(http == TSSLHttpLib::httpWinHttp || http == TSSLHttpLib::httpOpenSSL);
}

void TfrmPrincipal::RebuildServices() {
    // A save while a cycle is still on the stack (Pause, then Salvar, while the
    // cycle pumps events) must not pull the cycle out from under itself.
    if (cycleDepth_ > 0) {
        rebuildPending_ = true;
        return;
    }
    // Without a cycle both flags count as true. A false flag is the halted state that
    // UpdateOverview reports.
    const bool terminou = !cycle_ || cycle_->terminouCriacaoEnvio;
    const bool monitorou = !cycle_ || cycle_->terminouMonitoramento;
    Disconnect();
    cycle_.reset();
    // With no factory, HeadlessServices{} supplies empty hooks; the no-ops below fill them in.
    services_ = factory_ ? factory_(ctx_) : HeadlessServices{};
    CycleHooks hooks = services_.hooks;
    if (!hooks.connect) hooks.connect = [] { return true; };
    if (!hooks.disconnect) hooks.disconnect = [] {};
    if (!hooks.writeHeartbeat) hooks.writeHeartbeat = [] {};
    // Processes events during a cycle so the window stays responsive; this is also why Pause and
    // Save can re-enter while a cycle is on the stack.
    hooks.pump = [] { QCoreApplication::processEvents(); };
    // Once Sair was pressed (events run inside a cycle), what the cycle
    // meets on its way out is no longer shown.
    hooks.connectionFailed = [this] {
        if (ended_) return;
        Dialog(kMsgFalhaConexao);
        EndProcess(0);
    };
    hooks.cycleFailed = [this](const std::string& message) {
        if (!ended_) Dialog(message);
    };
    // Reads the combo as it stands now, not the saved setting, so an unsaved change of mode is
    // seen by the cycle.
    hooks.modoAutomatico = [this] { return tabs->cboModoExecucao->currentIndex() == 1; };
    cycle_ = std::make_unique<ProcessingCycle>(ctx_.settings, hooks, services_.steps);
    // A halted cycle stays halted until the program restarts.
    cycle_->terminouCriacaoEnvio = terminou;
    cycle_->terminouMonitoramento = monitorou;
}

void TfrmPrincipal::Disconnect() {
    if (services_.hooks.disconnect) services_.hooks.disconnect();
}

// Validation messages are shown but do not stop the save. The file is then reloaded, and false is
// returned only when that reload fails.
bool TfrmPrincipal::btnSalvarConfigClick() {
    ServiceSettings edited = ctx_.settings;
    CollectSettings(*tabs, edited);
    ShowValidationMessages(ValidateSettingsForSave(edited));
    try {
        SaveSettings(paths_.arqIni, edited);
    } catch (const std::exception& e) {
        Dialog(std::string("Não foi possível salvar as configurações: ") + e.what());
    }
    if (!LoadIntoContext()) return false;
    ConfigureEngineLibraries();
    RebuildServices();
    ShowSettingsInControls();
    return true;
}

void TfrmPrincipal::ShowValidationMessages(const std::vector<std::string>& messages) {
    const SettingsTabs& t = *tabs;
    struct Target {
        const char* message;
        SettingsTab tab;
        QWidget* field;
    };
    // A message moves focus only when its text is exactly one of these strings; any other message
    // gets just the dialog.
    const Target targets[] = {
        {"Por favor, selecione um arquivo .pfx válido.", kTabCertificado, t.edtCaminho},
        {"Por favor, selecione um diretório para armazenar arquivos de envio e retorno válido.", kTabGeral,
         t.edtPathLogs},
        {"Por favor, selecione um diretório para armazenar arquivos processados da NFe.", kTabDiretorios,
         t.edtPathNFe},
        {"Por favor, selecione um diretório para armazenar arquivos processados de inutilização NFe.",
         kTabDiretorios, t.edtPathInu},
    };
    for (const std::string& message : messages) {
        Dialog(message);
        for (const Target& target : targets) {
            if (message != target.message) continue;
            // The SettingsTab value is used directly as the tab index.
            pcConfig->setCurrentIndex(target.tab);
            target.field->setFocus(Qt::OtherFocusReason);
        }
    }
}

void TfrmPrincipal::NoTrayNotice() {
    if (trayAvailable_) return;
    AddPaneLine(ctx_.PaneFor(Channel::Geral),
                FormatLogLine("Atenção",
                              "Sem área de notificação (bandeja) nesta sessão: a janela fica "
                              "disponível e Ocultar apenas a minimiza."));
}

void TfrmPrincipal::SetTabsEnabled(bool enabled) {
    for (int i = 0; i < pcConfig->count(); ++i) pcConfig->setTabEnabled(i, enabled);
}

// Start always saves first, so the cycle runs on what is in the controls. The monitoring timer is
// started here only in mode 1.
void TfrmPrincipal::BitBtn1Click() {
    // Unusable settings (the save's reload failed) never reach the cycle.
    if (!btnSalvarConfigClick()) return;
    tCriarEnviarNFe->start();
    if (ctx_.settings.modoExecucao == 1) tMonitoramento->start();
    BitBtn1->setEnabled(false);
    btnSalvarConfig->setEnabled(false);
    BitBtn2->setEnabled(true);
    // Disabling the current tab moves the selection on: the first tab is
    // selected once all are disabled.
    SetTabsEnabled(false);
    pcConfig->setCurrentIndex(0);
    // Only these five channels are cleared; lines already in the other panes stay.
    for (Channel c :
         {Channel::Geral, Channel::Email, Channel::Cancelamento, Channel::Inutilizacao, Channel::Envio})
        ctx_.PaneFor(c)->Clear();
    NoTrayNotice();
    try {
        const LogFileNames& l = ctx_.logs;
        // The eight log files are each trimmed to limLog, with trim messages going to the general
        // pane.
        for (const std::string* file :
             {&l.arqLogGeral, &l.arqLogCancelamento, &l.arqLogInutilizacao, &l.arqLogEmail, &l.arqLogEnvio,
              &l.arqLogContingencia, &l.arqLogDpec, &l.arqLogFsda})
            TrimLogFile(*file, ctx_.settings.limLog, ctx_.PaneFor(Channel::Geral));
        for (const std::string& warning : StartupWarnings(ctx_.settings, OffsetDoSistema())) {
            const std::string line = FormatLogLine("Atenção", warning);
            AddPaneLine(ctx_.PaneFor(Channel::Geral), line);
            AppendFileLine(l.arqLogGeral, line);
        }
    } catch (const std::exception& e) {
        ApplicationError(e.what());
        return;
    }
    acPause->setEnabled(true);
    acStart->setEnabled(false);
    Ocultar();
}

// Pause stops the create/send timer and re-enables the settings and Start.
void TfrmPrincipal::BitBtn2Click() {
    tCriarEnviarNFe->stop();
    // With a monitoring name the heartbeat keeps running while paused.
    if (ctx_.settings.nomeAppMonitoramento.empty()) tMonitoramento->stop();
    BitBtn1->setEnabled(true);
    btnSalvarConfig->setEnabled(true);
    BitBtn2->setEnabled(false);
    SetTabsEnabled(true);
    acPause->setEnabled(false);
    acStart->setEnabled(true);
}

// Sair pauses, disconnects and closes. closeEvent also calls EndProcess, and the guarded
// EndProcess here then returns at once.
void TfrmPrincipal::BitBtn3Click() {
    BitBtn2Click();
    Disconnect();
    close();
    EndProcess(0);
}

void TfrmPrincipal::Restaurar() {
    show();
    // Clears only the minimized flag and keeps the other state bits. The processEvents call below
    // lets the window repaint before the handler returns.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
    QCoreApplication::processEvents();
}

void TfrmPrincipal::Ocultar() {
    // Without a tray there would be no way back to a hidden window.
    if (!trayAvailable_) {
        if (isVisible() && !isMinimized()) showMinimized();
        return;
    }
    hide();
    QCoreApplication::processEvents();
}

// Any other activation is left to the context menu.
void TfrmPrincipal::trayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::DoubleClick) return;
    if (isVisible())
        Ocultar();
    else
        Restaurar();
}

// The tooltip is set even without a tray, but the icon is shown only with one.
void TfrmPrincipal::AddTrayIcon(const QString& tip) {
    trayIcon_->setToolTip(tip);
    if (trayAvailable_) trayIcon_->show();
}

// The tooltip reads the controls. For example, filial "01" with faixa empty gives "ZuNFe - 01";
// with faixa "2" it gives "ZuNFe - 01 Faixa  - 2", keeping the two spaces from the literal.
void TfrmPrincipal::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    const QString filial = tabs->edtFilial->text();
    const QString faixa = tabs->edtFaixa->text();
    AddTrayIcon(faixa.isEmpty() ? "ZuNFe - " + filial : "ZuNFe - " + filial + " Faixa  - " + faixa);
}

void TfrmPrincipal::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Without a tray a minimized window just stays minimized.
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !trayAvailable_) return;
    if (!trayIcon_->isVisible()) AddTrayIcon(QStringLiteral("ZuNFe"));
    Ocultar();
}

// Both timers stop before Disconnect, so no timeout can fire into a disconnected cycle.
void TfrmPrincipal::closeEvent(QCloseEvent* event) {
    tCriarEnviarNFe->stop();
    tMonitoramento->stop();
    trayIcon_->hide();
    Disconnect();
    event->accept();
    EndProcess(0);
}

// Runs only once. ended_ is what the cycle hooks and timer handlers check. Without an exitProcess
// callback, only the timers stop and exitCode_ keeps the code.
void TfrmPrincipal::EndProcess(int code) {
    if (ended_) return;
    ended_ = true;
    exitCode_ = code;
    tCriarEnviarNFe->stop();
    tMonitoramento->stop();
    if (env_.exitProcess) env_.exitProcess(code);
}

// When unattended, the line is queued and written to the general file; FormCreate later replays
// the queue into the general pane.
void TfrmPrincipal::Dialog(const std::string& text) {
    if (!unattended_) {
        env_.errorDialog(this, Q(text));
        return;
    }
    const std::string line = FormatLogLine("ERRO", text);
    unattendedLines_.push_back(line);
    try {
        AppendFileLine(ctx_.logs.arqLogGeral, line);
    } catch (const std::exception&) {
        // The pane line still follows.
    }
}

void TfrmPrincipal::ApplicationError(const std::string& message) {
    try {
        LogApplicationError(ctx_.Log(Channel::Geral), message);
    } catch (const std::exception&) {
        // The general file itself failed; the pane line is already there.
    }
}

// Depth raises cycleDepth_ for the cycle and lowers it on exit, even when the cycle throws. runs
// is captured first, so a cycle already halted before this tick does not refresh the overview. For
// example, a save during the cycle sees depth 1 and only marks the rebuild; back at depth 0, the
// rebuild runs here.
void TfrmPrincipal::tCriarEnviarNFeTimer() {
    if (!cycle_ || ended_) return;
    const bool runs = cycle_->terminouCriacaoEnvio;
    const auto started = std::chrono::steady_clock::now();
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(++d) {}
        ~Depth() { --depth; }
    };
    {
        Depth depth(cycleDepth_);
        cycle_->tCriarEnviarNFeTimer();
    }
    if (runs && !ended_)
        UpdateOverview(cycle_->terminouCriacaoEnvio, std::chrono::steady_clock::now() - started);
    if (cycleDepth_ == 0 && rebuildPending_) {
        rebuildPending_ = false;
        RebuildServices();
    }
}

void TfrmPrincipal::tMonitoramentoTimer() {
    if (cycle_ && !ended_) cycle_->tMonitoramentoTimer();
}

// Example: counts {"1": 3, "9": 1} with 2.46 s give "Fila: a enviar (1): 3 | situação 9: 1 —
// Último ciclo: <time> (2,5 s)". The decimal point becomes a comma.
void TfrmPrincipal::UpdateOverview(bool cycleRan, std::chrono::steady_clock::duration took) {
    if (!cycleRan) {
        lblFila->setText(
            QStringLiteral("Processamento interrompido por um erro no ciclo: reinicie o programa para "
                           "retomar."));
        return;
    }
    QString fila;
    if (services_.queueCounts) {
        try {
            QStringList parts;
            for (const auto& [state, count] : services_.queueCounts())
                parts << QueueStateCaption(state) + ": " + QString::number(count);
            fila =
                parts.isEmpty() ? QStringLiteral("Fila vazia") : QStringLiteral("Fila: ") + parts.join(" | ");
        } catch (const std::exception& e) {
            fila = QStringLiteral("Fila: não foi possível contar (") + Q(e.what()) + ")";
        }
    } else {
        fila = QStringLiteral("Fila: contagem indisponível");
    }
    const double seconds = std::chrono::duration<double>(took).count();
    lblFila->setText(fila + QStringLiteral(" — Último ciclo: ") + Q(TimeStampNow()) + " (" +
                     QString::number(seconds, 'f', 1).replace('.', ',') + " s)");
}

// The dialog always opens in paths_.folder. An empty result (cancel) leaves the field as it was.
void TfrmPrincipal::PickFile(QLineEdit* field, const QString& title, const QString& suffix,
                             const QString& filter) {
    const QString chosen = env_.openFile(
        this, FileRequest{title, suffix, filter, QString::fromStdString(paths_.folder.string())});
    if (!chosen.isEmpty()) field->setText(chosen);
}

// Browsing starts from the field's current folder, or paths_.folder when the field is empty.
void TfrmPrincipal::PickFolder(QLineEdit* field) {
    const QString start =
        field->text().isEmpty() ? QString::fromStdString(paths_.folder.string()) : field->text();
    const QString chosen = env_.browseFolder(this, start);
    if (!chosen.isEmpty()) field->setText(chosen);
}

// Token certificates come from the PKCS#11 module when one is given. The PFX certificate is added
// when a path, a password and an existing regular file are all present. Both temporary objects are
// set to OpenSSL.
void TfrmPrincipal::PickCertificate() {
    const SettingsTabs& t = *tabs;
    TListaCertificados list;
    try {
        const std::string modulo = t.edtModuloPkcs11->text().toStdString();
        if (!modulo.empty()) {
            TDFeSSL token;
            token.SetSSLLib(TSSLLib::libOpenSSL);
            token.SetModuloPKCS11(modulo);
            token.LerCertificadosStore();
            list = token.ListaCertificados();
        }
        const std::string pfx = t.edtCaminho->text().toStdString();
        std::error_code ec;
        // The error_code overload makes a missing or unreadable path count as not a file instead
        // of throwing.
        if (!pfx.empty() && !t.edtSenha->text().isEmpty() && std::filesystem::is_regular_file(pfx, ec)) {
            TDFeSSL file;
            file.SetSSLLib(TSSLLib::libOpenSSL);
            file.SetArquivoPFX(pfx);
            file.SetSenha(t.edtSenha->text().toStdString());
            file.CarregarCertificado();
            list.push_back(file.DadosCertificado());
        }
    } catch (const std::exception& e) {
        Dialog(e.what());
        return;
    }
    if (list.empty()) {
        Dialog(
            "Nenhum certificado encontrado: informe o módulo PKCS#11 do token, ou o arquivo PFX e a senha.");
        return;
    }
    const auto chosen = env_.chooseCertificate(this, list);
    // A token's certificate is found by its serial number; a PFX file by its path.
    if (chosen && *chosen < list.size() && list[*chosen].Tipo == TSSLTipoCertificado::tpcA3)
        tabs->edtNumSerie->setText(Q(list[*chosen].NumeroSerie));
}

void TfrmPrincipal::ShowValidade() {
    const SettingsTabs& t = *tabs;
    try {
        TDFeSSL ssl;
        ssl.SetSSLLib(TSSLLib::libOpenSSL);
        // A filled password field selects the PFX file; otherwise the token is used with its
        // serial number and PIN.
        if (!t.edtSenha->text().isEmpty()) {
            ssl.SetArquivoPFX(t.edtCaminho->text().toStdString());
            ssl.SetSenha(t.edtSenha->text().toStdString());
        } else {
            ssl.SetModuloPKCS11(t.edtModuloPkcs11->text().toStdString());
            ssl.SetNumeroSerie(t.edtNumSerie->text().toStdString());
            ssl.SetSenha(t.edtPinPkcs11->text().toStdString());
        }
        env_.infoDialog(this, Q(FormatTimeStamp(ssl.CertDataVenc())));
    } catch (const std::exception& e) {
        Dialog(e.what());
    }
}

void TfrmPrincipal::ShowImpressora() {
    // With no defaultPrinter callback, the empty name produces the "not detected" message.
    const QString name = env_.defaultPrinter ? env_.defaultPrinter() : QString();
    env_.infoDialog(this, name.isEmpty() ? QStringLiteral("Nenhuma impressora Padrão foi detectada") : name);
}

}  // namespace zunfe
