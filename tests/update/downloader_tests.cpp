/*
 * Runs Downloader and its helpers against the fixture's local server and checks the outcome on
 * disk and in the log. Each server fault is set per path with server->script, and settings and
 * hooks are changed through gf_downloadTestSettings and gf_coreHooks. A failed download must leave
 * the target's old bytes and write one error line naming the URL, and a successful one replaces
 * the target with the served bytes. No case may leave a second file next to the target. The
 * free-standing tests cover the URL policy, the folder URL taken from the environment and the text
 * of the progress line.
 */
#include "platform/os/process.h"
#include "platform/testing/process.h"
#include "tests/support/eventually.h"
#include "tests/update/update_fixture.h"

#include <chrono>
#include <regex>
#include <thread>

#include <fmt/format.h>

namespace update_test {
namespace {

// Written before each download, so any failed case must leave exactly these bytes in the target.
constexpr std::string_view oldContent = "the good old file\n";

class DownloaderTest : public UpdateTest {
protected:
    void SetUp() override {
        // The base fixture runs first, so its folders and server exist before the files below are
        // written.
        UpdateTest::SetUp();
        writeFile(site / "downloads/docs/ReleaseNotes.pdf", "%PDF release notes");
        target = work / "input" / "target.bin";
        writeFile(target, oldContent);
    }

    // A fresh handle per call keeps one case's connection state out of the next; reusing a single
    // handle is tested on its own below.
    bool download(const std::string& path, DownloadKind kind = DownloadKind::Document) {
        DownloadHandle handle = gf_makeDownloadHandle();
        return Downloader(handle, url(path), target, true, kind);
    }

    // Only the target is in its folder: no temporary file stayed behind.
    void expectNoTemporaryFiles() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(target.parent_path()))
            names.push_back(e.path().filename().string());
        // The whole listing is compared, so a leftover partial or temporary file of any name fails
        // the test.
        EXPECT_EQ(names, std::vector<std::string>{"target.bin"});
    }

    fs::path target;
};

TEST_F(DownloaderTest, FailuresKeepTheOldFileAndSuccessesReplaceIt) {
    // The limit is 1 << 20 = 1,048,576 bytes; both oversized cases send 2 << 20 = 2,097,152, twice
    // the limit.
    gf_downloadTestSettings().sizeLimit = 1 << 20;
    const std::string real = "/downloads/docs/ReleaseNotes.pdf";
    const struct {
        const char* name;
        std::string path;
        std::optional<ServedFault> fault;
        bool ok;
        std::string failedAt; // the redirect's target that the failure line names ("": the path's URL)
    } cases[] = {
        {"200", real, std::nullopt, true},
        {"404", "/f/404", ServedFault{ServedFault::Kind::Status, 404}, false},
        {"500", "/f/500", ServedFault{ServedFault::Kind::Status, 500}, false},
        {"missing file", "/downloads/nothing.pdf", std::nullopt, false},
        {"truncated", "/f/short", ServedFault{ServedFault::Kind::ShortBody}, false},
        {"declared too large", "/f/big", ServedFault{ServedFault::Kind::Oversized, 200, "", 2 << 20}, false},
        {"chunked too large", "/f/chunked",
         ServedFault{ServedFault::Kind::OversizedChunked, 200, "", 2 << 20}, false},
        {"stalled", "/f/stall", ServedFault{ServedFault::Kind::Stall}, false},
        {"trickle", "/f/trickle", ServedFault{ServedFault::Kind::Trickle}, false},
        {"302 followed", "/f/r1", ServedFault{ServedFault::Kind::Redirect, 302, "/f/r2"}, true},
        {"looping 302", "/f/loop", ServedFault{ServedFault::Kind::Redirect, 302, "/f/loop"}, false},
        {"302 to ftp", "/f/ftp", ServedFault{ServedFault::Kind::Redirect, 302, "ftp://127.0.0.1/x"}, false,
         "ftp://127.0.0.1/x"},
        {"302 to file", "/f/file", ServedFault{ServedFault::Kind::Redirect, 302, "file:///etc/passwd"}, false,
         "file:///etc/passwd"},
        {"302 to plain http elsewhere", "/f/http",
         ServedFault{ServedFault::Kind::Redirect, 302, "http://192.0.2.1/downloads/x"}, false,
         "http://192.0.2.1/downloads/x"},
    };
    // Scripted outside the table so that "302 followed" runs /f/r1 to /f/r2 to the real file: two
    // redirects, which still succeeds.
    server->script("/f/r2", ServedFault{ServedFault::Kind::Redirect, 302, real});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten each round, because an earlier successful case has replaced the target.
        writeFile(target, oldContent);
        // Cases without a fault are served straight from the site folder, where "missing file" has
        // no file.
        if (c.fault) server->script(c.path, *c.fault);
        // The log only grows, so the text after this mark holds only this download's lines.
        const auto before = logText().size();
        EXPECT_EQ(download(c.path), c.ok);
        const std::string log = logText().substr(before);
        if (c.ok) {
            EXPECT_EQ(readFile(target), "%PDF release notes");
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(readFile(target), oldContent);
            EXPECT_NE(log.find("Download error: '"), std::string::npos) << log;
            const std::string named =
                c.failedAt.empty() ? fmt::format("' for {}\n", url(c.path))
                                   : fmt::format("' for {} (redirected from {})\n", c.failedAt, url(c.path));
            EXPECT_NE(log.find(named), std::string::npos) << log;
        }
        expectNoTemporaryFiles();
    }
    // The loop ends after 5 redirects: the first request and five more.
    EXPECT_EQ(server->requests("/f/loop"), 6);
    // A redirect to another host over plain http is refused without a request there.
    EXPECT_NE(logText().find("Unsupported protocol"), std::string::npos);
}

TEST_F(DownloaderTest, AMissingTargetFolderFailsWithoutARequest) {
    // The server must see no request at all, so the output file has to be opened before any
    // connection is made.
    target = work / "no such folder" / "file.pdf";
    EXPECT_FALSE(download("/downloads/docs/ReleaseNotes.pdf"));
    EXPECT_NE(logText().find("Could not open output file: " + target.string() + "\n"), std::string::npos);
    EXPECT_EQ(server->totalRequests(), 0);
}

TEST_F(DownloaderTest, OneHandleServesTwoDownloadsAndANullHandleNone) {
    writeFile(site / "downloads/two.txt", "second");
    DownloadHandle handle = gf_makeDownloadHandle();
    EXPECT_TRUE(
        Downloader(handle, url("/downloads/docs/ReleaseNotes.pdf"), target, true, DownloadKind::Document));
    EXPECT_EQ(readFile(target), "%PDF release notes");
    EXPECT_TRUE(Downloader(handle, url("/downloads/two.txt"), target, false, DownloadKind::Document));
    EXPECT_EQ(readFile(target), "second");
    // A handle holding null with curl_easy_cleanup as its deleter; Downloader must fail on it
    // without touching the target.
    DownloadHandle none(nullptr, &curl_easy_cleanup);
    EXPECT_FALSE(Downloader(none, url("/downloads/two.txt"), target, true, DownloadKind::Document));
    expectNoTemporaryFiles();
}

TEST_F(DownloaderTest, ACloseRequestEndsAStalledTransfer) {
    // Limits far above the test's run time: only the close request can end the transfer early.
    gf_downloadTestSettings().limits = [](DownloadKind) {
        DownloadLimits limits;
        limits.lowSpeedTime = std::chrono::seconds(120);
        return limits;
    };
    server->script("/f/stall", ServedFault{ServedFault::Kind::Stall});
    // Starts true, so a false afterwards shows that the worker really finished with a failure.
    bool result = true;
    std::thread worker([&] { result = download("/f/stall"); });
    // Waiting for the request makes the close land while the transfer is stalled, not before it
    // starts.
    ASSERT_TRUE(testing_support::eventually([&] { return server->requests("/f/stall") == 1; }));
    const auto asked = std::chrono::steady_clock::now();
    abort = true;
    worker.join();
    // Sixty seconds is half the 120-second low-speed time, so an end within it can only come from
    // the close.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(60));
    EXPECT_FALSE(result);
    EXPECT_EQ(readFile(target), oldContent);
    // The close is no download error: the line says what broke the transfer off.
    const std::string log = logText();
    EXPECT_NE(log.find("Download of " + url("/f/stall") + " broken off by the close\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Download error"), std::string::npos) << log;
    EXPECT_EQ(log.find("Operation was aborted by an application callback"), std::string::npos) << log;
    expectNoTemporaryFiles();
}

TEST_F(DownloaderTest, EachKindChecksTheCompleteBodyBeforeReplacingTheTarget) {
    siteDataFile("dbase.enc", "<root><data/></root>");
    // Five thousand bytes of 'x' stand for a data file that fails its decryption check.
    writeFile(site / "downloads/broken.enc", std::string(5000, 'x'));
    writeFile(site / "downloads/page.json", "<html><body>maintenance</body></html>");
    writeFile(site / "downloads/array.json", "[1, 2]");
    writeFile(site / "downloads/good.json", R"({"msfs": {"major": 11, "minor": 0, "patch": 0}})");
    // The zip local-header signature followed by text: it starts like an archive but is not a
    // whole one.
    writeFile(site / "downloads/cut.zip", "PK\x03\x04 not a whole archive");
    makeZip(site / "downloads/good.zip", {{"EHAM.xml", "<root/>"}});
    writeFile(site / "downloads/airport.xml",
              "<root><meta><info name=\"author\" value=\"x\"/><info name=\"copyright\" value=\"c\"/>"
              "<info name=\"sim\" value=\"1\"/></meta></root>");
    // An airport file without its meta header must fail the AirportFile check.
    writeFile(site / "downloads/noheader.xml", "<root><stands/></root>");
    const struct {
        const char* path;
        DownloadKind kind;
        bool ok;
    } cases[] = {
        {"/downloads/11/dbase.enc", DownloadKind::DataFile, true},
        {"/downloads/broken.enc", DownloadKind::DataFile, false},
        {"/downloads/good.json", DownloadKind::VersionList, true},
        {"/downloads/page.json", DownloadKind::VersionList, false},
        {"/downloads/array.json", DownloadKind::VersionList, false},
        {"/downloads/good.zip", DownloadKind::AddonArchive, true},
        {"/downloads/cut.zip", DownloadKind::InstallerArchive, false},
        {"/downloads/airport.xml", DownloadKind::AirportFile, true},
        {"/downloads/noheader.xml", DownloadKind::AirportFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        writeFile(target, oldContent);
        EXPECT_EQ(download(c.path, c.kind), c.ok);
        // On success the target must hold exactly the served file's bytes.
        if (c.ok)
            EXPECT_EQ(readFile(target), readFile(site / fs::path(c.path).relative_path()));
        else
            EXPECT_EQ(readFile(target), oldContent);
        expectNoTemporaryFiles();
    }
    EXPECT_NE(logText().find("failed its check: not valid JSON"), std::string::npos);
    EXPECT_NE(logText().find("failed its check: does not decrypt"), std::string::npos);
}

TEST_F(DownloaderTest, TheServerCertificateMustBeTrustedAndNameTheHost) {
    // Without the test's certificate authority the system's store does not know the server.
    gf_downloadTestSettings().caFile.clear();
    EXPECT_FALSE(download("/downloads/docs/ReleaseNotes.pdf"));
    EXPECT_EQ(readFile(target), oldContent);

    // Trusted, but issued for another host name.
    startServer({true, "other.example"});
    EXPECT_FALSE(download("/downloads/docs/ReleaseNotes.pdf"));
    EXPECT_EQ(readFile(target), oldContent);
    expectNoTemporaryFiles();

    // A default server again, so a final success shows that the two failures came from the
    // certificates alone.
    startServer({});
    EXPECT_TRUE(download("/downloads/docs/ReleaseNotes.pdf"));
}

TEST(DownloadUrls, HttpsAnywhereHttpOnlyToLoopback) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://downloads.example.com/downloads/versions.json", true},
        {"HTTPS://downloads.example.com/x", true},
        {"http://downloads.example.com/x", false},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.1.2.3/x", true},
        {"http://localhost/x", true},
        {"http://[::1]:99/x", true},
        {"http://127.0.0.1.example.com/x", false},
        {"http://128.0.0.1/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gf_downloadUrlAllowed(c.url), c.allowed) << c.url;
}

TEST_F(DownloaderTest, PlainHttpToAnotherHostIsRefusedBeforeAnyConnection) {
    DownloadHandle handle = gf_makeDownloadHandle();
    // 192.0.2.1 is a documentation address; a connection attempt would end in a connect or timeout error.
    EXPECT_FALSE(
        Downloader(handle, "http://192.0.2.1/downloads/versions.json", target, true, DownloadKind::Document));
    // The refusal is logged with curl's "Unsupported protocol" text, like any other download
    // error.
    EXPECT_NE(
        logText().find("Download error: 'Unsupported protocol' for http://192.0.2.1/downloads/versions.json"),
        std::string::npos);
    EXPECT_EQ(readFile(target), oldContent);
}

TEST_F(DownloaderTest, TheFolderUrlComesFromTheEnvironmentWhenNoTestSetsIt) {
    // With baseUrlSet false the folder URL is read from SKYLOOM_DOWNLOAD_URL each call.
    gf_downloadTestSettings().baseUrlSet = false;
    os::setEnvironmentVariable("SKYLOOM_DOWNLOAD_URL", "https://maker.example/");
    // With or without a trailing slash in the variable, "downloads/" is joined after exactly one
    // slash; an empty variable gives an empty URL.
    EXPECT_EQ(gf_downloadFolderUrl(), "https://maker.example/downloads/");
    os::setEnvironmentVariable("SKYLOOM_DOWNLOAD_URL", "https://maker.example/base");
    EXPECT_EQ(gf_downloadFolderUrl(), "https://maker.example/base/downloads/");
    os::setEnvironmentVariable("SKYLOOM_DOWNLOAD_URL", "");
    EXPECT_EQ(gf_downloadFolderUrl(), "");
    // Unset again so later tests in the process see no variable.
    os::setEnvironmentVariable("SKYLOOM_DOWNLOAD_URL", std::nullopt);
}

} // namespace
} // namespace update_test

namespace update_test {
namespace {

// A slow download shows how far it has come in the line of its notice, at most every
// downloadProgressInterval, and the line is emptied at the end.
TEST_F(DownloaderTest, ASlowDownloadShowsItsProgressInTheStatusLine) {
    // The hook keeps a copy of the shared pointer, so the vector stays alive for as long as the
    // hook holds it.
    auto shown = std::make_shared<std::vector<std::string>>();
    gf_coreHooks().showMessage = [shown](std::string_view text, bool) { shown->emplace_back(text); };
    // 3,000 bytes at 2,000 a second: the server takes 1.4 s at least, whatever the load.
    writeFile(site / "downloads/docs/slow.pdf", std::string(3'000, 'p'));
    server->script("/downloads/docs/slow.pdf", ServedFault{.kind = ServedFault::Kind::Slow, .rate = 2'000});
    const auto started = std::chrono::steady_clock::now();
    {
        const DownloadNotice notice("slow.pdf");
        ASSERT_TRUE(download("/downloads/docs/slow.pdf"));
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(readFile(target), std::string(3'000, 'p'));

    // At least three: the opening text, one progress line and the emptied line.
    ASSERT_GE(shown->size(), 3u);
    EXPECT_EQ(shown->front(), "Downloading slow.pdf ...");
    EXPECT_EQ(shown->back(), "");
    const std::vector<std::string> progress(shown->begin() + 1, shown->end() - 1);
    for (const std::string& text : progress) {
        EXPECT_TRUE(text.starts_with("Downloading slow.pdf ... ")) << text;
        EXPECT_NE(text.find(" of 3.0 kB ("), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("/s")) << text;
    }
    // If elapsed were 1.5 s and the interval 0.5 s, at most 1.5 / 0.5 + 1 = 4 progress lines could
    // appear.
    EXPECT_LE(static_cast<long>(progress.size()), elapsed / downloadProgressInterval + 1);
}

// A resumed download's rate counts only what this transfer brings, not its part from before. The server
// sends a piece of 40 bytes, waits at least 100 ms, sends the next: when this transfer has n pieces, at
// least (n - 1) * 100 ms have passed since it began, whatever the load, so its rate can be no higher than
// its bytes over that time. (The part's bytes counted in, the line shows a rate far above it.)
TEST_F(DownloaderTest, AResumedDownloadShowsTheRateOfItsOwnBytes) {
    auto shown = std::make_shared<std::vector<std::string>>();
    gf_coreHooks().showMessage = [shown](std::string_view text, bool) { shown->emplace_back(text); };
    makeZip(site / "downloads/release/setup.zip", {{"setup.exe", std::string(850, 's'), false, true}});
    const std::string whole = readFile(site / "downloads/release/setup.zip");
    ASSERT_LT(whole.size(), 1'000u) << "the bytes are shown exactly below 1 kB";
    constexpr std::size_t rest = 600;
    // If the archive were 950 bytes, 350 would already be in the part file and 600 would be
    // fetched.
    const std::size_t kept = whole.size() - rest;
    target = work / "setup.zip";
    // The part file sits next to the target under its name plus ".part"; the download resumes from
    // its size.
    writeFile(fs::path(target).concat(".part"), whole.substr(0, kept));
    // 400 bytes a second are pieces of 40 bytes every 100 ms, as the test's comment counts them.
    server->script("/downloads/release/setup.zip", ServedFault{.kind = ServedFault::Kind::Slow, .rate = 400});
    gf_downloadTestSettings().limits = [](DownloadKind) {
        DownloadLimits limits;
        limits.lowSpeedBytes = 1; // the server is slow on purpose
        return limits;
    };
    {
        const DownloadNotice notice("setup.zip");
        ASSERT_TRUE(download("/downloads/release/setup.zip", DownloadKind::InstallerArchive)) << logText();
    }
    EXPECT_EQ(readFile(target), whole);
    // Exactly one range request, starting at the kept size: the part was resumed, not fetched
    // again from the start.
    EXPECT_EQ(server->ranges("/downloads/release/setup.zip"),
              std::vector<std::int64_t>{static_cast<std::int64_t>(kept)});

    // The byte counts stay below 1 kB and so are always in B, while the rate may be shown in B or
    // kB.
    const std::regex line(R"(Downloading setup\.zip \.\.\. (\d+) B of (\d+) B \(\d+%\), ([\d.]+) (B|kB)/s)");
    int checked = 0;
    for (const std::string& text : *shown) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        EXPECT_EQ(std::stoul(m[2].str()), whole.size()) << text;
        const std::size_t own = std::stoul(m[1].str()) - kept;
        const std::size_t pieces = (own + 39) / 40;
        // With a single piece the time bound is zero, so no highest rate follows.
        if (pieces < 2) continue;
        const double rate = std::stod(m[3].str()) * (m[4].str() == "kB" ? 1000.0 : 1.0);
        // With 200 of this transfer's own bytes, pieces = 5 and the highest rate is 200 / (4 ×
        // 0.1) = 500 B/s.
        const double highest = static_cast<double>(own) / (static_cast<double>(pieces - 1) * 0.1);
        const double shownAs = m[4].str() == "kB" ? 50.0 : 0.5; // the rounding of the text
        EXPECT_LE(rate, highest + shownAs) << text;
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no line of the transfer under way";
}

// 999 of 2,000 is 49.95% and is shown as 49; 1.3 MB in 5 s is 260.0 kB/s; 3,000 of a declared
// 2,000 is shown as 100%; with no total the "of" part is left out.
TEST(DownloadProgress, TheStatusLineShowsBytesOfTheTotalAndTheRate) {
    using std::chrono::milliseconds;
    const struct {
        std::uint64_t bytes;
        std::uint64_t total;
        std::uint64_t transferred;
        milliseconds elapsed;
        const char* text;
    } cases[] = {
        {0, 0, 0, milliseconds(0), "Downloading airports.enc ... 0 B, 0 B/s"},
        {999, 2'000, 999, milliseconds(1'000), "Downloading airports.enc ... 999 B of 2.0 kB (49%), 999 B/s"},
        {1'300'000, 3'400'000, 1'300'000, milliseconds(5'000),
         "Downloading airports.enc ... 1.3 MB of 3.4 MB (38%), 260.0 kB/s"},
        {7'000'000, 0, 7'000'000, milliseconds(2'000), "Downloading airports.enc ... 7.0 MB, 3.5 MB/s"},
        // A server that sends more than it declared.
        {3'000, 2'000, 3'000, milliseconds(1'000),
         "Downloading airports.enc ... 3.0 kB of 2.0 kB (100%), 3.0 kB/s"},
        // A resumed download: its part counts in the bytes, not in the rate.
        {1'300'000, 3'400'000, 100'000, milliseconds(5'000),
         "Downloading airports.enc ... 1.3 MB of 3.4 MB (38%), 20.0 kB/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gf_downloadProgressText("airports.enc", c.bytes, c.total, c.transferred, c.elapsed),
                  c.text);
}

} // namespace
} // namespace update_test
