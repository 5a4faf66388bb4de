// The main window under Qt's offscreen platform: Start, Pause and Sair, the
// tray, the settings tabs and their save, and the cycle it drives.
#include <QTest>

#include "app/processing_cycle.h"
#include "db/connection.h"
#include "fixtures/sqlite_erp.h"
#include "window_fixture.h"

namespace zunfe {
namespace {

using test::ReadFile;
using test::WindowTest;
using test::WriteFile;

// Collects each tab's enabled flag in tab order, so a test can compare the whole settings tab bar
// in one expectation against kAllTabs or kNoTabs.
std::vector<bool> TabsEnabled(const QTabWidget* tabs) {
    std::vector<bool> out;
    for (int i = 0; i < tabs->count(); ++i) out.push_back(tabs->isTabEnabled(i));
    return out;
}

// Seven flags, one per settings tab. If the tab widget held any other number of tabs, every
// comparison with these vectors would fail.
const std::vector<bool> kAllTabs(7, true);
const std::vector<bool> kNoTabs(7, false);

// The connect hook always succeeds, and the disconnect hook counts its calls, so Sair can be seen
// closing the connection.
TEST_F(WindowTest, StartPauseAndSair) {
    WriteSettings();
    int disconnects = 0;
    ASSERT_TRUE(Open([&](ServiceContext&) {
        HeadlessServices s;
        s.hooks.connect = [] { return true; };
        s.hooks.disconnect = [&] { ++disconnects; };
        return s;
    }));
    // Shown first so that Start's hiding into the tray can be observed through isVisible.
    TfrmPrincipal& w = *window;
    w.show();
    // Before Start, only the start side is usable: Pause (BitBtn2 and acPause) is off, the cycle
    // timer is idle, and every tab can be edited.
    EXPECT_FALSE(w.BitBtn2->isEnabled());
    EXPECT_FALSE(w.acPause->isEnabled());
    EXPECT_FALSE(w.tCriarEnviarNFe->isActive());
    EXPECT_EQ(TabsEnabled(w.pcConfig), kAllTabs);

    // Start saves what the controls hold, then runs and hides in the tray.
    w.tabs->edtFilial->setText("07");
    // The Danfe tab is selected so that Start's switch back to the certificate tab is visible.
    w.pcConfig->setCurrentIndex(kTabDanfe);
    // The general pane gets a line that Start must clear, while the contingency pane's text must
    // survive.
    w.mResp->appendPlainText("linha antiga");
    w.mContingencia->appendPlainText("fica");
    // A real mouse click goes through Qt's signal connection, not a direct call to the slot.
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    // Reload parses the settings file again, so "07" there proves the save happened as part of
    // Start.
    EXPECT_EQ(Reload().filial, "07");
    EXPECT_TRUE(w.tCriarEnviarNFe->isActive());
    // The cycle timer ticks every 10000 ms once started.
    EXPECT_EQ(w.tCriarEnviarNFe->interval(), 10000);
    EXPECT_FALSE(w.BitBtn1->isEnabled());
    EXPECT_FALSE(w.btnSalvarConfig->isEnabled());
    EXPECT_TRUE(w.BitBtn2->isEnabled());
    EXPECT_EQ(w.pcConfig->currentIndex(), kTabCertificado);
    EXPECT_EQ(TabsEnabled(w.pcConfig), kNoTabs);
    EXPECT_EQ(w.mResp->toPlainText().indexOf("linha antiga"), -1);
    EXPECT_EQ(w.mContingencia->toPlainText(), "fica");
    EXPECT_TRUE(w.acPause->isEnabled());
    EXPECT_FALSE(w.acStart->isEnabled());
    // Hidden because the tray stub reports a tray by default; compare
    // WithoutATrayTheWindowStaysReachable.
    EXPECT_FALSE(w.isVisible());

    // Pause from the tray menu.
    w.acPause->trigger();
    // The settings name no automatic mode and no monitoring name, so Pause stops the heartbeat
    // timer as well as the cycle timer.
    EXPECT_FALSE(w.tCriarEnviarNFe->isActive());
    EXPECT_FALSE(w.tMonitoramento->isActive());
    EXPECT_TRUE(w.BitBtn1->isEnabled());
    EXPECT_TRUE(w.btnSalvarConfig->isEnabled());
    EXPECT_FALSE(w.BitBtn2->isEnabled());
    EXPECT_EQ(TabsEnabled(w.pcConfig), kAllTabs);
    EXPECT_FALSE(w.acPause->isEnabled());
    EXPECT_TRUE(w.acStart->isEnabled());

    // Start again from the tray, then Sair.
    w.acStart->trigger();
    EXPECT_TRUE(w.tCriarEnviarNFe->isActive());
    // Disconnects may already have been counted during start-up or Start, so only an increase from
    // this point is checked.
    const int before = disconnects;
    // The window is hidden in the tray, yet click() still fires the button.
    w.BitBtn3->click();  // hidden in the tray meanwhile
    EXPECT_FALSE(w.tCriarEnviarNFe->isActive());
    EXPECT_GT(disconnects, before);
    // The exit stub records the code instead of ending the test program, so one entry of 0 means
    // Sair asked for a normal exit exactly once.
    EXPECT_EQ(desktop.exits, std::vector<int>{0});
    EXPECT_TRUE(w.ended());
    // gtest evaluates the streamed message only when the expectation fails, so errors.front() is
    // read only when the vector is non-empty.
    EXPECT_TRUE(desktop.errors.empty()) << desktop.errors.front().toStdString();
}

// With LimiteLog=5000 and 5003 lines in the file, Start drops the 3 oldest lines (linha 0 to 2).
// The trim is reported in the general pane after the pane is cleared.
TEST_F(WindowTest, StartTrimsTheLogFilesAfterClearingThePanes) {
    WriteSettings("[Geral]\r\nLimiteLog=5000\r\n");
    std::string lines;
    // Lines are numbered 0 to 5002, each ending in CRLF like the service's own log files.
    for (int i = 0; i < 5003; ++i) lines += "linha " + std::to_string(i) + "\r\n";
    WriteFile(dir / "ZUNFeFsda.txt", lines);
    ASSERT_TRUE(Open());
    // The slot is called directly. The window is never shown here, so hiding plays no part.
    window->BitBtn1Click();
    const std::string pane = window->mResp->toPlainText().toStdString();
    EXPECT_NE(pane.find("Ajustando o tamanho do arquivo: " + (dir / "ZUNFeFsda.txt").string()),
              std::string::npos);
    // toPlainText joins the pane's lines with a bare \n, so the two report lines sit one after the
    // other.
    EXPECT_NE(pane.find("Numero de Linhas atual: 5003\nReduzindo para: 5000 linhas"), std::string::npos)
        << pane;
    const std::string kept = ReadFile(dir / "ZUNFeFsda.txt");
    // The first 10 characters are "linha 3", CRLF and the "l" of the next line. This shows both
    // that the oldest lines went and that the CRLF endings were kept.
    EXPECT_EQ(kept.substr(0, 10), "linha 3\r\nl");
}

// Driven by the timer itself: a failure outside the workers is logged and
// the window goes on.
TEST_F(WindowTest, AnExceptionOutsideTheWorkersBecomesAGeneralLine) {
    WriteSettings();
    ASSERT_TRUE(Open([](ServiceContext&) {
        HeadlessServices s;
        // The message carries a CRLF inside it. The expected text "falha a b" shows the pair
        // becomes a single space, so the log entry stays on one line.
        s.hooks.connect = []() -> bool { throw std::runtime_error("falha a\r\nb"); };
        s.hooks.disconnect = [] {};
        return s;
    }));
    window->show();
    // An interval of 0 makes the timer fire on the next pass of the event loop. qWaitFor spins
    // that loop until the pane shows the line or its default timeout runs out.
    window->tCriarEnviarNFe->setInterval(0);
    window->tCriarEnviarNFe->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->mResp->toPlainText().contains("ERRO] falha a b"); }));
    // Stopped before the log is read, so further ticks cannot add lines while it is checked.
    window->tCriarEnviarNFe->stop();
    // The leading space and the trailing CRLF pin the entry to a whole line in the general log
    // file.
    EXPECT_NE(GeneralLog().find(" ERRO] falha a b\r\n"), std::string::npos);
    EXPECT_TRUE(desktop.errors.empty());
    // No dialog and no exit: a failure outside the workers only leaves a log entry.
    EXPECT_TRUE(desktop.exits.empty());
}

// The tray's Encerrar action takes the same path as Sair and records a single exit with code 0.
TEST_F(WindowTest, EncerrarFromTheTrayEndsLikeSair) {
    WriteSettings();
    ASSERT_TRUE(Open());
    window->acEncerrar->trigger();
    EXPECT_EQ(desktop.exits, std::vector<int>{0});
}

// Each case rewrites the settings and builds a new window. Only automatic mode (ModoExecucao=1)
// keeps the heartbeat running after Pause.
TEST_F(WindowTest, TheHeartbeatSurvivesPauseOnlyWithAMonitoringNameInAutomaticMode) {
    struct Case {
        const char* modo;
        bool heartbeatAfterPause;
    };
    const Case cases[] = {{"1", true}, {"0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modo);
        WriteSettings(std::string("[Geral]\r\nModoExecucao=") + c.modo +
                      "\r\nNomeAppMonitoramento=ZUNFE01\r\n");
        ASSERT_TRUE(Open());
        window->show();
        window->BitBtn1Click();  // Manual mode: the save clears the monitoring name
        window->BitBtn2Click();
        // The heartbeat interval is 50000 ms in both modes, whether or not the timer is running.
        EXPECT_EQ(window->tMonitoramento->isActive(), c.heartbeatAfterPause);
        EXPECT_EQ(window->tMonitoramento->interval(), 50000);
        // Destroying the window before the next case lets the next Open build a fresh one from the
        // rewritten file in the same temporary folder.
        window.reset();
    }
}

// In automatic mode FormCreate itself starts the cycle, locks the tabs and hides the window, with
// no button pressed.
TEST_F(WindowTest, AutomaticModeStartsAtOnceAndHides) {
    WriteSettings("[Geral]\r\nModoExecucao=1\r\n");
    ASSERT_TRUE(Open());
    EXPECT_TRUE(window->tCriarEnviarNFe->isActive());
    EXPECT_EQ(TabsEnabled(window->pcConfig), kNoTabs);
    EXPECT_FALSE(window->isVisible());
}

// The settings file is written by hand so that PathNFe is missing, while the inutilização folder
// still exists.
TEST_F(WindowTest, TheAutomaticStartLogsWhatItWouldAskInADialog) {
    // No NFe folder: the save check at Start would ask.
    WriteFile(Ini(),
              "[Banco de Dados]\r\nTipo=3\r\nDataBase=erp.sqlite\r\n[Certificado]\r\nNumSerie=1\r\n"
              "[WebService]\r\nAmbiente=2\r\n[Arquivo]\r\nPathInu=" +
                  (dir / "inu").string() + "\r\n[Geral]\r\nModoExecucao=1\r\n");
    ASSERT_TRUE(Open());
    // At an automatic start nobody can answer a dialog, so the validation message goes to the pane
    // and the log, and the cycle starts anyway.
    EXPECT_TRUE(desktop.errors.empty());
    EXPECT_TRUE(window->tCriarEnviarNFe->isActive());
    const std::string line =
        " ERRO] Por favor, selecione um diretório para armazenar arquivos processados da NFe.";
    EXPECT_NE(window->mResp->toPlainText().toStdString().find(line), std::string::npos);
    // The log entry ends in CRLF, like every line in the general log file.
    EXPECT_NE(GeneralLog().find(line + "\r\n"), std::string::npos);
    // Pressed by a person later, Start asks again.
    window->BitBtn2Click();
    window->BitBtn1Click();
    EXPECT_EQ(desktop.errors.size(), 1u);
}

// Open is called before any settings file is written. FormCreate returns false, requests exit code
// 0, and writes only the database message to the general log.
TEST_F(WindowTest, UnusableSettingsAtStartUpEndTheProcess) {
    // No settings file at all: the first start.
    ASSERT_FALSE(Open());
    EXPECT_EQ(desktop.exits, std::vector<int>{0});
    // GeneralLog returns an empty string when the log file is absent, so this equality also proves
    // that the file was created.
    EXPECT_EQ(GeneralLog(), std::string(kMsgBancoDeDados) + "\r\n");
}

// An empty database name makes the save unusable. A dialog shows kMsgBancoDeDados, and Start
// leaves the cycle stopped and the Start button enabled.
TEST_F(WindowTest, AnUnusableSaveKeepsTheWindowAndDoesNotStart) {
    WriteSettings();
    ASSERT_TRUE(Open());
    window->tabs->edtNomeBd->clear();
    window->BitBtn1Click();
    EXPECT_TRUE(desktop.exits.empty());
    EXPECT_FALSE(window->tCriarEnviarNFe->isActive());
    EXPECT_TRUE(window->BitBtn1->isEnabled());
    ASSERT_FALSE(desktop.errors.empty());
    EXPECT_EQ(desktop.errors.back().toStdString(), kMsgBancoDeDados);
    // What the cycle would use is still the last usable load.
    EXPECT_EQ(window->settings().nomeBd, "erp.sqlite");
}

// Each case resets the desktop record and then sets the locale before Open, because Env copies the
// locale when the window is built.
TEST_F(WindowTest, LocaleWarningsAtStartUp) {
    struct Case {
        LocaleFormats locale;
        std::vector<QString> infos;
    };
    const Case cases[] = {
        {{"dd/MM/yyyy", ","}, {}},
        {{"MM/dd/yy", "."},
         {"Favor verificar formato da Data MM/dd/yy", "Favor verificar formato do separador dos decimais"}},
    };
    for (const Case& c : cases) {
        WriteSettings();
        // Assigning to desktop keeps the same object, so the lambdas that captured its this
        // pointer in earlier windows still refer to it.
        desktop = {};
        desktop.locale = c.locale;
        ASSERT_TRUE(Open());
        EXPECT_EQ(desktop.infos, c.infos);
        window.reset();
    }
    // In automatic mode nobody is there to click: the warnings are logged.
    WriteSettings("[Geral]\r\nModoExecucao=1\r\n");
    desktop = {};
    desktop.locale = {"MM/dd/yy", "."};
    ASSERT_TRUE(Open());
    EXPECT_TRUE(desktop.infos.empty());
    EXPECT_TRUE(window->tCriarEnviarNFe->isActive());
    EXPECT_NE(window->mResp->toPlainText().indexOf("Atenção] Favor verificar formato da Data MM/dd/yy"), -1);
    EXPECT_NE(GeneralLog().find("Atenção] Favor verificar formato do separador dos decimais\r\n"),
              std::string::npos);
}

// Each strftime field maps to its pattern (%d to dd, %m to MM, %Y to yyyy, %y to yy), and the
// separators are copied unchanged.
TEST_F(WindowTest, DateFormatOfTheCLibraryInTheProgramsNotation) {
    EXPECT_EQ(DateFormatFromStrftime("%d/%m/%Y"), "dd/MM/yyyy");
    EXPECT_EQ(DateFormatFromStrftime("%m/%d/%y"), "MM/dd/yy");
    EXPECT_EQ(DateFormatFromStrftime("%Y-%m-%d"), "yyyy-MM-dd");
}

// Each case spoils one or more path fields and then saves. It checks which dialogs appeared and in
// what order, which tab ended up selected, and which field holds focus.
TEST_F(WindowTest, ValidationMessagesSelectTheTabAndFocusTheField) {
    struct Case {
        const char* name;
        std::function<void(SettingsTabs&)> spoil;
        std::vector<std::string> messages;
        SettingsTab tab;
        std::function<QWidget*(const SettingsTabs&)> field;
    };
    const std::string pfx = "Por favor, selecione um arquivo .pfx válido.";
    const std::string xml =
        "Por favor, selecione um diretório para armazenar arquivos de envio e retorno válido.";
    const std::string nfe = "Por favor, selecione um diretório para armazenar arquivos processados da NFe.";
    const std::string inu =
        "Por favor, selecione um diretório para armazenar arquivos processados de inutilização NFe.";
    // Every case names the tab and the field that the failing validation should bring forward.
    const Case cases[] = {
        {"pfx",
         [](SettingsTabs& t) { t.edtCaminho->setText("/nao/existe.pfx"); },
         {pfx},
         kTabCertificado,
         [](const SettingsTabs& t) { return t.edtCaminho; }},
        {"xml",
         [](SettingsTabs& t) { t.edtPathLogs->setText("/nao/existe"); },
         {xml},
         kTabGeral,
         [](const SettingsTabs& t) { return t.edtPathLogs; }},
        {"nfe e inu",
         [](SettingsTabs& t) {
             // Both directory checks fail here. The two messages appear in NFe-then-inutilização
             // order, and the tab and focus end on the inutilização field.
             t.edtPathNFe->clear();
             t.edtPathInu->setText("/nao/existe\\");
         },
         {nfe, inu},
         kTabDiretorios,
         [](const SettingsTabs& t) { return t.edtPathInu; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings();
        desktop = {};
        ASSERT_TRUE(Open());
        window->show();
        // The e-mail tab is selected first, so the move to the failing field's tab can be seen.
        window->pcConfig->setCurrentIndex(kTabEmail);
        c.spoil(*window->tabs);
        // The filial is changed so that the reloaded file shows the save went ahead despite the
        // failed checks.
        window->tabs->edtFilial->setText("03");
        QTest::mouseClick(window->btnSalvarConfig, Qt::LeftButton);
        std::vector<std::string> shown;
        for (const QString& e : desktop.errors) shown.push_back(e.toStdString());
        EXPECT_EQ(shown, c.messages);
        EXPECT_EQ(window->pcConfig->currentIndex(), c.tab);
        EXPECT_EQ(window->focusWidget(), c.field(*window->tabs));
        // Validation never stops the save.
        EXPECT_EQ(Reload().filial, "03");
        window.reset();
    }
    // The trailing "\" went before the folder was written.
    EXPECT_EQ(Reload().localInu, "/nao/existe");
}

// Every value differs from its default, so a control that is not shown or
// not read back loses it.
ServiceSettings Unusual(const std::filesystem::path& dir) {
    ServiceSettings s;
    s.modoExecucao = 1;
    s.nomeAppMonitoramento = "ZUNFE01";
    s.tipoBd = 2;
    s.hostBd = "db.local";
    s.nomeBd = "erp";
    s.usuarioBd = "zunfe";
    // An accented password checks that non-ASCII text survives both the controls and the file.
    s.senhaBd = "sênha-bd";
    s.senhaCert = "pfx-senha";
    // The test creates this file before the save, so the certificate-path check passes.
    s.caminhoCert = (dir / "empresa.pfx").string();
    s.moduloPkcs11 = "/usr/lib/softhsm/libsofthsm2.so";
    s.pinPkcs11 = "4321";
    s.XmlSignLib = 4;
    s.HttpLib = 3;
    s.CryptLib = 1;
    s.SSLLib = 5;
    // The temporary folder and its nfe and inu subfolders exist from SetUp, so the three directory
    // checks pass.
    s.localArquivo = dir.string();
    s.localLogo = "/img/logo.jpg";
    s.marcadagua = "/img/marca.jpg";
    s.filial = "01,02";
    s.faixa = "1,3";
    s.limLog = 7000;
    s.salvarXmlBd = true;
    s.naoMostrarFatDesc = true;
    s.gerarTag938 = true;
    s.mostrarResponsavel = true;
    s.pastaMensal = false;
    s.localNfe = (dir / "nfe").string();
    s.localCan = "/eventos";
    s.localPdf = "/pdf";
    s.localInu = (dir / "inu").string();
    s.site = "www.empresa.com.br";
    s.email = "nfe@empresa.com.br";
    s.fax = "31 3333-0000";
    s.impressora = "Laser Expedição";
    s.impDesc = s.unComercialTributavel = s.impHoraData = s.impValLiq = true;
    s.impExpLogo = false;
    s.impLarguraCodProd = 60;
    s.impFonteRazaoSocial = 12;
    s.impFonteEndereco = 9;
    s.impFonteDemais = 7;
    s.impFonteInformacoes = 6;
    s.impAlturaCampos = 40;
    s.impCasasDecimaisQtd = 1;
    s.impCasasDecimaisValor = 2;
    s.tipoDanfe = 2;
    s.ufWs = "SP";
    s.ambienteWs = 2;
    s.tempoRetorno = 20;
    s.tentativaRetorno = 7;
    s.intervaloBuscaWs = 30;
    s.sincrono = false;
    s.conexaolenta = s.fuso = s.tzantigo = true;
    s.SSLType = 5;
    s.hostProxy = "proxy";
    s.portaProxy = "3128";
    s.usuarioProxy = "proxyuser";
    s.senhaProxy = "proxy-senha";
    s.hostSmtp = "smtp.empresa.com.br";
    s.portaSmtp = "587";
    s.usuarioSmtp = "nfe";
    s.usuario2Smtp = "nfe@empresa.com.br";
    s.usuarioResponsavel = "Responsável";
    s.emailAuditoria = "contabil@empresa.com.br";
    s.senhaSmtp = "smtp-senha";
    s.assuntoEmail = "NF-e emitida";
    s.assuntoEmailCancelado = "NF-e cancelada";
    s.sslEmail = s.tlsEmail = s.transportadoraEmail = s.transportadoraSimplesEmail = true;
    // The empty middle line checks that blank lines inside the message survive the round trip.
    s.mensagem = {"Prezado cliente,", "", "segue a nota fiscal eletrônica."};
    s.mensagemCancelado = {"A nota foi cancelada."};
    return s;
}

// The braced list deduces one std::initializer_list type, so every member pointer in a single call
// must share its type. That is why int, string and bool fields are compared in separate calls.
#define EXPECT_SAME_FIELDS(a, b, ...)                                       \
    do {                                                                    \
        for (auto field : {__VA_ARGS__}) EXPECT_EQ((a).*field, (b).*field); \
    } while (0)

// Values go from Unusual into the controls through ShowSettings. The save then reads them back
// from the controls into the file, and a reload is compared field by field.
TEST_F(WindowTest, SaveAndLoadRoundTripThroughTheControls) {
    WriteSettings();
    WriteFile(dir / "empresa.pfx", "x");
    ASSERT_TRUE(Open());
    const ServiceSettings want = Unusual(dir.path());
    // Through the controls: what Show puts there, the save must read back.
    ShowSettings(*window->tabs, want);
    // The click slot returns true when the save was usable.
    ASSERT_TRUE(window->btnSalvarConfigClick());
    EXPECT_TRUE(desktop.errors.empty()) << desktop.errors.front().toStdString();
    const ServiceSettings got = Reload();
    using S = ServiceSettings;
    EXPECT_SAME_FIELDS(got, want, &S::modoExecucao, &S::tipoBd, &S::XmlSignLib, &S::HttpLib, &S::CryptLib,
                       &S::SSLLib, &S::limLog, &S::impLarguraCodProd, &S::impFonteRazaoSocial,
                       &S::impFonteEndereco, &S::impFonteDemais, &S::impFonteInformacoes, &S::impAlturaCampos,
                       &S::impCasasDecimaisQtd, &S::impCasasDecimaisValor, &S::tipoDanfe, &S::ambienteWs,
                       &S::tempoRetorno, &S::tentativaRetorno, &S::intervaloBuscaWs, &S::SSLType);
    EXPECT_SAME_FIELDS(got, want, &S::hostBd, &S::nomeBd, &S::usuarioBd, &S::senhaBd, &S::senhaCert,
                       &S::caminhoCert, &S::moduloPkcs11, &S::pinPkcs11, &S::localArquivo, &S::localLogo,
                       &S::marcadagua, &S::nomeAppMonitoramento, &S::filial, &S::faixa, &S::localNfe,
                       &S::localCan, &S::localPdf, &S::localInu, &S::site, &S::email, &S::fax, &S::impressora,
                       &S::ufWs, &S::hostProxy, &S::portaProxy, &S::usuarioProxy, &S::senhaProxy,
                       &S::hostSmtp, &S::portaSmtp, &S::usuarioSmtp, &S::usuario2Smtp, &S::usuarioResponsavel,
                       &S::emailAuditoria, &S::senhaSmtp, &S::assuntoEmail, &S::assuntoEmailCancelado);
    EXPECT_SAME_FIELDS(got, want, &S::salvarXmlBd, &S::naoMostrarFatDesc, &S::gerarTag938,
                       &S::mostrarResponsavel, &S::pastaMensal, &S::impDesc, &S::unComercialTributavel,
                       &S::impHoraData, &S::impValLiq, &S::impExpLogo, &S::sincrono, &S::conexaolenta,
                       &S::fuso, &S::tzantigo, &S::sslEmail, &S::tlsEmail, &S::transportadoraEmail,
                       &S::transportadoraSimplesEmail);
    EXPECT_EQ(got.mensagem, want.mensagem);
    EXPECT_EQ(got.mensagemCancelado, want.mensagemCancelado);
    // Passwords never reach the file in the clear.
    const std::string file = ReadFile(Ini());
    // The raw file text is searched for each secret, the PKCS#11 PIN included, so no password is
    // written to the file as plain text.
    for (const char* secret : {"pfx-senha", "proxy-senha", "smtp-senha", "4321"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
}

// Each case appends an extra section to the standard settings, then checks what the controls show
// after Open and what a save followed by a reload gives back.
TEST_F(WindowTest, HowStoredValuesShowAndSaveBack) {
    struct Case {
        const char* name;
        std::string ini;
        std::function<void(const SettingsTabs&)> shown;
        std::function<void(const ServiceSettings&, const std::string& file)> saved;
    };
    const Case cases[] = {
        {"ambiente 0 selects nothing and stays 0", "[WebService]\r\nAmbiente=0\r\n",
         [](const SettingsTabs& t) { EXPECT_EQ(t.rgAmbiente->index(), -1); },
         [](const ServiceSettings& s, const std::string&) { EXPECT_EQ(s.ambienteWs, 0); }},
        {"ambiente 2 is Homologação", "[WebService]\r\nAmbiente=2\r\n",
         [](const SettingsTabs& t) {
             // The stored value 2 corresponds to the group's second button.
             EXPECT_EQ(t.rgAmbiente->button(1)->text(), "Homologação");
             EXPECT_TRUE(t.rgAmbiente->button(1)->isChecked());
         },
         [](const ServiceSettings& s, const std::string&) { EXPECT_EQ(s.ambienteWs, 2); }},
        {"an unknown UF selects nothing and is kept", "[WebService]\r\nUF=XX\r\n",
         [](const SettingsTabs& t) { EXPECT_EQ(t.cbUF->currentIndex(), -1); },
         [](const ServiceSettings& s, const std::string&) { EXPECT_EQ(s.ufWs, "XX"); }},
        {"sincrono shows the spin minimum and saves it", "[WebService]\r\nSincrono=1\r\nTimeout=20\r\n",
         [](const SettingsTabs& t) {
             // With Sincrono on, the loader gives a Timeout of 1, which the spin box raises to its
             // minimum of 5. Saving writes 5 from the control, and reloading with Sincrono still
             // on gives 1 again.
             EXPECT_EQ(t.edtAguardar->value(), 5);
             EXPECT_EQ(t.edtIntervalo->value(), 5);
         },
         [](const ServiceSettings& s, const std::string& file) {
             EXPECT_EQ(s.tempoRetorno, 1);  // the loader's value while Sincrono stays on
             EXPECT_NE(file.find("Timeout=5\r\n"), std::string::npos);
             EXPECT_NE(file.find("Intervalo=5\r\n"), std::string::npos);
         }},
        {"DANFE type 2 is Paisagem", "[DANFE]\r\nTipo=2\r\nDecimaisQTD=1\r\n",
         [](const SettingsTabs& t) {
             EXPECT_TRUE(t.rgTipoDanfe->button(1)->isChecked());
             EXPECT_TRUE(t.rgDecimaisQtd->button(1)->isChecked());
         },
         [](const ServiceSettings& s, const std::string&) {
             EXPECT_EQ(s.tipoDanfe, 2);
             EXPECT_EQ(s.impCasasDecimaisQtd, 1);
         }},
        {"printer kept beside the installed list", "[DANFE]\r\nImpressora=Matricial\r\n",
         [](const SettingsTabs& t) {
             EXPECT_EQ(t.cbxImpressora->currentText(), "Matricial");
             // The stored printer is not installed, yet it is shown as current, while the
             // installed "Laser" stays at index 0 of the list.
             EXPECT_EQ(t.cbxImpressora->findText("Laser"), 0);
         },
         [](const ServiceSettings& s, const std::string&) { EXPECT_EQ(s.impressora, "Matricial"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.ini);
        desktop = {};
        // The installed-printer list the window is offered contains only "Laser".
        desktop.printers = {"Laser"};
        ASSERT_TRUE(Open());
        c.shown(*window->tabs);
        ASSERT_TRUE(window->btnSalvarConfigClick());
        c.saved(Reload(), ReadFile(Ini()));
        window.reset();
    }
}

// The cases share one window, so each starts from the combo state the previous case left.
TEST_F(WindowTest, LibraryChoicesActOnTheEngineAndFollowIt) {
    WriteSettings();
    ASSERT_TRUE(Open());
    SettingsTabs& t = *window->tabs;
    struct Case {
        // A pointer to the member combo, so one case can act on any of the SettingsTabs combos.
        QComboBox* SettingsTabs::*combo;
        int index;
        std::array<int, 4> shown;  // SSLLib, CryptLib, HttpLib, XmlSignLib
        bool sslTypeEnabled;
    };
    // Traced in order: SSL 1 gives {1,1,3,4}. HTTP 1 then breaks the set, so the SSL combo shows 5
    // and the SSL type control is disabled. SSL 4 then gives {4,3,2,4}.
    const Case cases[] = {
        // libOpenSSL brings its three back-ends.
        {&SettingsTabs::cbSSLLib, 1, {1, 1, 3, 4}, true},
        // A different HTTP library no longer matches a known set.
        {&SettingsTabs::cbHttpLib, 1, {5, 1, 1, 4}, false},
        // libWinCrypt: cryWinCrypt, httpWinHttp, xsLibXml2.
        {&SettingsTabs::cbSSLLib, 4, {4, 3, 2, 4}, true},
    };
    for (const Case& c : cases) {
        (t.*(c.combo))->setCurrentIndex(c.index);
        const std::array<int, 4> shown = {t.cbSSLLib->currentIndex(), t.cbCryptLib->currentIndex(),
                                          t.cbHttpLib->currentIndex(), t.cbXmlSignLib->currentIndex()};
        EXPECT_EQ(shown, c.shown);
        // The engine's HTTP library value must equal the HTTP combo's index, so the combo order
        // follows the engine's numbering.
        EXPECT_EQ(static_cast<int>(window->engineSSL().SSLHttpLib()), c.shown[2]);
        EXPECT_EQ(t.cbSSLType->isEnabled(), c.sslTypeEnabled);
    }
}

// With a Faixa the tip adds "Faixa  - " with two spaces; an empty Faixa leaves only "ZuNFe - " and
// the filial.
TEST_F(WindowTest, TrayTipMenuAndDoubleClick) {
    struct Case {
        const char* filial;
        const char* faixa;
        const char* tip;
    };
    const Case cases[] = {{"01", "1,3", "ZuNFe - 01 Faixa  - 1,3"}, {"01", "", "ZuNFe - 01"}};
    for (const Case& c : cases) {
        WriteSettings(std::string("[Geral]\r\nFilial=") + c.filial + "\r\nFaixa=" + c.faixa + "\r\n");
        ASSERT_TRUE(Open());
        window->show();
        EXPECT_EQ(window->TrayTip(), c.tip);
        window.reset();
    }

    WriteSettings();
    ASSERT_TRUE(Open());
    TfrmPrincipal& w = *window;
    QStringList items;
    // Separators are listed as "-" so the whole menu layout can be compared as one list.
    for (QAction* a : w.pmTray->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, QStringList({"Restaurar", "Ocultar", "-", "Pause", "Start", "Encerrar"}));
    w.show();
    // A double click toggles visibility each time; a single click (Trigger) leaves it unchanged.
    w.trayIconActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(w.isVisible());
    w.trayIconActivated(QSystemTrayIcon::Trigger);  // a single click does nothing
    EXPECT_FALSE(w.isVisible());
    w.trayIconActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w.isVisible());
    w.acOcultar->trigger();
    EXPECT_FALSE(w.isVisible());
    w.acRestaurar->trigger();
    EXPECT_TRUE(w.isVisible());
}

// Without a tray, a notice goes to the general pane, and Start keeps the window visible.
TEST_F(WindowTest, WithoutATrayTheWindowStaysReachable) {
    WriteSettings();
    desktop.tray = false;
    ASSERT_TRUE(Open());
    window->show();
    EXPECT_NE(window->mResp->toPlainText().indexOf("Sem área de notificação"), -1);
    window->BitBtn1Click();
    EXPECT_TRUE(window->tCriarEnviarNFe->isActive());
    EXPECT_TRUE(window->isVisible());
    // Start clears the general pane; the notice comes back.
    EXPECT_NE(window->mResp->toPlainText().indexOf("Sem área de notificação"), -1);
}

// The real database connection of the settings, with one more step that
// plays a worker.
class WindowCycle : public WindowTest {
  protected:
    // The schema-check state is reset so each test checks its own fresh database. The Schemas
    // folder is copied from the build directory into the temporary folder, and the settings point
    // DataBase at the test database file.
    void SetUp() override {
        WindowTest::SetUp();
        ResetSchemaChecked();
        std::filesystem::copy(std::filesystem::path(ZUNFE_BIN_DIR) / "Schemas", dir / "Schemas");
        WriteSettings({}, erp.nomeBd());
    }
    // Services are built from the real context and extended with one step that runs on every cycle
    // (StepGate::Always). The factory holds its own copy of the step.
    ServicesFactory WithStep(std::function<void()> step) {
        return [step](ServiceContext& ctx) {
            HeadlessServices s = BuildServices(ctx);
            s.steps.push_back({"worker", StepGate::Always, step});
            return s;
        };
    }
    test::SqliteErp erp;
};

// The worker throws on its first run. The test expects one dialog with kMsgFalhaProcessamento in
// front of the error text, and the queue label marked as interrupted.
TEST_F(WindowCycle, AWorkerErrorHaltsTheCycleWithOneDialog) {
    int runs = 0;
    ASSERT_TRUE(Open(WithStep([&] {
        ++runs;
        throw std::runtime_error("Tabela filanfe bloqueada.");
    })));
    window->BitBtn1Click();
    // The timer slot is called directly, so each tick runs synchronously without the event loop.
    window->tCriarEnviarNFeTimer();
    ASSERT_EQ(desktop.errors.size(), 1u);
    EXPECT_EQ(desktop.errors[0].toStdString(),
              std::string(kMsgFalhaProcessamento) + "Tabela filanfe bloqueada.");
    EXPECT_NE(window->lblFila->text().indexOf("interrompido"), -1);
    // Later ticks, and Pause then Start, do not resume it.
    window->tCriarEnviarNFeTimer();
    window->BitBtn2Click();
    window->BitBtn1Click();
    window->tCriarEnviarNFeTimer();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(desktop.errors.size(), 1u);
    // Creation and sending stays unfinished, while monitoring is marked as finished.
    EXPECT_FALSE(window->cycle()->terminouCriacaoEnvio);
    EXPECT_TRUE(window->cycle()->terminouMonitoramento);
    EXPECT_TRUE(desktop.exits.empty());
}

// Every row's send time is a day ahead. Rows are counted by situação: two with '1', one with '4'
// and one with 'Z'. The 'Z' row belongs to filial 02 and is still counted.
TEST_F(WindowCycle, TheOverviewCountsTheQueueAfterEachCycle) {
    // Not yet due, so the cycle's workers leave them waiting.
    erp.Exec(
        "insert into filanfe (numord, tiponfe, situacaonfe, filial, datahoraenvio) values"
        " (10, 'S', '1', '01', datetime('now', '+1 day')), (11, 'S', '1', '01', datetime('now', '+1 day')),"
        " (12, 'S', '4', '01', datetime('now', '+1 day')), (13, 'E', 'Z', '02', datetime('now', '+1 day'));");
    int runs = 0;
    ASSERT_TRUE(Open(WithStep([&] { ++runs; })));
    window->BitBtn1Click();
    window->tCriarEnviarNFeTimer();
    EXPECT_EQ(runs, 1);
    const QString text = window->lblFila->text();
    EXPECT_NE(text.indexOf("a enviar (1): 2 | a cancelar (4): 1 | transmitindo contingência (Z): 1"), -1)
        << text.toStdString();
    EXPECT_NE(text.indexOf("Último ciclo: "), -1);
    EXPECT_TRUE(desktop.errors.empty()) << desktop.errors.front().toStdString();
}

TEST_F(WindowCycle, AFailedConnectionEndsTheProcessAfterTheDialog) {
    // With filanfe dropped, connecting fails. The test expects the connection dialog, an exit
    // request with code 0, and a stopped cycle timer.
    erp.Exec("DROP TABLE filanfe;");
    ASSERT_TRUE(Open(WithStep([] {})));
    window->BitBtn1Click();
    window->tCriarEnviarNFeTimer();
    ASSERT_EQ(desktop.errors.size(), 1u);
    EXPECT_EQ(desktop.errors[0].toStdString(), kMsgFalhaConexao);
    EXPECT_EQ(desktop.exits, std::vector<int>{0});
    EXPECT_FALSE(window->tCriarEnviarNFe->isActive());
}

// A picture of the window with each settings tab selected, for a person to
// look at (accented captions included).
TEST_F(WindowTest, ScreenshotOfEachTab) {
    // The filial and faixa give the window and tray some content to show.
    WriteSettings("[Geral]\r\nFilial=01\r\nFaixa=1,3,5\r\n");
    ASSERT_TRUE(Open());
    TfrmPrincipal& w = *window;
    w.show();
    // Sample pane lines in the log format, with accented text, so the captions' rendering can be
    // checked by eye.
    w.mResp->appendPlainText(
        QString::fromStdString(FormatLogLine("OK", "Conexão com o banco de dados efetuada.")));
    w.mResp->appendPlainText(
        QString::fromStdString(FormatLogLine("Atenção", "Situação da fila verificada.")));
    // Pictures go to a screenshots folder beside the build directory, created if absent.
    const std::filesystem::path folder = std::filesystem::path(ZUNFE_BIN_DIR).parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    // The names follow the tab order, so picture i+1 shows tab i, as in janela_1_certificado.png.
    const char* names[] = {"certificado", "geral",          "diretorios", "webservice",
                           "email",       "banco_de_dados", "danfe"};
    for (int i = 0; i < w.pcConfig->count(); ++i) {
        w.pcConfig->setCurrentIndex(i);
        // grab renders the widget under the offscreen platform; a null pixmap means nothing was
        // drawn.
        const QPixmap shot = w.grab();
        ASSERT_FALSE(shot.isNull());
        const auto file = folder / ("janela_" + std::to_string(i + 1) + "_" + names[i] + ".png");
        EXPECT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG")) << file;
        EXPECT_GT(std::filesystem::file_size(file), 0u);
    }
}

}  // namespace
}  // namespace zunfe
