// The updates in the program's run: the start-up's update check against a loopback server, before the
// reference data are read, and the parking files' fetch of archived airport files.

#include "app/wiring.h"
#include "app/worker.h"
#include "engine/base/park_airport.h"
#include "refdata/airport_files.h"
#include "refdata/data_files.h"
#include "run_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/http_test_server.h"
#include "tools/datapack/datapack.h"
#include "update/downloader.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the parent folders first, so a nested server path such as
// site/downloads/MSFS/archive/stock can be written in one call.
void writeAll(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Read once, when the test program starts, from the source tree's data set. It is both what the
// server offers and what the first test expects the decrypted read to return.
const std::string newDbase = readAll(fs::path(testing_support::sourceFolder()) / "data/dbase.xml");

class UpdatesRunTest : public RunTest {
protected:
    // Each test gets its own root holding three folders: work, with an old encrypted type database
    // in input; site, served over loopback, with a newer encrypted database under downloads/11 and
    // a versions.json announcing 2.0.0; and an msfs folder with Community and Official subfolders,
    // which the install-path setting points at and which is saved.
    void SetUp() override {
        RunTest::SetUp();
        work = root / "work";
        site = root / "site";
        packages = root / "msfs";
        fs::create_directories(packages / "Community");
        fs::create_directories(packages / "Official");
        MSFS_INSTALL_PATH.setValue(packages.string());
        MSFS_INSTALL_PATH.save();
        refdataInputFolder() = work / "input";
        encrypt("<dbase>old</dbase>", work / "input/dbase.enc");
        // The server's newer type database is the data set's: a download must be a sound data file.
        encrypt(newDbase, site / "downloads/11/dbase.enc");
        writeAll(site / "downloads/versions.json", R"({"dbase": {"major": 2, "minor": 0, "patch": 0}})");
        // The server serves the site folder. The download settings take its base URL and CA file,
        // so the downloader reaches this server and accepts its certificate rather than the
        // default address.
        server = std::make_unique<testing_support::HttpTestServer>(site);
        auto& t = gf_downloadTestSettings();
        t.baseUrl = server->baseUrl();
        t.baseUrlSet = true;
        t.caFile = server->caFile();

        // The program is wired first so that the real update check can be captured below; the
        // other steps wired here are then replaced by recorders.
        gf_wireProgram();
        // Every step but the update check records itself; reading the type database reads the file.
        auto& s = gf_runSteps();
        auto record = [this](const char* name) { return [this, name] { steps.push_back(name); }; };
        s.startParameters = record("parameters");
        // Wrapping keeps the real check and its result while recording where it falls in the order
        // of steps.
        const auto check = s.checkForUpdates;
        s.checkForUpdates = [this, check] {
            steps.push_back("updates");
            return check();
        };
        // Decrypts whatever sits at input/dbase.enc at the moment of the read. The recorded text
        // therefore shows whether the update replaced the old file before reading began.
        s.readDbase = [this] {
            steps.push_back("dbase");
            const fs::path plain = root / "dbase.xml";
            if (!gf_streamDecrypt(work / "input/dbase.enc", plain)) return false;
            readDbase.push_back(readAll(plain));
            return true;
        };
        s.readAirports = [this] {
            steps.push_back("airports");
            return true;
        };
        s.scanLiveries = record("scan liveries");
        s.processScannedLiveries = record("process liveries");
        s.scanAddonAirports = record("scan airports");
        s.createFlightPlanFolder = record("flight plans");
        s.readMyParkAirports = record("park airports");
        s.reserveContainers = record("main run");
        // The sim never runs. Time comes from the fixture's clock, and each sleep advances that
        // clock instead of waiting, so the run ends as soon as the stop is due.
        s.simRunning = [] { return false; };
        s.now = [this] { return now; };
        s.sleep = [this](std::chrono::milliseconds d) { advance(d); };
        s.joinSimClient = nullptr;
    }

    // The program is unwired before the server goes, then the downloads' state and the input
    // folder are reset, so the next test starts from the defaults.
    void TearDown() override {
        gf_unwireProgram();
        server.reset();
        gf_resetDownloadsForTests();
        refdataInputFolder() = "input";
        RunTest::TearDown();
    }

    // The plain text passes through root/plain.xml, which each call overwrites.
    void encrypt(const std::string& plain, const fs::path& target) {
        const fs::path source = root / "plain.xml";
        writeAll(source, plain);
        fs::create_directories(target.parent_path());
        datapack::encryptDataFile(source, target);
    }

    // Asks for a stop one second past the time slept so far, then runs the traffic thread until
    // that stop ends it.
    void runUntilClosed() {
        at(slept + 1s, [] { gf_requestStop(StopReason::UserClosedSim, 0); });
        trafficThread();
    }

    fs::path work, site, packages;
    std::unique_ptr<testing_support::HttpTestServer> server;
    std::vector<std::string> steps;
    std::vector<std::string> readDbase;
};

// steps[0] is "parameters", so the check must come right after the start parameters and before the
// type database is read. A later run on the same process, with freshStart off, must not ask the
// server again: the request count stays at 1.
TEST_F(UpdatesRunTest, AFreshStartFetchesNewerDataBeforeItIsReadAndARestartDoesNotCheck) {
    runUntilClosed();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[1], "updates");
    EXPECT_EQ(steps[2], "dbase");
    EXPECT_EQ(readDbase, std::vector<std::string>{newDbase});
    EXPECT_EQ(DBASE_VERSION.value(), "2.0.0");
    EXPECT_EQ(server->requests("/downloads/versions.json"), 1);

    steps.clear();
    // Clearing the run control and the fresh-start flag stands for a restart inside the same
    // process.
    runControl.reset();
    freshStart = false;
    runUntilClosed();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "updates"), 0);
    EXPECT_EQ(server->requests("/downloads/versions.json"), 1);
}

TEST_F(UpdatesRunTest, AnArchivedAirportFileArrivesThroughTheParkingFilesFetch) {
    const std::string apf = "<root><meta><info name=\"author\" value=\"Skyloom\"/><info name=\"copyright\" "
                            "value=\"c\"/><info name=\"sim\" value=\"1\"/></meta></root>";
    // The sim choice "MSFS 2020" selects the MSFS folder of the archive on the server.
    writeAll(site / "downloads/MSFS/archive/stock/LSZH.xml", apf);
    SIM_CHOICE.setValue("MSFS 2020");
    const fs::path target = work / "airports/park_airport.xml";
    // An empty result means the fetch succeeded. The file must arrive byte for byte, with exactly
    // one request.
    EXPECT_EQ(gf_downloadArchivedApf("archive/stock/LSZH.xml", target), "");
    EXPECT_EQ(readAll(target), apf);
    EXPECT_EQ(server->requests("/downloads/MSFS/archive/stock/LSZH.xml"), 1);
}

} // namespace
