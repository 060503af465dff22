// A creature that goes leaves its battalion's members, so the battalion never
// reaches a deleted creature (its target centre, scans and orders walk them).
#include <gtest/gtest.h>

#include <memory>

#include "game/battalion.h"
#include "game/unit_creature.h"
#include "testsupport/program_log.h"

namespace {

TEST(CreatureLeavesBattalion, DestructionRemovesTheMemberAndDropsTheBattalion)
{
    testsupport::use_temporary_appdata();
    GBattalionTemplate t("Company");
    auto battalion = std::make_shared<GBattalion>();
    battalion->Template = &t;
    GUnitCreature first, second;
    first.ID = 4;
    second.ID = 9;
    for (GUnitCreature* c : {&first, &second}) {
        c->Template = &t;
        battalion->AddMember(c);
        c->Battalion = battalion;
    }
    first.OnDestruction();
    EXPECT_FALSE(first.Battalion);
    ASSERT_EQ(battalion->Members.size(), 1u);
    EXPECT_EQ(battalion->Members.begin()->second, &second);
    second.OnDestruction();
    EXPECT_TRUE(battalion->Members.empty());
}

} // namespace
