/*
 * Copies the service settings into the engine's TLS object and NFe configuration before any SEFAZ
 * call. It sets the certificate source, the crypto, HTTP and signing libraries, where exchanged
 * files go, the state and environment, retry timing and proxy. The document model (55) and layout
 * version (4.00) are fixed here and not read from the settings.
 */
#include "app/sefaz_setup.h"

#include "common/engine_error.h"
#include "common/text_encoding.h"

namespace zunfe {

void ConfigurarServicosSefaz(const ServiceSettings& s, const std::filesystem::path& pastaPrograma,
                             TDFeSSL& ssl, TConfiguracoesNFe& conf) {
    // Certificate: the A1 file when a password is set, else the token's certificate by serial number.
    if (!s.senhaCert.empty()) {
        ssl.SetArquivoPFX(s.caminhoCert);
        ssl.SetSenha(s.senhaCert);
    } else {
        ssl.SetModuloPKCS11(s.moduloPkcs11);
        ssl.SetNumeroSerie(s.numSerieCert);
        // On the token path, SetSenha carries the PKCS#11 PIN.
        ssl.SetSenha(s.pinPkcs11);
    }
    // Expiry is watched by the queue block instead.
    conf.Certificados.VerificarValidade = false;

    // With no save folder, saving is turned off, but PathSalvar still points at the program's Logs
    // folder, which is created here. A creation error is swallowed through `ec`.
    if (!Trim(s.localArquivo).empty()) {
        conf.Geral.Salvar = true;
        conf.Geral.PathSalvar = s.localArquivo;
    } else {
        conf.Geral.Salvar = false;
        const std::filesystem::path logs = pastaPrograma / "Logs";
        std::error_code ec;
        std::filesystem::create_directories(logs, ec);
        conf.Geral.PathSalvar = logs.string();
    }

    // The three specific libraries win over what the general one implies.
    ssl.SetSSLLib(static_cast<TSSLLib>(s.SSLLib));
    ssl.SetSSLCryptLib(static_cast<TSSLCryptLib>(s.CryptLib));
    ssl.SetSSLHttpLib(static_cast<TSSLHttpLib>(s.HttpLib));
    ssl.SetSSLXmlSignLib(static_cast<TSSLXmlSignLib>(s.XmlSignLib));
    conf.Geral.VersaoDF = 4.00;
    conf.Geral.ModeloDF = 55;
    ssl.SSLType = static_cast<TSSLType>(s.SSLType);
    ssl.CABundle = s.caBundle;

    conf.Arquivos.Salvar = true;
    conf.Arquivos.SalvarEvento = true;
    conf.Arquivos.SepararPorMes = s.pastaMensal;
    conf.Arquivos.AdicionarLiteral = false;
    conf.Arquivos.EmissaoPathNFe = s.emissaoPathNFe;
    conf.Arquivos.PathNFe = s.localNfe;
    conf.Arquivos.PathEvento = s.localCan;
    conf.Arquivos.PathInu = s.localInu;
    conf.Arquivos.PathSchemas = pastaPrograma / "Schemas";
    // A relative IniServicos path is taken from the program folder: "servicos.ini" becomes
    // pastaPrograma/servicos.ini. An absolute path is used as it is.
    if (!s.iniServicos.empty()) {
        const std::filesystem::path ini = s.iniServicos;
        conf.Arquivos.IniServicos = ini.is_absolute() ? ini : pastaPrograma / ini;
    }

    TWebServicesConf& ws = conf.WebServices;
    ws.QuebradeLinha = ";";
    ws.SetUF(s.ufWs);
    // 1 maps to production and 2 to homologation. Any other value raises before the environment
    // and the waits are set.
    if (s.ambienteWs != 1 && s.ambienteWs != 2)
        throw EZuDFeException("Valor string inválido para TZuTipoAmbiente: " + std::to_string(s.ambienteWs));
    ws.Ambiente = s.ambienteWs == 1 ? TZuTipoAmbiente::taProducao : TZuTipoAmbiente::taHomologacao;
    ws.Visualizar = false;

    // Waits: values above 1000 are milliseconds, smaller ones seconds.
    auto ms = [](int v) { return v > 1000 ? v : v * 1000; };
    // A slow connection ignores the configured waits and uses fixed ones: a 20 s timeout, a 10 s
    // wait before the first query, and 15 tries 2 s apart.
    if (s.conexaolenta) {
        ws.AjustaAguardaConsultaRet = true;
        ws.TimeOut = 20000;
        ws.AguardarConsultaRet = 10000;
        ws.SetIntervaloTentativas(2000);
        ws.SetTentativas(15);
    } else {
        // Through `ms`, Timeout=5 gives 5000 ms and Timeout=1500 stays 1500 ms. The wait
        // adjustment is turned on only when the value is exactly 5.
        ws.AjustaAguardaConsultaRet = s.tempoRetorno == 5;
        ws.AguardarConsultaRet = ms(s.tempoRetorno);
        ws.SetIntervaloTentativas(ms(s.intervaloBuscaWs));
        ws.SetTentativas(s.tentativaRetorno);
    }

    ws.ProxyHost = s.hostProxy;
    ws.ProxyPort = s.portaProxy;
    ws.ProxyUser = s.usuarioProxy;
    ws.ProxyPass = s.senhaProxy;
}

}  // namespace zunfe
