/*
 * Tests the two installers of the update step against a local site. gf_installNewVersion unpacks
 * the program installer archive into work/new_version. gf_downloadSimAddon turns the add-on
 * archive into .txt files in an add-on folder, which a MadeFiles list in work/airports tracks. The
 * InstallerTest fixture builds archives under the site folder, seeds a previous add-on and reads
 * the saved list back; each test then compares whole folder trees and log text. Refused or damaged
 * archives must leave the work folder, the list and the add-on version setting as they were.
 */
#include "platform/os/files.h"
#include "platform/testing/files.h"
#include "refdata/made_files.h"
#include "tests/update/update_fixture.h"
#include "update/installers.h"

#ifndef _WIN32
#include "tests/support/as_nobody.h"

#include <unistd.h>
#endif

namespace update_test {
namespace {

// The version the web list offers in every test; gf_installerZipName builds the installer
// archive's name from it, and after an add-on update the version setting reads "11.10.6".
const VersionData web{11, 10, 6};

class InstallerTest : public UpdateTest {
protected:
    // Uses gf_installerZipName so the served name and the name the installer asks for always
    // agree.
    fs::path installerZip() const { return site / "downloads/release" / gf_installerZipName(web); }
    fs::path addonZip() const { return site / "downloads/mysimaddon24/my_simaddon2024.zip"; }
    // Add-on entries land here as .txt files; because the list lives one level up, its keys carry
    // the folder name, e.g. "my_simaddon/EHAM.txt".
    fs::path addonFolder() const { return work / "airports/my_simaddon"; }

    // Two files of the previous add-on (in the list of program-made files) and a file of the user's own
    // in the add-on folder.
    void previousAddon() {
        fs::create_directories(addonFolder());
        // The list lives in the add-on folder's parent, the same place madeList and the installer
        // read it from.
        MadeFiles made(work / "airports");
        ASSERT_TRUE(made.writeAndRecord(addonFolder() / "OLD1.txt", "old add-on airport"));
        ASSERT_TRUE(made.writeAndRecord(addonFolder() / "EHAM.txt", "old EHAM"));
        ASSERT_TRUE(made.save());
        // Written without writeAndRecord, so it is not in the list and counts as the user's own
        // file.
        writeFile(addonFolder() / "mine.txt", "the user's own airport");
        // A version below `web`, so the next gf_downloadSimAddon fetches the archive.
        MYSIMADDON24_VERSION.setValue("1.0.0");
    }

    // Loads the saved list from disk and returns its keys in the order entries() yields them; a
    // failed load is only an expectation failure, so the caller's comparison still runs.
    std::vector<std::string> madeList() {
        MadeFiles made(work / "airports");
        EXPECT_TRUE(made.load());
        std::vector<std::string> keys;
        for (const auto& [key, hash] : made.entries())
            keys.push_back(key);
        return keys;
    }
};

TEST_F(InstallerTest, TheLastEntryOfTheInstallerArchiveEndsUpAloneInNewVersion) {
    // The expected tree holds only the last file entry, renamed install_new_version.exe; the
    // earlier file and the folder entry leave nothing.
    makeZip(installerZip(), {{"first.exe", "ONE"}, {"folder/", ""}, {"second.exe", "TWO"}});
    // A leftover from an earlier update that must be gone afterwards, so new_version is emptied
    // before the installer goes in.
    writeFile(work / "new_version/stale.txt", "from an earlier update");
    EXPECT_EQ(gf_installNewVersion(web), true);
    EXPECT_EQ(tree(work / "new_version"),
              (std::map<std::string, std::string>{{"install_new_version.exe", "TWO"}}));
    // The renamed installer and the downloaded archive must both be absent from work itself,
    // although the log names the archive's download path there.
    EXPECT_FALSE(fs::exists(work / "install_new_version.exe"));
    EXPECT_FALSE(fs::exists(work / gf_installerZipName(web)));
    EXPECT_NE(logText().find("Downloaded " + (work / gf_installerZipName(web)).string()), std::string::npos);
}

TEST_F(InstallerTest, ARefusedOrDamagedInstallerEntryFailsTheInstall) {
    writeFile(work / "new_version/install_new_version.exe", "the version prepared before");
    // Snapshot of the prepared folder; each failure below must leave it exactly as it is.
    const auto before = tree(work / "new_version");
    // A backslash entry that climbs out of the target; the log shows it with forward slashes, so
    // separators are normalised before the check.
    makeZip(installerZip(), {{"setup.exe", "GOOD"}, {"..\\evil.exe", "EVIL"}});
    EXPECT_FALSE(gf_installNewVersion(web));
    EXPECT_NE(logText().find("Refused entry '../evil.exe' in "), std::string::npos);
    EXPECT_EQ(tree(work / "new_version"), before);
    EXPECT_FALSE(fs::exists(work / "install_new_version.exe"));
    // The climbing entry must not have been written next to the temp folder.
    EXPECT_FALSE(fs::exists(temp / "evil.exe"));
    EXPECT_FALSE(fs::exists(work / gf_installerZipName(web)));

    // new_version cannot be made: a file of that name is in the way.
    makeZip(installerZip(), {{"setup.exe", "GOOD"}});
    fs::remove_all(work / "new_version");
    // A plain file named new_version makes directory creation fail; that file must survive
    // unchanged.
    writeFile(work / "new_version", "a file");
    EXPECT_FALSE(gf_installNewVersion(web));
    EXPECT_NE(logText().find("Could not create directory " + (work / "new_version").string()),
              std::string::npos);
    EXPECT_EQ(readFile(work / "new_version"), "a file");
    EXPECT_FALSE(fs::exists(work / "install_new_version.exe"));
    fs::remove(work / "new_version");
    // Restores the prepared installer so the last case compares against the same snapshot.
    writeFile(work / "new_version/install_new_version.exe", "the version prepared before");

    // With no archive on the site, the download itself fails and the prepared folder stays as
    // before.
    fs::remove(installerZip());
    EXPECT_FALSE(gf_installNewVersion(web));
    EXPECT_NE(logText().find("Downloading program installer file version 11.10.6 failed"), std::string::npos);
    EXPECT_EQ(tree(work / "new_version"), before);
}

TEST_F(InstallerTest, AddonEntriesBecomeTextFilesAndReplaceOnlyThePreviousAddonFiles) {
    previousAddon();
    // Entries are flattened to their file names and .xml becomes .txt, so "airports\\LSZH.xml"
    // ends as LSZH.txt at the top of the add-on folder.
    makeZip(addonZip(), {{"EHAM.xml", "<new EHAM/>"}, {"airports/", ""}, {"airports\\LSZH.xml", "<LSZH/>"}});
    EXPECT_EQ(gf_downloadSimAddon(web), AddonResult::Updated);
    // OLD1.txt was recorded and is not in the new archive, so it goes; mine.txt was never
    // recorded, so it stays.
    EXPECT_EQ(tree(addonFolder()),
              (std::map<std::string, std::string>{{"EHAM.txt", "<new EHAM/>"},
                                                  {"LSZH.txt", "<LSZH/>"},
                                                  {"mine.txt", "the user's own airport"}}));
    EXPECT_EQ(madeList(), (std::vector<std::string>{"my_simaddon/EHAM.txt", "my_simaddon/LSZH.txt"}));
    EXPECT_EQ(MYSIMADDON24_VERSION.value(), "11.10.6");
    // Two files: the folder entry adds nothing to the count.
    EXPECT_NE(logText().find("my_simaddon2024.zip unzipped 2 files"), std::string::npos);
    // Neither the archive nor the staging folder stays.
    EXPECT_EQ(tree(work / "airports").count("my_simaddon.staging"), 0u);
    EXPECT_FALSE(fs::exists(work / "my_simaddon2024.zip"));
}

TEST_F(InstallerTest, TheUsersFilesAreNeitherReplacedNorRemoved) {
    previousAddon();
    // The user edited a file of the previous add-on and keeps one named like an entry of the new one.
    writeFile(addonFolder() / "OLD1.txt", "improved by the user");
    // mine.xml would become mine.txt, the user's unlisted file; that entry is skipped and logged,
    // so only 1 file counts as unzipped.
    makeZip(addonZip(), {{"EHAM.xml", "<new EHAM/>"}, {"mine.xml", "<add-on's own/>"}});
    EXPECT_EQ(gf_downloadSimAddon(web), AddonResult::Updated);
    EXPECT_EQ(tree(addonFolder()),
              (std::map<std::string, std::string>{{"EHAM.txt", "<new EHAM/>"},
                                                  {"OLD1.txt", "improved by the user"},
                                                  {"mine.txt", "the user's own airport"}}));
    EXPECT_NE(logText().find("mine.txt is left alone: it is your own file"), std::string::npos);
    EXPECT_NE(logText().find("my_simaddon2024.zip unzipped 1 files"), std::string::npos);
}

TEST_F(InstallerTest, AnUpdateLeavesTheFilesItWouldRewriteUnchangedInPlace) {
    previousAddon();
    // File identity, not content, is taken here to show below that an entry equal to the installed
    // file is not rewritten.
    const auto installed = os::fileIdentity(addonFolder() / "EHAM.txt");
    ASSERT_TRUE(installed);
    makeZip(addonZip(), {{"EHAM.xml", "old EHAM"}, {"LSZH.xml", "<LSZH/>"}});
    EXPECT_EQ(gf_downloadSimAddon(web), AddonResult::Updated);
    EXPECT_EQ(tree(addonFolder()),
              (std::map<std::string, std::string>{{"EHAM.txt", "old EHAM"},
                                                  {"LSZH.txt", "<LSZH/>"},
                                                  {"mine.txt", "the user's own airport"}}));
    // Same identity: the file stayed in place rather than being replaced by a copy.
    EXPECT_EQ(os::fileIdentity(addonFolder() / "EHAM.txt"), installed);
    EXPECT_EQ(madeList(), (std::vector<std::string>{"my_simaddon/EHAM.txt", "my_simaddon/LSZH.txt"}));
    EXPECT_NE(logText().find("my_simaddon2024.zip unzipped 2 files"), std::string::npos);

    // Of two entries with the same file name the last one counts, whether or not it matches the file in
    // place; and a file the user changed is still the user's.
    const struct {
        const char* name;
        const char* first;  // content of a/EHAM.xml
        const char* second; // content of b/EHAM.xml, the later entry
    } cases[] = {
        {"new, then as installed", "<new EHAM/>", "old EHAM"},
        {"as installed, then new", "old EHAM", "<new EHAM/>"},
    };
    // For both orders, the later entry wins on disk and the list records its content, so the file
    // counts as made and unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-seeds the previous add-on so each case starts from the same folder and list.
        previousAddon();
        makeZip(addonZip(), {{"a/EHAM.xml", c.first}, {"b/EHAM.xml", c.second}});
        EXPECT_EQ(gf_downloadSimAddon(web), AddonResult::Updated);
        EXPECT_EQ(readFile(addonFolder() / "EHAM.txt"), c.second);
        MadeFiles made(work / "airports");
        ASSERT_TRUE(made.load());
        EXPECT_TRUE(made.isMadeAndUnchanged(addonFolder() / "EHAM.txt"));
    }
    previousAddon();
    // A user edit that equals the new entry is still the user's file: it is left alone and logged.
    writeFile(addonFolder() / "EHAM.txt", "EHAM as the user wants it");
    makeZip(addonZip(), {{"EHAM.xml", "EHAM as the user wants it"}});
    EXPECT_EQ(gf_downloadSimAddon(web), AddonResult::Updated);
    EXPECT_EQ(readFile(addonFolder() / "EHAM.txt"), "EHAM as the user wants it");
    EXPECT_NE(logText().find("EHAM.txt is left alone: it is your own file"), std::string::npos);
}

TEST_F(InstallerTest, AnAddonIsFetchedWhenNewerOrWhenItsFolderIsEmpty) {
    makeZip(addonZip(), {{"EHAM.xml", "<EHAM/>"}});
    MYSIMADDON24_VERSION.setValue("11.10.6");
    writeFile(addonFolder() / "EHAM.txt", "installed");
    // At the installed version, with a file in the folder, nothing is requested from the server.
    EXPECT_EQ(gf_downloadSimAddon(web), AddonResult::UpToDate);
    EXPECT_EQ(server->totalRequests(), 0);

    // An empty folder makes the same version download again.
    fs::remove(addonFolder() / "EHAM.txt");
    EXPECT_EQ(gf_downloadSimAddon(web), AddonResult::Updated);
    EXPECT_EQ(readFile(addonFolder() / "EHAM.txt"), "<EHAM/>");
}

TEST_F(InstallerTest, HostileAddonArchivesChangeNothing) {
    // 10,001 entries, one more than the limit the log names.
    std::vector<ZipEntryContent> many;
    for (int i = 0; i < 10'001; ++i)
        many.push_back({fmt::format("A{:05}.xml", i), "x"});
    const struct {
        const char* name;
        std::vector<ZipEntryContent> entries;
        std::string logged;
        std::function<void(const fs::path&)> damage;
    } cases[] = {
        {"climbing", {{"EHAM.xml", "a"}, {"../x.xml", "x"}}, "Refused entry '../x.xml'", {}},
        {"absolute", {{"/abs/x.xml", "x"}}, "Refused entry '/abs/x.xml'", {}},
        {"drive", {{"C:\\x.xml", "x"}}, "Refused entry 'C:/x.xml'", {}},
        {"backslash climb", {{"a\\..\\..\\x.xml", "x"}}, "Refused entry 'a/../../x.xml'", {}},
        {"symlink", {{"link.xml", "/etc/passwd", true}}, "Refused entry 'link.xml'", {}},
        {"too many entries", many, "more than 10000", {}},
        {"inflates past its cap", {{"big.xml", std::string((16 << 20) + 1, '\0')}}, "above the limit", {}},
        {"checksum error",
         {{"a.xml", "checksummed content", false, true}},
         "CRC",
         [](const fs::path& p) { patchFile(p, "checksummed", "CHECKSUMMED"); }},
        {"cut off",
         {{"a.xml", std::string(4000, 'a')}},
         "failed its check",
         [](const fs::path& p) {
             const std::string bytes = readFile(p);
             // Drops the last 30 bytes, cutting off the archive's end.
             writeFile(p, bytes.substr(0, bytes.size() - 30));
         }},
    };
    previousAddon();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeZip(addonZip(), c.entries);
        if (c.damage) c.damage(addonZip());
        const auto before = tree(work);
        // Searching the log from this offset keeps earlier cases' lines from matching.
        const auto logBefore = logText().size();
        EXPECT_EQ(gf_downloadSimAddon(web), AddonResult::Failed);
        auto after = tree(work);
        after["Log.txt"] = before.at("Log.txt");
        EXPECT_EQ(after, before);
        EXPECT_NE(logText().find(c.logged, logBefore), std::string::npos) << logText().substr(logBefore);
        // A failed update leaves the previous add-on's version setting in place.
        EXPECT_EQ(MYSIMADDON24_VERSION.value(), "1.0.0");
    }
    // No refused entry was written outside the target in any case.
    EXPECT_FALSE(fs::exists(temp / "x.xml"));
    EXPECT_FALSE(fs::exists(work / "x.xml"));
}

#ifndef _WIN32 // POSIX program folders and accounts; the Windows ones: InstallerRights.* in platform_os_tests
// The notice for `folder` as an ordinary user sees it.
std::string noticeAsUser(const fs::path& folder) {
    // Runs the call under an unprivileged account and returns its result.
    return testing_support::runAsNobody([&] { return gf_installerNotice(folder); });
}

TEST_F(InstallerTest, TheNoticeTellsWhenTheInstallerNeedsAdministratorRights) {
    const std::string normal = "A new version is available.\nThe installer can be executed normally (no "
                               "Administrator rights required).";
    const std::string administrator = "A new version is available. Run the installer as Administrator";
    // A program folder the user may write, one under /usr the user cannot write (or that is gone), and
    // one under /opt.
    EXPECT_EQ(noticeAsUser(work), normal);
    EXPECT_EQ(noticeAsUser("/usr/share"), administrator);
    // A missing folder under /usr also asks for administrator rights.
    EXPECT_EQ(noticeAsUser("/usr/share/skyloom-not-installed"), administrator);
    // A path through /opt that leads into /usr/share gets the administrator notice too.
    EXPECT_EQ(noticeAsUser("/opt/../usr/share"), administrator);
    // A folder outside the program folders is never a reason, writable or not.
    EXPECT_EQ(noticeAsUser("/proc"), normal);
    // An elevated program may write anywhere.
    if (::geteuid() == 0) {
        EXPECT_EQ(gf_installerNotice("/usr/share"), normal);
    }
}
#endif

} // namespace
} // namespace update_test
