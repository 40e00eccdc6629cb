// Learned parking files that cannot be read: what the log says of them and of their copy.

#include "tests/engine/base/park_airport_fixture.h"

#include "tests/support/links.h"

using namespace parking_test;

namespace {

class LearnedFileRead : public ParkingTest {
protected:
    void SetUp() override {
        ParkingTest::SetUp();
        writeAt(reference,
                apfXml({{"airport_name", "Zurich"}, {"publisher", "FlyTampa"}, {"altitude", "1416"}},
                       standXml("A1", 47.0, 8.0)));
    }

    const std::string reference = "airports/my_thirdparty/LSZH.xml";
    const fs::path learned = "airports/learned/thirdparty/FlyTampa/LSZH.xml";
    const fs::path generation = "airports/learned/thirdparty/FlyTampa/LSZH0.xml";
};

#ifndef _WIN32 // Wine does not show a link that leads nowhere
// A learned file that is a link to a file that is not there (a synced folder not mounted yet): refused
// and left as it is, with no copy made and none claimed.
TEST_F(LearnedFileRead, ALinkToAMissingFileIsRefusedAndNoCopyIsClaimed) {
    fs::create_directories((dir / learned).parent_path());
    testing_support::makeFileLink(dir / "elsewhere/LSZH.xml", dir / learned);
    const std::size_t before = logText().size();
    ASSERT_EQ(read(reference), "");
    EXPECT_TRUE(park().learnedFileRefused);
    EXPECT_EQ(parkPositions.size(), 1u);
    const std::string log = logText().substr(before);
    EXPECT_NE(log.find("==> airports/learned/thirdparty/FlyTampa/LSZH.xml found, but could not be loaded, "
                       "no copy saved: a link to a file that is not there; refused to load"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("saved as *.0.xml"), std::string::npos) << log;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / generation, ec)));
    EXPECT_TRUE(fs::is_symlink(dir / learned)) << "the link is left as it is";
}
#endif

} // namespace
