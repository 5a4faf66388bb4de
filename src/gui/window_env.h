#pragma once
// What the window asks of the desktop: dialogs, pickers, printers, the tray
// and the end of the process. The desktop form is the real one; tests answer
// the modal parts themselves so that nothing waits for a person.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "dfe/dados_certificado.h"

class QWidget;

namespace zunfe {

struct FileRequest {
    QString title;
    QString defaultSuffix;  // "pfx", "jpg"
    QString filter;         // Qt form: "Arquivos PFX (*.pfx);;Todos os Arquivos (*.*)"
    QString startFolder;
};

// The user's short date format ("dd/MM/yyyy") and decimal separator, read
// once at start-up before the program pins LC_NUMERIC to "C".
struct LocaleFormats {
    QString formatoData;
    QString separadorDecimal;
};

struct WindowEnv {
    std::function<void(QWidget* parent, const QString& text)> errorDialog;
    std::function<void(QWidget* parent, const QString& text)> infoDialog;
    // Empty result: cancelled.
    std::function<QString(QWidget* parent, const FileRequest& request)> openFile;
    std::function<QString(QWidget* parent, const QString& startFolder)> browseFolder;
    // Index of the chosen certificate, nullopt when cancelled.
    std::function<std::optional<std::size_t>(QWidget* parent, const TListaCertificados& list)>
        chooseCertificate;
    std::function<QStringList()> printers;
    std::function<QString()> defaultPrinter;
    std::function<bool()> trayAvailable;
    // Ends the process with this exit code once control returns to the event loop.
    std::function<void(int code)> exitProcess;
    LocaleFormats locale;

    static WindowEnv Desktop(const LocaleFormats& locale);
};

// "%d/%m/%Y" (strftime) becomes "dd/MM/yyyy".
QString DateFormatFromStrftime(const QString& format);

// The C library's user locale; call after QApplication has set it.
LocaleFormats ReadUserLocale();

}  // namespace zunfe
