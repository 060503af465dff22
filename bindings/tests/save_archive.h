// Reading back what a scenario save wrote: the archive's members in order and
// the object lines of a scenario's dump that a save carries.
#pragma once

#include "scenario/scenario.h"
#include "util/zip_archive.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace savetest {

using Members = std::vector<std::pair<std::string, std::string>>;

// Every member of the archive as name and bytes, in directory order.
inline Members ArchiveMembers(const std::string& path)
{
    stx::zip::archive_reader archive(path);
    Members members(archive.index().size());
    for (const auto& [name, position] : archive.index()) {
        if (position.index >= members.size())
            continue;
        members[position.index].first = name;
        archive.read_member(name, members[position.index].second);
    }
    return members;
}

// The scenario saved again to path holds the members of saved byte for byte.
inline void ExpectSavedAgainUnchanged(GScenario& scenario, const std::string& path, const Members& saved)
{
    ASSERT_TRUE(scenario.Save(path));
    const Members again = ArchiveMembers(path);
    ASSERT_EQ(again.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(again[i].first, saved[i].first);
        EXPECT_TRUE(again[i].second == saved[i].second) << saved[i].first << ":\n"
                                                        << again[i].second << "\nwas\n"
                                                        << saved[i].second;
    }
}

// The players' resources, the next object ID and every object line of a dump
// of the scenario, without the state a save does not carry (seeds and
// animation positions).
inline std::vector<std::string> DumpedState(GScenario& scenario)
{
    std::ostringstream dump, order;
    scenario.WriteGameDump(dump, order);
    std::istringstream in(dump.str());
    std::vector<std::string> out;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "----Lua Globals----")
            break;
        inside = inside || line == "----Players----";
        if (!inside)
            continue;
        for (const char* unsaved : {"\tRandom=", "\tAnimationPosition=", "\tPrevAnimationPosition="})
            if (line.rfind(unsaved, 0) == 0)
                line = unsaved;
        out.push_back(line);
    }
    return out;
}

// The object IDs of every sector list, in list order.
inline std::string SectorOrder(GScenario& scenario)
{
    std::ostringstream dump, order;
    scenario.WriteGameDump(dump, order);
    return order.str();
}

} // namespace savetest
