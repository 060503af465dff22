// The shipped sample battle is what its sources and the tool write: the
// scenario folder's members and the bridge's walk mesh, byte for byte.
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BattleScenario, TheShippedBattleIsWhatItsSourcesWrite)
{
    testsupport::temp_dir out;
    const std::filesystem::path source = BRX_SOURCE_DIR;
    const std::string command = "'" + (source / "scripts/make_battle.sh").string() + "' '" BRX_MKSCENARIO "' '" +
                                out.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::filesystem::path shipped = source / "data";
    const char* files[] = {"Scenarios/Battle.vyrscn/MapBin0.map", "Scenarios/Battle.vyrscn/ScenarioProperties.txt",
                           "Scenarios/Battle.vyrscn/MapObject0.txt", "Scenarios/Battle.vyrscn/LevelScript.txt",
                           "Resource/Unit/Battle/Bridge.vyk"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string written = read_file(std::filesystem::path(out.path()) / file);
        ASSERT_FALSE(written.empty());
        EXPECT_TRUE(written == read_file(shipped / file)) << "run scripts/make_battle.sh build/scenario/mkscenario";
    }
    size_t members = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shipped / "Scenarios/Battle.vyrscn"))
        members += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(members, 4u) << "the shipped folder holds only what the tool writes";
}

} // namespace
