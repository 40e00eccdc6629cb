#pragma once
// The writers of the program's log (one file, Log.txt, in the working folder; see core/log.h). Every
// thread writes through these functions; each call writes one whole line under the log mutex. Before
// the log file is open every writer is a silent no-op.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Every text is written on one line: a control byte in it is written escaped ("\n" for a line break,
// "\xNN" for the others), so that outside text (callsigns, stand ids, file contents, folder names) can
// neither end the program's line nor start a forged one. A text longer than logTextLimit bytes (as
// written) keeps its first and last bytes around a mark " [... {n} bytes cut ...] ", so that no outside
// text can grow the log by more than a few hundred bytes a line.
inline constexpr std::size_t logTextLimit = 600;

// Blank lines that the program sets before or after a line of its own. They are passed apart from the
// text, as every line break inside a text is written escaped.
struct LogSpacing {
    int before = 0;
    int after = 0;
    friend bool operator==(const LogSpacing&, const LogSpacing&) = default;
};

// Opens the file as the log (truncating), closing the one open before. False when it cannot be opened.
// The program opens its log through gf_openLogFile (core/log.h).
bool gf_openLogStream(const std::filesystem::path& path);

// text + "\n"; no flush.
void gf_log(std::string_view text, LogSpacing spacing = {});
// "==> " + text + "\n", flushed before the lock is released.
void gf_logError(std::string_view text);
// ten blanks + text + "\n": a line that belongs under the line before it.
void gf_logContinuation(std::string_view text);
// as gf_log, then flush.
void gf_logAndFlush(std::string_view text, LogSpacing spacing = {});
// flush only.
void gf_logFlush();
// The log on disk is at most about this far behind the lines written. While the main cycle runs (a
// LogFlushedByCycle lives), plain lines wait in the buffer: a line written this long after the last
// flush flushes, and the cycle's once-a-second duties call gf_logFlushIfDue. At every other time (the
// start-up's downloads and scans, the closing down, the window alone) nothing would flush a last line
// before a long step, so each line is flushed as it is written.
inline constexpr std::chrono::milliseconds logFlushInterval{1000};
// Flushes when lines were written since the last flush (the once-a-second duties).
void gf_logFlushIfDue();
// The main cycle's span: plain lines are buffered and flushed once a second (see above); its end
// flushes what waits.
class LogFlushedByCycle {
public:
    LogFlushedByCycle();
    ~LogFlushedByCycle();
    LogFlushedByCycle(const LogFlushedByCycle&) = delete;
    LogFlushedByCycle& operator=(const LogFlushedByCycle&) = delete;
};
// as gf_log, but only while neither the stop flag nor the close flag of the run control is set.
// Settings changes and status-line messages log through this rule.
void gf_logUnlessStopping(std::string_view text);

// One line as a log function above would write it: which function, and the text.
struct LogLine {
    enum class Kind { plain, error, continuation, flushed };
    Kind kind = Kind::plain;
    std::string text;
    LogSpacing spacing{};
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

// While a capture lives, the lines its thread logs are kept in it instead of being written (gf_logFlush
// does nothing), so that work done away from the thread that owns the outcome hands its lines over to be
// written there, in their order. Captures nest: the innermost one keeps the lines.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // The lines kept so far; the capture goes on empty.
    std::vector<LogLine> take();
    // The log functions' first step: true when the line went to this thread's capture.
    static bool keep(LogLine::Kind kind, std::string_view text, LogSpacing spacing = {});

private:
    LogCapture* outer_;
    std::vector<LogLine> lines_;
};

// Writes kept lines as their functions write them.
void gf_writeLogLines(const std::vector<LogLine>& lines);

// True once the log is open.
bool gf_logIsOpen();

// Tests only: closes the log so that a later gf_openLogFile opens it again.
void gf_resetLogForTests();
