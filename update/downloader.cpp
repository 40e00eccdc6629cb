#include "update/downloader.h"

#include "core/file_io.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/run_control.h"
#include "core/strings.h"
#include "core/version.h"
#include "core/xml.h"
#include "platform/os/process.h"
#include "refdata/data_files.h"
#include "update/data_file_check.h"
#include "update/zip_reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#ifndef SKYLOOM_DEFAULT_DOWNLOAD_URL
#define SKYLOOM_DEFAULT_DOWNLOAD_URL ""
#endif

namespace fs = std::filesystem;

namespace {

constexpr long maxRedirects = 5;

DownloadTestSettings& lf_testSettings() {
    static DownloadTestSettings settings;
    return settings;
}

std::atomic<std::uint64_t> tempCounter{0};

// The end of the update check's time, in steady-clock ticks (0: none): every transfer ends by then.
std::atomic<std::chrono::steady_clock::rep> checkDeadline{0};

constexpr std::string_view temporarySuffix = ".download";
// The part of a cut installer download, beside its target: "{target's name}.part".
constexpr std::string_view partSuffix = ".part";
constexpr std::string_view plainSuffix = ".plain";

// What one request of a transfer writes and why it stopped.
struct Transfer {
    CURL* curl = nullptr;
    std::ofstream* file = nullptr;
    std::uint64_t limit = 0;
    // The bytes in the file, those of an earlier, cut transfer that this one resumes included.
    std::uint64_t written = 0;
    // The byte this transfer asks the server to begin at (a range request), 0 for the whole file.
    std::uint64_t resumeFrom = 0;
    // A resumed transfer answered with anything but the rest of the file.
    bool rangeRefused = false;
    bool tooLarge = false;
    bool writeFailed = false;
    const std::atomic<bool>* abort = nullptr;
    // The status line that shows the progress, or null.
    DownloadNotice* notice = nullptr;
    std::chrono::steady_clock::time_point started;
};

std::size_t lf_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return bytes; // the body of a redirect is not content
    if (t.resumeFrom > 0 && status != 206) {
        t.rangeRefused = true;
        return 0;
    }
    if (t.written + bytes > t.limit) {
        t.tooLarge = true;
        return 0;
    }
    if (!t.file->write(data, static_cast<std::streamsize>(bytes))) {
        t.writeFailed = true;
        return 0;
    }
    t.written += bytes;
    return bytes;
}

int lf_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    const auto& t = *static_cast<Transfer*>(user);
    if (t.abort && t.abort->load()) return 1;
    // The body of a redirect is not counted: only what lf_write took.
    if (t.notice && now > 0)
        t.notice->progress(t.written, total > 0 ? static_cast<std::uint64_t>(total) + t.resumeFrom : 0,
                           t.written - t.resumeFrom, t.started);
    return 0;
}

bool lf_isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    // 127.0.0.0/8 in dotted form.
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (const char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

std::optional<UrlParts> lf_parseUrl(std::string_view url) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<UrlParts> parts;
    const std::string text(url);
    if (curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            parts = UrlParts{scheme, host};
            for (char& c : parts->scheme)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (char& c : parts->host)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(handle);
    return parts;
}

// A unique temporary name beside the target.
fs::path lf_temporaryPath(const fs::path& target) {
    return target.parent_path() /
           utf8_to_path(fmt::format(".{}.{}-{}{}", path_to_utf8(target.filename()), os::processId(),
                                    tempCounter.fetch_add(1), temporarySuffix));
}

void lf_removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The installer is large and its server may be slow: a transfer cut short (its time limit, the update
// check's, a broken connection, the user's close) keeps what came in a part file, and the next start
// asks only for the rest (or none, when the part came in whole and passes the archive's check).
bool lf_resumable(DownloadKind kind) {
    return kind == DownloadKind::InstallerArchive;
}

// The bytes of a part file to resume from: 0 when there is none (a link or anything else than a file
// there is removed).
std::uint64_t lf_partSize(const fs::path& part) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(part, ec);
    if (ec || !fs::exists(status)) return 0;
    if (!fs::is_regular_file(status)) {
        lf_removeQuietly(part);
        return 0;
    }
    const std::uintmax_t size = fs::file_size(part, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Whether a failed transfer was cut short (its part is worth keeping) rather than refused.
bool lf_cutShort(CURLcode rc) {
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
        return true;
    default:
        return false;
    }
}

// Empty when the complete body passes the check of its kind (a data file: the file of the target's
// name), else why not.
std::string lf_checkBody(DownloadKind kind, const fs::path& body, const fs::path& target) {
    switch (kind) {
    case DownloadKind::VersionList: {
        std::ifstream in(body, std::ios::binary);
        const auto json = nlohmann::json::parse(in, nullptr, false);
        if (json.is_discarded()) return "not valid JSON";
        if (!json.is_object()) return "not a JSON object";
        return {};
    }
    case DownloadKind::DataFile: {
        // The maker's data in plain text: gone again on every way out (a kill leaves it to
        // gf_removeLeftDownloads).
        const fs::path plain = fs::path(body).concat(plainSuffix);
        const struct RemovePlain {
            const fs::path& path;
            ~RemovePlain() { lf_removeQuietly(path); }
        } removePlain{plain};
        return gf_streamDecrypt(body, plain) ? gf_checkPlainDataFile(target.filename().string(), plain)
                                             : std::string("does not decrypt");
    }
    case DownloadKind::AirportFile: {
        pugi::xml_document doc;
        if (!doc.load_file(body.c_str())) return "not valid XML";
        if (!gf_readMetaData(doc, true)) return "no meta header";
        return {};
    }
    case DownloadKind::AddonArchive:
    case DownloadKind::InstallerArchive: {
        std::string error;
        const ZipLimits limits =
            kind == DownloadKind::AddonArchive ? gf_addonZipLimits() : gf_installerZipLimits();
        if (!gf_zipVerify(body, limits, &error)) return fmt::format("not a sound zip archive ({})", error);
        return {};
    }
    case DownloadKind::Document:
        return {};
    }
    return {};
}

// Sets the options of one request. Returns the first failing code.
CURLcode lf_prepare(CURL* curl, const std::string& url, const DownloadLimits& limits, std::uint64_t sizeLimit,
                    Transfer& transfer, bool loopback) {
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_USERAGENT, gf_productName.data());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Schannel (Windows) also asks the certificate's revocation server; where that server cannot be
    // reached (a firewall, a proxy, no network beyond the download server) the check is skipped instead
    // of failing the download. A revoked certificate is still refused. Other TLS backends ignore it.
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    const auto& test = lf_testSettings();
    if (!test.caFile.empty()) set(CURLOPT_CAINFO, test.caFile.c_str());
    // A loopback host is never reached through a proxy.
    set(CURLOPT_NOPROXY, loopback ? "*" : nullptr);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sizeLimit));
    set(CURLOPT_WRITEFUNCTION, lf_write);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, lf_progress);
    set(CURLOPT_XFERINFODATA, &transfer);
    set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(transfer.resumeFrom));
    return rc;
}

// The kinds whose time the update check's limit bounds; the version list and the data files keep their
// own limits, whatever came before them.
bool lf_underCheckDeadline(DownloadKind kind) {
    return kind == DownloadKind::InstallerArchive || kind == DownloadKind::AddonArchive ||
           kind == DownloadKind::Document;
}

// How a transfer ended: the failure text (empty after a complete 2xx body), libcurl's code, the last
// status and the URL the failure came from (a refused redirect's target, a redirect's 404).
struct TransferEnd {
    std::string failure;
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string url;
};

// The transfer itself: follows redirects one by one, each checked.
TransferEnd lf_transfer(CURL* curl, const std::string& url, DownloadKind kind, Transfer& transfer) {
    const auto& test = lf_testSettings();
    const DownloadLimits limits = test.limits ? test.limits(kind) : gf_downloadLimits(kind);
    const auto started = transfer.started;
    std::string current = url;
    const auto end = [&](CURLcode code, long status = 0) {
        return TransferEnd{curl_easy_strerror(code), code, status, current};
    };
    for (long redirects = 0;; ++redirects) {
        if (!gf_downloadUrlAllowed(current)) return end(CURLE_UNSUPPORTED_PROTOCOL);
        const auto parts = lf_parseUrl(current);
        CURLcode rc = lf_prepare(curl, current, limits, transfer.limit, transfer,
                                 parts && lf_isLoopbackHost(parts->host));
        // The time left: of this transfer's own limit, and of the update check it belongs to.
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::milliseconds> left;
        if (limits.totalTimeout.count() > 0)
            left = limits.totalTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
        if (const auto deadline = checkDeadline.load(); deadline != 0 && lf_underCheckDeadline(kind)) {
            const auto checkLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(deadline)) - now);
            left = left ? std::min(*left, checkLeft) : checkLeft;
        }
        if (rc == CURLE_OK && left) {
            if (left->count() <= 0) return end(CURLE_OPERATION_TIMEDOUT);
            rc = curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left->count()));
        }
        if (rc == CURLE_OK) rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK) {
            if (transfer.tooLarge) return end(CURLE_FILESIZE_EXCEEDED, status);
            return end(rc, status);
        }
        if (status >= 200 && status <= 299) return {};
        char* location = nullptr;
        if (status < 300 || status > 399 ||
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            return end(CURLE_HTTP_RETURNED_ERROR, status);
        if (redirects + 1 > maxRedirects) return end(CURLE_TOO_MANY_REDIRECTS, status);
        current = location;
    }
}

} // namespace

DownloadHandle gf_makeDownloadHandle() {
    return DownloadHandle(curl_easy_init(), &curl_easy_cleanup);
}

std::uint64_t gf_downloadSizeLimit(DownloadKind kind) {
    if (const auto limit = lf_testSettings().sizeLimit) return limit;
    switch (kind) {
    case DownloadKind::VersionList:
        return 64ull << 10;
    case DownloadKind::DataFile:
        return 64ull << 20;
    case DownloadKind::AirportFile:
        return 16ull << 20;
    case DownloadKind::AddonArchive:
        return 64ull << 20;
    case DownloadKind::InstallerArchive:
        return 512ull << 20;
    case DownloadKind::Document:
        return 64ull << 20;
    }
    return 0;
}

DownloadLimits gf_downloadLimits(DownloadKind kind) {
    using std::chrono::minutes;
    using std::chrono::seconds;
    DownloadLimits limits;
    switch (kind) {
    case DownloadKind::VersionList:
        limits.totalTimeout = seconds(30);
        break;
    case DownloadKind::DataFile:
    case DownloadKind::Document:
        limits.totalTimeout = minutes(5);
        break;
    case DownloadKind::AirportFile:
        limits.connectTimeout = seconds(5);
        limits.totalTimeout = seconds(20);
        break;
    case DownloadKind::AddonArchive:
        limits.totalTimeout = minutes(10);
        break;
    case DownloadKind::InstallerArchive:
        limits.totalTimeout = minutes(30);
        break;
    }
    return limits;
}

std::chrono::milliseconds gf_updateCheckTimeLimit() {
    const auto test = lf_testSettings().checkTimeLimit;
    return test.count() > 0 ? test : std::chrono::minutes(10);
}

UpdateCheckDeadline::UpdateCheckDeadline() {
    const auto end = std::chrono::steady_clock::now() + gf_updateCheckTimeLimit();
    checkDeadline.store(end.time_since_epoch().count());
}

UpdateCheckDeadline::~UpdateCheckDeadline() {
    checkDeadline.store(0);
}

namespace {

thread_local DownloadNotice* currentNotice = nullptr;

std::string lf_bytesText(double bytes) {
    if (bytes < 1000) return fmt::format("{:.0f} B", bytes);
    if (bytes < 1000 * 1000) return fmt::format("{:.1f} kB", bytes / 1000);
    if (bytes < 1000.0 * 1000 * 1000) return fmt::format("{:.1f} MB", bytes / (1000 * 1000));
    return fmt::format("{:.2f} GB", bytes / (1000.0 * 1000 * 1000));
}

} // namespace

std::string gf_downloadProgressText(std::string_view name, std::uint64_t bytes, std::uint64_t total,
                                    std::uint64_t transferred, std::chrono::milliseconds elapsed) {
    const double seconds = std::max<double>(static_cast<double>(elapsed.count()), 1.0) / 1000.0;
    const std::string rate = lf_bytesText(static_cast<double>(transferred) / seconds);
    if (total == 0) return fmt::format("Downloading {} ... {}, {}/s", name, lf_bytesText(bytes), rate);
    return fmt::format("Downloading {} ... {} of {} ({}%), {}/s", name, lf_bytesText(bytes),
                       lf_bytesText(total), std::min<std::uint64_t>(bytes * 100 / total, 100), rate);
}

DownloadNotice::DownloadNotice(std::string_view name)
    : name_(name), outer_(currentNotice), shown_(std::chrono::steady_clock::now()) {
    currentNotice = this;
    gf_showMessage(fmt::format("Downloading {} ...", name), false);
}

DownloadNotice::~DownloadNotice() {
    currentNotice = outer_;
    gf_showMessage("", false);
}

DownloadNotice* DownloadNotice::current() {
    return currentNotice;
}

void DownloadNotice::progress(std::uint64_t bytes, std::uint64_t total, std::uint64_t transferred,
                              std::chrono::steady_clock::time_point started) {
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ < downloadProgressInterval) return;
    shown_ = now;
    gf_showMessage(
        gf_downloadProgressText(name_, bytes, total, transferred,
                                std::chrono::duration_cast<std::chrono::milliseconds>(now - started)),
        false);
}

std::size_t gf_removeLeftDownloads(const std::vector<fs::path>& folders) {
    // ".{name}.{process}-{counter}.download", as lf_temporaryPath makes them, and its decrypted copy
    // (".plain" appended) that the check of a data file makes.
    const auto isLeft = [](const std::string& fullName) {
        std::string_view name = fullName;
        if (name.ends_with(plainSuffix)) name.remove_suffix(plainSuffix.size());
        if (name.size() <= temporarySuffix.size() + 1 || name.front() != '.' ||
            !name.ends_with(temporarySuffix))
            return false;
        const std::string_view stem = name.substr(0, name.size() - temporarySuffix.size());
        const auto dot = stem.rfind('.');
        if (dot == std::string_view::npos || dot == 0) return false;
        const std::string_view numbers = stem.substr(dot + 1);
        const auto dash = numbers.find('-');
        if (dash == std::string_view::npos || dash == 0 || dash + 1 == numbers.size()) return false;
        return std::all_of(numbers.begin(), numbers.end(),
                           [](char c) { return c == '-' || (c >= '0' && c <= '9'); }) &&
               numbers.find('-', dash + 1) == std::string_view::npos;
    };
    std::size_t removed = 0;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError) || !isLeft(it->path().filename().string())) continue;
            std::error_code removeError;
            if (fs::remove(it->path(), removeError)) {
                ++removed;
                gf_log(fmt::format("Removed the part of a broken-off download: {}", it->path().string()));
            }
        }
    }
    return removed;
}

bool gf_downloadUrlAllowed(std::string_view url) {
    const auto parts = lf_parseUrl(url);
    if (!parts || parts->host.empty()) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && lf_isLoopbackHost(parts->host);
}

bool Downloader(DownloadHandle& handle, const std::string& url, const fs::path& target, bool /*binary*/,
                DownloadKind kind) {
    if (!handle) return false;
    fs::path temporary;
    const bool resumable = lf_resumable(kind);
    // The add-on archive is unpacked and removed at once: what must last are the files unpacked from
    // it, and those are synced before they replace the installed ones.
    const bool durable = kind != DownloadKind::AddonArchive;
    // A complete body that passed its check takes the target's place.
    const auto takeBody = [&] {
        std::error_code ec;
        fs::rename(temporary, target, ec);
        if (ec) {
            gf_log(fmt::format("Could not replace {}: {}", target.string(), ec.message()));
            lf_removeQuietly(temporary);
            return false;
        }
        if (durable) gf_syncFolder(target.parent_path());
        return true;
    };
    try {
        std::uint64_t resumeFrom = 0;
        if (resumable) {
            temporary = fs::path(target).concat(partSuffix);
            resumeFrom = lf_partSize(temporary);
            // A part that came in whole before the program was ended (between its last byte and its
            // rename) passes the check of a complete body: it is taken as it is, without a request. Any
            // other part, a whole one that fails the check among them, is continued: the server answers
            // a whole one with "range not satisfiable", and the download begins again at its first byte.
            if (resumeFrom > 0 && lf_checkBody(kind, temporary, target).empty() &&
                gf_syncFiles({temporary}).empty()) {
                gf_log(fmt::format("{} is complete and sound: taken without downloading it again",
                                   temporary.string()));
                return takeBody();
            }
        } else {
            temporary = lf_temporaryPath(target);
            // The name is new (a tag of this process and a counter); whatever lies there is a leftover.
            std::error_code ignored;
            if (fs::is_symlink(temporary, ignored) || fs::exists(temporary, ignored))
                lf_removeQuietly(temporary);
        }
        TransferEnd ended;
        bool writeFailed = false;
        // A resumed transfer that the server cannot continue (it sends the whole file, or the part is
        // longer than the file) begins again at its first byte, once.
        for (int attempt = 0;; ++attempt) {
            std::ofstream file(temporary,
                               std::ios::binary | (resumeFrom > 0 ? std::ios::app : std::ios::trunc));
            if (!file.is_open()) {
                gf_log(fmt::format("Could not open output file: {}", target.string()));
                return false;
            }
            if (resumeFrom > 0)
                gf_log(fmt::format("Resuming the download of {} at byte {}", url, resumeFrom));
            Transfer transfer;
            transfer.curl = handle.get();
            transfer.file = &file;
            transfer.limit = gf_downloadSizeLimit(kind);
            transfer.written = resumeFrom;
            transfer.resumeFrom = resumeFrom;
            transfer.abort = lf_testSettings().abort ? lf_testSettings().abort : &runControl.close;
            transfer.notice = DownloadNotice::current();
            transfer.started = std::chrono::steady_clock::now();
            curl_easy_reset(handle.get());
            ended = lf_transfer(handle.get(), url, kind, transfer);
            curl_easy_reset(handle.get());
            file.close();
            writeFailed = transfer.writeFailed || file.fail();
            const bool notContinued = ended.code == CURLE_RANGE_ERROR || transfer.rangeRefused ||
                                      (ended.code == CURLE_HTTP_RETURNED_ERROR && ended.status == 416);
            if (resumeFrom == 0 || attempt > 0 || !notContinued) break;
            gf_log(fmt::format("The server does not continue the download of {}: it begins again", url));
            resumeFrom = 0;
        }
        std::string failure = ended.failure;
        bool flushed = !writeFailed;
        if (flushed && failure.empty() && durable) flushed = gf_syncFiles({temporary}).empty();
        if (failure.empty() && !flushed) failure = curl_easy_strerror(CURLE_WRITE_ERROR);
        if (!failure.empty()) {
            // A failure after a redirect names the URL it came from (a refused target among them). A
            // transfer that the close broke off is no error of the download.
            if (ended.code == CURLE_ABORTED_BY_CALLBACK && gf_downloadsAborted())
                gf_log(fmt::format("Download of {} broken off by the close", url));
            else if (ended.url.empty() || ended.url == url)
                gf_log(fmt::format("Download error: '{}' for {}", failure, url));
            else
                gf_log(
                    fmt::format("Download error: '{}' for {} (redirected from {})", failure, ended.url, url));
            // What a cut transfer of the installer brought stays for the next start.
            if (resumable && !writeFailed && lf_cutShort(ended.code) && lf_partSize(temporary) > 0)
                gf_log(fmt::format("{} kept: the download goes on from there at the next start",
                                   temporary.string()));
            else
                lf_removeQuietly(temporary);
            return false;
        }
        if (const std::string why = lf_checkBody(kind, temporary, target); !why.empty()) {
            gf_log(fmt::format("Downloaded file from {} failed its check: {}", url, why));
            lf_removeQuietly(temporary);
            return false;
        }
        return takeBody();
    } catch (const std::exception& e) {
        gf_log(fmt::format("Downloader exception: '{}', {} => {}", e.what(), url, target.string()));
        if (!temporary.empty() && !resumable) lf_removeQuietly(temporary);
        return false;
    }
}

bool gf_downloadsAborted() {
    const std::atomic<bool>* abort = lf_testSettings().abort ? lf_testSettings().abort : &runControl.close;
    return abort->load();
}

void gf_logDownloadFailure(std::string_view text) {
    if (gf_downloadsAborted())
        gf_log(fmt::format("{} (broken off by the close)", text));
    else
        gf_logError(text);
}

std::string gf_downloadFolderUrl() {
    const auto& test = lf_testSettings();
    std::string base;
    if (test.baseUrlSet)
        base = test.baseUrl;
    else if (const auto env = os::environmentVariable("SKYLOOM_DOWNLOAD_URL"))
        base = *env;
    else
        base = SKYLOOM_DEFAULT_DOWNLOAD_URL;
    if (base.empty()) return {};
    if (base.back() != '/') base += '/';
    return base + "downloads/";
}

bool gf_downloadDataFile(const std::string& fileName, const fs::path& target) {
    DownloadHandle handle = gf_makeDownloadHandle();
    const std::string folder = gf_downloadFolderUrl();
    if (folder.empty()) return false;
    const std::string url = fmt::format("{}{}/{}", folder, gf_programVersion.major, fileName);
    const bool ok = Downloader(handle, url, target, true, DownloadKind::DataFile);
    if (ok)
        gf_log(fmt::format("Downloaded '{}' to '{}'", url, target.string()));
    else
        gf_logDownloadFailure(fmt::format("Downloading '{}' failed !", url));
    return ok;
}

bool gf_downloadArchivedFile(const std::string& serverPath, const fs::path& target) {
    std::string folder = gf_downloadFolderUrl();
    if (folder.empty() || !serverPath.starts_with("downloads/")) return false;
    folder.resize(folder.size() - std::string_view("downloads/").size());
    DownloadHandle handle = gf_makeDownloadHandle();
    return Downloader(handle, folder + serverPath, target, true, DownloadKind::AirportFile);
}

DownloadTestSettings& gf_downloadTestSettings() {
    return lf_testSettings();
}

void gf_resetDownloadsForTests() {
    lf_testSettings() = DownloadTestSettings{};
}
