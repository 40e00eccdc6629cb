#include "core/log_writer.h"

#include "core/run_control.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace {

constexpr std::string_view continuationIndent = "          ";

std::mutex logMutex;
std::ofstream logStream;
// Under the log mutex: when the stream was last flushed, and whether lines were written since.
std::chrono::steady_clock::time_point lastFlush;
bool unflushed = false;
// Under the log mutex: the main cycles running (LogFlushedByCycle), which flush once a second.
int cycleFlushers = 0;

// Under the log mutex.
void lf_flush() {
    logStream.flush();
    lastFlush = std::chrono::steady_clock::now();
    unflushed = false;
}

constexpr std::string_view errorPrefix = "==> ";

bool lf_isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool lf_isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The bytes a text byte takes in the log.
std::size_t lf_writtenSize(char c) {
    return !lf_isControl(c) ? 1 : c == '\n' ? 2 : 4;
}

void lf_appendEscaped(std::string& line, std::string_view text) {
    for (const char c : text) {
        if (!lf_isControl(c))
            line.push_back(c);
        else if (c == '\n')
            line += "\\n";
        else
            line += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
    }
}

// How the text of a line is written (see logTextLimit): escaped, and when too long its head and its tail
// around a mark, neither cut inside an escape or a UTF-8 character. Only the kept bytes are looked at,
// so that a line of megabytes costs no more than a short one.
constexpr std::size_t keptHead = 400;
constexpr std::size_t keptTail = 150;

std::string lf_safeLine(std::string_view text) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < text.size() && written <= logTextLimit; ++i)
        written += lf_writtenSize(text[i]);
    std::string line;
    if (written <= logTextLimit) {
        line.reserve(written);
        lf_appendEscaped(line, text);
        return line;
    }
    std::size_t headEnd = 0;
    for (std::size_t size = 0; headEnd < text.size() && size + lf_writtenSize(text[headEnd]) <= keptHead;
         ++headEnd)
        size += lf_writtenSize(text[headEnd]);
    while (headEnd > 0 && headEnd < text.size() && lf_isContinuationByte(text[headEnd]))
        --headEnd;
    std::size_t tailStart = text.size();
    for (std::size_t size = 0; tailStart > headEnd && size + lf_writtenSize(text[tailStart - 1]) <= keptTail;
         --tailStart)
        size += lf_writtenSize(text[tailStart - 1]);
    while (tailStart < text.size() && lf_isContinuationByte(text[tailStart]))
        ++tailStart;
    line.reserve(logTextLimit + 64);
    lf_appendEscaped(line, text.substr(0, headEnd));
    line += fmt::format(" [... {} bytes cut ...] ", tailStart - headEnd);
    lf_appendEscaped(line, text.substr(tailStart));
    return line;
}

void writeLine(std::string_view prefix, std::string_view rawText, bool flush, LogSpacing spacing = {}) {
    std::string safe;
    std::string_view text = rawText;
    if (rawText.size() > logTextLimit || std::any_of(rawText.begin(), rawText.end(), lf_isControl)) {
        safe = lf_safeLine(rawText);
        text = safe;
    }
    std::lock_guard lock(logMutex);
    if (!logStream.is_open()) return;
    // A failed write (a full disk) leaves the stream failed; without clearing it every later line
    // would be lost too, even once there is room again.
    logStream.clear();
    try {
        for (int i = 0; i < spacing.before; ++i)
            logStream.put('\n');
        logStream.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
        logStream.write(text.data(), static_cast<std::streamsize>(text.size()));
        logStream.put('\n');
        for (int i = 0; i < spacing.after; ++i)
            logStream.put('\n');
        unflushed = true;
        // The file is at most about a second behind: while the cycle flushes once a second, a line
        // flushes what waits once the last flush is that old (a burst of lines costs one write a
        // second) and gf_logFlushIfDue takes the rest; without it, every line is flushed.
        if (flush || cycleFlushers == 0 || std::chrono::steady_clock::now() - lastFlush >= logFlushInterval)
            lf_flush();
    } catch (...) {
        // A failing log (full disk) never stops the program.
    }
}

thread_local LogCapture* capture = nullptr;

} // namespace

bool LogCapture::keep(LogLine::Kind kind, std::string_view text, LogSpacing spacing) {
    if (capture == nullptr) return false;
    capture->lines_.push_back(LogLine{kind, std::string(text), spacing});
    return true;
}

LogCapture::LogCapture() : outer_(capture) {
    capture = this;
}

LogCapture::~LogCapture() {
    capture = outer_;
}

std::vector<LogLine> LogCapture::take() {
    return std::exchange(lines_, {});
}

void gf_writeLogLines(const std::vector<LogLine>& lines) {
    for (const LogLine& line : lines) {
        switch (line.kind) {
        case LogLine::Kind::plain:
            gf_log(line.text, line.spacing);
            break;
        case LogLine::Kind::error:
            gf_logError(line.text);
            break;
        case LogLine::Kind::continuation:
            gf_logContinuation(line.text);
            break;
        case LogLine::Kind::flushed:
            gf_logAndFlush(line.text, line.spacing);
            break;
        }
    }
}

bool gf_openLogStream(const std::filesystem::path& path) {
    std::lock_guard lock(logMutex);
    if (logStream.is_open()) logStream.close();
    logStream.clear();
    logStream.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    lastFlush = std::chrono::steady_clock::now();
    unflushed = false;
    return logStream.is_open();
}

void gf_log(std::string_view text, LogSpacing spacing) {
    if (LogCapture::keep(LogLine::Kind::plain, text, spacing)) return;
    writeLine({}, text, false, spacing);
}

void gf_logError(std::string_view text) {
    if (LogCapture::keep(LogLine::Kind::error, text)) return;
    writeLine(errorPrefix, text, true);
}

void gf_logContinuation(std::string_view text) {
    if (LogCapture::keep(LogLine::Kind::continuation, text)) return;
    writeLine(continuationIndent, text, false);
}

void gf_logAndFlush(std::string_view text, LogSpacing spacing) {
    if (LogCapture::keep(LogLine::Kind::flushed, text, spacing)) return;
    writeLine({}, text, true, spacing);
}

void gf_logFlush() {
    if (capture != nullptr) return;
    std::lock_guard lock(logMutex);
    if (!logStream.is_open()) return;
    logStream.clear();
    try {
        lf_flush();
    } catch (...) {
    }
}

void gf_logFlushIfDue() {
    if (capture != nullptr) return;
    std::lock_guard lock(logMutex);
    if (!logStream.is_open() || !unflushed) return;
    logStream.clear();
    try {
        lf_flush();
    } catch (...) {
    }
}

LogFlushedByCycle::LogFlushedByCycle() {
    std::lock_guard lock(logMutex);
    ++cycleFlushers;
}

LogFlushedByCycle::~LogFlushedByCycle() {
    {
        std::lock_guard lock(logMutex);
        --cycleFlushers;
    }
    gf_logFlush();
}

void gf_logUnlessStopping(std::string_view text) {
    if (runControl.stop.load() || runControl.close.load()) return;
    gf_log(text);
}

bool gf_logIsOpen() {
    std::lock_guard lock(logMutex);
    return logStream.is_open();
}

void gf_resetLogForTests() {
    std::lock_guard lock(logMutex);
    if (logStream.is_open()) logStream.close();
    logStream.clear();
}
