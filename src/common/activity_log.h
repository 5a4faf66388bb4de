#pragma once
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zunfe {

// The live view of one activity: the window's read-only memo, or stdout when
// headless. Several notes in flight write to one pane from their threads: each
// Append arrives whole, never mixed with another line.
class Pane {
  public:
    virtual ~Pane() = default;
    virtual void Append(std::string_view line) = 0;
    virtual std::size_t LineCount() const = 0;
    virtual void Clear() = 0;
};

// Keeps its lines in memory (tests, and the window before it is shown). Read
// `lines` once the writers are done.
class MemoryPane : public Pane {
  public:
    void Append(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines.emplace_back(line);
    }
    std::size_t LineCount() const override {
        std::lock_guard lock(mutex_);
        return lines.size();
    }
    void Clear() override {
        std::lock_guard lock(mutex_);
        lines.clear();
    }
    std::vector<std::string> lines;

  private:
    mutable std::mutex mutex_;
};

enum class Channel {
    Geral,
    Envio,
    Cancelamento,
    Inutilizacao,
    Contingencia,
    Dpec,
    Fsda,
    Email,
    CartaCorrecao
};

const char* ChannelName(Channel channel);

// The log file names, built once at start-up from the base (executable or
// settings file path without its extension). CartaCorrecao has no file.
struct LogFileNames {
    std::string arqLogGeral, arqLogEnvio, arqLogCancelamento, arqLogInutilizacao, arqLogContingencia,
        arqLogDpec, arqLogFsda, arqLogEmail, arqLogCartaCorrecao;

    static LogFileNames FromBase(const std::string& base);
    const std::string& For(Channel channel) const;
};

// A pane plus a file path (possibly empty).
struct ActivityLog {
    Pane* pane = nullptr;
    std::string file;
};

// "[" + now as "dd/mm/yyyy hh:nn:ss" + " " + marker + "] " + text.
std::string FormatLogLine(std::string_view marker, std::string_view text);

// Every log line passes here on its way to a pane or a file: messages carry
// text from outside (SEFAZ answers, ERP data, mail server replies), and one
// entry must stay one line. A line break (CR LF, CR, LF, U+2028, U+2029, NEL)
// and every other control character becomes one blank; a line longer than
// kLimiteLinhaLog bytes is cut at a character boundary and ends with
// " [... mais N bytes omitidos]".
inline constexpr std::size_t kLimiteLinhaLog = 16 * 1024;
std::string LogLineText(std::string_view text);

// The pane gets LogLineText(text).
void AddPaneLine(Pane* pane, std::string_view text);

// Appends LogLineText(text) + CR LF in UTF-8, holding an exclusive lock while writing
// (readers are never blocked). An empty path does nothing; so does an empty
// text on an existing file. The folder is not created. Failures raise.
void AppendFileLine(const std::string& path, std::string_view text);

// Keeps the newest `limit` lines; the three notices go to the general pane.
void TrimLogFile(const std::string& path, long limit, Pane* geral);

// The line of an exception that reached the event loop: CR LF become a blank.
void LogApplicationError(const ActivityLog& geral, std::string_view message);

}  // namespace zunfe
