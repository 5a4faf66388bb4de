/*
 * Turns log text into single, bounded lines and writes them to panes and to per-channel log files.
 * Every entry goes through LogLineText, which flattens line breaks and control characters and caps
 * the length. FormatLogLine adds a timestamp and a marker in front. Each file write opens the
 * file, holds an exclusive flock through LockedFile, and closes it when the call returns.
 * TrimLogFile reads the whole file, keeps the newest lines and rewrites the file in place under
 * the same kind of lock.
 */
#include "common/activity_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/date_time.h"

namespace zunfe {

const char* ChannelName(Channel channel) {
    switch (channel) {
        case Channel::Geral:
            return "Geral";
        case Channel::Envio:
            return "Envio";
        case Channel::Cancelamento:
            return "Cancelamento";
        case Channel::Inutilizacao:
            return "Inutilizacao";
        case Channel::Contingencia:
            return "Contingencia";
        case Channel::Dpec:
            return "Dpec";
        case Channel::Fsda:
            return "Fsda";
        case Channel::Email:
            return "Email";
        case Channel::CartaCorrecao:
            return "CartaCorrecao";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// Each name is the base followed by the channel name and ".txt", so base "app" gives
// "appGeral.txt". arqLogCartaCorrecao stays empty, which AppendFileLine treats as no file.
LogFileNames LogFileNames::FromBase(const std::string& base) {
    LogFileNames n;
    n.arqLogGeral = base + "Geral.txt";
    n.arqLogEnvio = base + "Envio.txt";
    n.arqLogCancelamento = base + "Cancelamento.txt";
    n.arqLogInutilizacao = base + "Inutilizacao.txt";
    n.arqLogContingencia = base + "Contingencia.txt";
    n.arqLogDpec = base + "Dpec.txt";
    n.arqLogFsda = base + "Fsda.txt";
    n.arqLogEmail = base + "Email.txt";
    return n;
}

// The reference points into this object, so it is valid only while the LogFileNames lives.
const std::string& LogFileNames::For(Channel channel) const {
    switch (channel) {
        case Channel::Geral:
            return arqLogGeral;
        case Channel::Envio:
            return arqLogEnvio;
        case Channel::Cancelamento:
            return arqLogCancelamento;
        case Channel::Inutilizacao:
            return arqLogInutilizacao;
        case Channel::Contingencia:
            return arqLogContingencia;
        case Channel::Dpec:
            return arqLogDpec;
        case Channel::Fsda:
            return arqLogFsda;
        case Channel::Email:
            return arqLogEmail;
        case Channel::CartaCorrecao:
            return arqLogCartaCorrecao;
    }
    return arqLogCartaCorrecao;
}

std::string FormatLogLine(std::string_view marker, std::string_view text) {
    std::string line = "[" + TimeStampNow() + " ";
    line += marker;
    line += "] ";
    line += text;
    return line;
}

std::string LogLineText(std::string_view text) {
    std::string line;
    line.reserve(std::min(text.size(), kLimiteLinhaLog + 40));
    std::size_t i = 0;
    // The limit is checked against the output, not the input. Every replacement emits one byte, so
    // an input of 20000 plain bytes stops after 16384 bytes have been copied.
    for (; i < text.size() && line.size() < kLimiteLinhaLog; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A CR LF pair becomes one blank, not two: "a\r\nb" gives "a b".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            line += ' ';
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            line += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            line += ' ';  // C1 controls, NEL among them
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            line += ' ';  // U+2028 and U+2029, which the window's panes break on
            i += 2;
        } else {
            line += static_cast<char>(c);
        }
    }
    // Input is left over, which means the output reached the limit and is non-empty.
    if (i < text.size()) {
        // Never half a character: a multi-byte one cut by the limit goes as a whole.
        std::size_t omitted = text.size() - i;
        std::size_t last = line.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(line[last]) & 0xC0) == 0x80) --last;
        const auto lead = static_cast<unsigned char>(line[last]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // For example, a three-byte character whose lead sits at size-2 has only two bytes copied.
        // Those two bytes are dropped and added to the omitted count.
        if (last + length > line.size()) {
            omitted += line.size() - last;
            line.resize(last);
        }
        line += " [... mais " + std::to_string(omitted) + " bytes omitidos]";
    }
    return line;
}

void AddPaneLine(Pane* pane, std::string_view text) {
    if (pane) pane->Append(LogLineText(text));
}

namespace {

[[noreturn]] void ThrowFileError(const std::string& what, const std::string& path) {
    // Reads errno when called, so the message shows whatever errno holds at that moment.
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

class LockedFile {
  public:
    // Mode 0644 applies only when O_CREAT makes a new file. flock blocks until no other holder of
    // the lock remains.
    LockedFile(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
        if (fd_ < 0) ThrowFileError("Não foi possível abrir o arquivo de log", path);
        if (::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            ThrowFileError("Não foi possível bloquear o arquivo de log", path);
        }
    }
    // Closing the descriptor also releases the flock. Copying is deleted, so the descriptor is
    // closed exactly once.
    ~LockedFile() { ::close(fd_); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    void WriteAll(const std::string& bytes, const std::string& path) {
        std::size_t done = 0;
        // write may store fewer bytes than asked, so the loop resumes at the offset already
        // written. EINTR is retried, while zero or any other error raises.
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ThrowFileError("Não foi possível gravar no arquivo de log", path);
            done += static_cast<std::size_t>(n);
        }
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) ThrowFileError("Não foi possível ler o arquivo de log", path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Strips the CR of CR LF endings. A last line without a terminator is still kept.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

void AppendFileLine(const std::string& path, std::string_view text) {
    if (path.empty()) return;
    // An empty text on a missing file still creates the file, holding one bare CR LF.
    if (text.empty() && std::filesystem::exists(path)) return;
    LockedFile file(path, O_WRONLY | O_APPEND | O_CREAT);
    // UTF-8, the locale's text on a Linux server: grep, tail and the journal read it as it is.
    std::string line = LogLineText(text);
    line += "\r\n";
    file.WriteAll(line, path);
}

void TrimLogFile(const std::string& path, long limit, Pane* geral) {
    if (limit <= 0 || !std::filesystem::exists(path)) return;
    auto lines = ReadLines(path);
    if (lines.size() <= static_cast<std::size_t>(limit)) return;
    AddPaneLine(geral, "Ajustando o tamanho do arquivo: " + path);
    AddPaneLine(geral, "Numero de Linhas atual: " + std::to_string(lines.size()));
    AddPaneLine(geral, "Reduzindo para: " + std::to_string(limit) + " linhas");
    std::string kept;
    // Starts at the first kept line: with limit 3 and 5 lines, indexes 2 to 4 are written.
    for (std::size_t i = lines.size() - static_cast<std::size_t>(limit); i < lines.size(); ++i) {
        kept += lines[i];
        kept += "\r\n";
    }
    // The bytes are rewritten as they were read: the file stays in its code page.
    LockedFile file(path, O_WRONLY);
    if (::ftruncate(file.fd(), 0) != 0) ThrowFileError("Não foi possível reduzir o arquivo de log", path);
    file.WriteAll(kept, path);
}

void LogApplicationError(const ActivityLog& geral, std::string_view message) {
    // The channel turns each CR LF into one blank.
    std::string line = FormatLogLine("ERRO", message);
    AddPaneLine(geral.pane, line);
    AppendFileLine(geral.file, line);
}

}  // namespace zunfe
