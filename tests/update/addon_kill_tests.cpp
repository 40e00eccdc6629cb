#include "refdata/made_files.h"
#include "tests/support/build_paths.h"
#include "tests/support/kill_while_saving.h"
#include "tests/update/update_fixture.h"
#include "update/installers.h"

#include <chrono>
#include <random>

namespace update_test {
namespace {

// Two versions of the add-on that share most names with other contents, and each has names of its own
// (the other version's are removed when it is installed).
std::vector<ZipEntryContent> addonVersion(const std::string& version, int files) {
    std::vector<ZipEntryContent> entries;
    for (int i = 0; i < files; ++i) {
        const std::string name =
            version == "b" && i % 5 == 0 ? fmt::format("B{:03}", i) : fmt::format("A{:03}", i);
        entries.push_back(
            {name + ".xml", fmt::format("{} version {} of {}\n{}", name, version, i,
                                        std::string(static_cast<std::size_t>(200 + i * 37), 'x'))});
    }
    return entries;
}

class AddonKillTest : public UpdateTest {
protected:
    fs::path addonFolder() const { return work / "airports/my_simaddon"; }

    // The install as the download runs it: with the list of the airports folder loaded first.
    std::optional<std::size_t> install(const fs::path& zip) {
        MadeFiles made(work / "airports");
        if (!made.load()) return std::nullopt;
        return gf_installAddonArchive(zip, made);
    }

    // Every file of the add-on folder as the list names it (the list as a start would load it).
    ::testing::AssertionResult listAndFilesAgree() {
        MadeFiles made(work / "airports");
        if (!made.load()) return ::testing::AssertionFailure() << "the list cannot be read";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(addonFolder(), ec)) {
            if (made.state(entry.path()) != MadeFiles::State::unchanged)
                return ::testing::AssertionFailure() << entry.path() << " is not the program's any more";
        }
        return ::testing::AssertionSuccess();
    }
};

// An install killed at any moment leaves every file of the add-on the program's: a later install owns
// and rewrites every one of them, with no file taken for the user's.
TEST_F(AddonKillTest, AnInstallKilledAtAnyMomentLeavesEveryFileTheProgramsOwn) {
    makeZip(work / "addon-a.zip", addonVersion("a", 24));
    makeZip(work / "addon-b.zip", addonVersion("b", 24));
    // The kills are spread over a whole install: how long one takes here, measured once.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(install(work / "addon-a.zip"));
    const auto span =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    fs::remove_all(addonFolder());
    fs::remove(work / "airports/made_files.txt");
    std::mt19937 engine(4711);
    std::uniform_int_distribution<testing_support::KillDelay> delays(
        0, static_cast<testing_support::KillDelay>(span.count() * 6 / 5 + 2000));
    for (int round = 0; round < 220; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(testing_support::killSaveLoopAfter(testing_support::builtFile("addon_install_loop"),
                                                       work.string(), 1, delays(engine)));
        ASSERT_TRUE(listAndFilesAgree());
    }

    const auto last = addonVersion("c", 24);
    makeZip(work / "addon-c.zip", last);
    const auto count = install(work / "addon-c.zip");
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, last.size());
    std::map<std::string, std::string> expected;
    for (const auto& entry : last)
        expected[entry.name.substr(0, entry.name.size() - 4) + ".txt"] = entry.content;
    EXPECT_EQ(tree(addonFolder()), expected);
    EXPECT_EQ(logText().find("your own file"), std::string::npos) << logText();
    EXPECT_FALSE(fs::exists(work / "airports/my_simaddon.staging"));
    EXPECT_TRUE(listAndFilesAgree());
}

} // namespace
} // namespace update_test
