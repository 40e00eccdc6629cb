/*
 * Sets up a fresh working folder for each livery test and the helpers that feed it. SetUp resets
 * the settings, the reference data and the livery state, points the user folder and the input
 * folder inside the temporary folder, creates the output report folders, installs the catalogue
 * hooks, turns random choice off and opens the log. TearDown undoes the same state. Tests derive
 * from LiveryTest and, after SetUp, call its helpers to build the tables from a livery list, write
 * the scanned-liveries file or an encrypted registration data file, and check whole log lines.
 */
#pragma once
// Helpers for the livery catalogue tests: a temporary working folder with the log, the input folder of
// the data files and the per-user folder inside it, a small type database, and livery lists.

#include "tests/core/test_support.h"

#include "liveries/livery_catalogue.h"
#include "liveries/livery_choice.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "liveries/regcodes.h"

#include "core/hooks.h"
#include "core/program_paths.h"
#include "core/settings.h"
#include "core/version.h"
#include "core/xml.h"

#include "refdata/data_files.h"
#include "refdata/dbase.h"
#include "refdata/refdata.h"
#include "refdata/regcodes.h"
#include "refdata/type_lookups.h"

#include "tools/datapack/datapack.h"

#include <pugixml.hpp>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace livery_testing {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::splitLines;
using testing_support::writeFile;

inline LiveryData livery(std::string airl, std::string type, std::string title, std::string atcid = {},
                         bool cargo = false) {
    // An empty atcid means no in-line registration, and cargo chooses the cargo tables. The
    // remaining numeric field is always 0 here.
    return LiveryData{std::move(airl), std::move(type), std::move(title), std::move(atcid), 0, cargo};
}

// A window control that remembers what it was told.
class FakeControl : public GuiControl {
public:
    // Records enable and check calls in public fields that tests read. Text and choice calls are
    // ignored.
    void enable(bool on) override { enabled = on; }
    bool isEnabled() const override { return enabled; }
    void setChecked(bool on) override { checked = on; }
    void setText(const std::string&) override {}
    void fillChoices(const std::vector<std::string>&, std::optional<std::size_t>) override {}
    void selectChoice(std::size_t) override {}

    // Both fields start true, so a test can see a change to false.
    bool enabled = true;
    bool checked = true;
};

// Writes input/AIG-regcodes.enc from (title, registrations separated by ",", special) rows.
struct AigRow {
    std::string title;
    // An empty string gives a row without registrations, which gf_readAigDontUseTitles collects as
    // a don't-use title.
    std::string regs;
    bool special = false;
};

class LiveryTest : public testing_support::WorkingFolderTest {
protected:
    void SetUp() override {
        WorkingFolderTest::SetUp();
        gf_resetSettingsForTests();
        // The user folder must be set and created before openLog and before any settings are
        // saved, because parameters.xml is written into it.
        gf_setUserFolder(folder / "user");
        fs::create_directories(folder / "user");
        gf_resetRefdata();
        gf_resetLiveriesForTests();
        // refdataInputFolder() returns a reference, so this assignment redirects where the data
        // files and my_regcodes are read from.
        refdataInputFolder() = folder / "input";
        fs::create_directories(folder / "input");
        // The registration reports are written here: OfflineRegcodes.txt into info and
        // InlineRegcodes.txt into errors.
        fs::create_directories(folder / "output" / "info");
        fs::create_directories(folder / "output" / "errors");
        gf_installLiveryCatalogueHooks();
        // With random choice off, pickers return the first candidate, which keeps the expectations
        // fixed.
        gf_coreHooks().randomEnabled = [] { return false; };
        openLog();
    }
    void TearDown() override {
        gf_resetLiveriesForTests();
        gf_resetRefdata();
        gf_resetSettingsForTests();
        // The user folder is cleared before the base class removes the temporary folder, so no
        // later code writes into a folder that is gone.
        gf_setUserFolder({});
        WorkingFolderTest::TearDown();
    }

    // The tables as the processing builds them, from the given liveries (sorted first), without a file.
    void buildTables(std::initializer_list<LiveryData> liveries) {
        scannedLiveries.assign(liveries.begin(), liveries.end());
        // The tables are built from the sorted list. The list is cleared afterwards, and tests
        // still read titles from the tables, which shows the tables do not rely on it.
        gf_sortLiveries(scannedLiveries);
        gf_buildLiveryTables({});
        scannedLiveries.clear();
    }

    void writeScannedFile(std::initializer_list<LiveryData> liveries) {
        scannedLiveries.assign(liveries.begin(), liveries.end());
        // An ASSERT failure here returns only from this helper, and the calling test goes on
        // running.
        ASSERT_TRUE(lf_writeScannedLiveries(gf_liveriesScannedPath()));
        scannedLiveries.clear();
    }

    void writeAigFile(std::initializer_list<AigRow> rows) {
        pugi::xml_document doc;
        MetaData meta;
        meta.version = gf_programVersion.toString();
        meta.setSim(1);
        gf_writeMetaData(doc, meta);
        // The rows go under the root element that gf_writeMetaData wrote. pugixml's child() gives
        // an empty node if there is no such element, and appending to an empty node adds nothing.
        pugi::xml_node list = doc.child("root").append_child("AIG-regcodes");
        for (const AigRow& row : rows) {
            pugi::xml_node liv = list.append_child("livery");
            liv.append_attribute("title").set_value(row.title.c_str());
            liv.append_attribute("reg").set_value(row.regs.c_str());
            if (row.special) liv.append_attribute("special").set_value("true");
        }
        // The plain file is kept outside the input folder, so it cannot be taken for the decrypted
        // AIG-regcodes.xml whose absence some tests check.
        const fs::path plain = folder / "aig-plain.xml";
        ASSERT_TRUE(doc.save_file(plain.c_str()));
        datapack::encryptDataFile(plain, folder / "input" / "AIG-regcodes.enc");
    }

    std::vector<std::string> logLines() { return splitLines(logText()); }
    // Compares whole lines exactly, rereading the log on each call, so a substring of a line does
    // not match.
    bool logHas(std::string_view line) {
        for (const std::string& l : logLines())
            if (l == line) return true;
        return false;
    }
};

} // namespace livery_testing
