// The creature grid: the neighbour and enemy searches through it find what a
// walk of the sector lists finds, in the same order (distance, then walk
// order), while creatures stand away from the sectors that list them, are
// relinked, unlinked and linked anew; and the grid follows every move.
#include "scenario/tests/fake_objects.h"

#include "game/player.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

class PlayersHost : public GAIMapHost {
public:
    PlayersHost()
    {
        for (int i = 0; i < 30; ++i)
            players[i].Index = i;
    }
    GPlayer* Player(int slot) const override
    {
        return slot >= 0 && slot < 30 ? const_cast<GPlayer*>(&players[slot]) : nullptr;
    }
    GPlayer players[30];
};

using found = std::vector<std::pair<float, uint32_t>>;

found Of(const GAIMap::NeighbourList& list)
{
    found out;
    for (const auto& n : list)
        out.emplace_back(n.d2, n.creature->ID);
    return out;
}

found Of(const GAIMap::TargetList& list)
{
    found out;
    for (const auto& t : list)
        out.emplace_back(t.d2, t.object->ID);
    return out;
}

// A crowd on a 6 x 6-sector map: creatures on a 10-unit lattice (so that many
// stand at equal distances from a search point) of five players, some
// bare-interactive units and buildings, on two levels.
class Grid : public ::testing::Test {
protected:
    void SetUp() override
    {
        creatures.CollisionRadius = 6;
        creatures.TargetExcludeSubTypes = 0;
        creatures.AutoTargetExcludeSubTypes = 0;
        units.CollisionRadius = 12;
        units.TargetExcludeSubTypes = 0;
        for (uint32_t id = 1; id <= 600; ++id) {
            const float x = 1000.0f + static_cast<float>(random() % 60) * 10.0f;
            const float y = 1000.0f + static_cast<float>(random() % 60) * 10.0f;
            const int player = static_cast<int>(random() % 5);
            if (id % 25 == 0) {
                all.push_back(fake::Place<fake::BI>(map, id, x, y, player, &units));
                continue;
            }
            if (id % 31 == 0) {
                all.push_back(fake::Place<fake::Building>(map, id, x, y, player, &units));
                continue;
            }
            auto* c = fake::Place<fake::Creature>(map, id, x, y, player, &creatures);
            c->HitPoints = 10;
            c->Flags = GMapObjectBase::flag_blocks_path;
            c->MapLevel = id % 7 == 0 ? 1 : 0;
            if (id % 9 == 0) {
                c->Scale[0] = c->Scale[1] = 1.5f;
                map.CreatureGrid.Moved(c); // as SetScale tells it
            }
            crowd.push_back(c);
            all.push_back(c);
        }
    }

    // Every creature steps up to 40 units along the lattice as the step
    // moves it; the sector lists keep it until the tick.
    void Move()
    {
        for (fake::Creature* c : crowd) {
            c->X += static_cast<float>(static_cast<int>(random() % 9) - 4) * 10.0f;
            c->Y += static_cast<float>(static_cast<int>(random() % 9) - 4) * 10.0f;
            map.CreatureGrid.Moved(c);
        }
    }

    // The tick: each object whose sector changed leaves its list for the new one.
    void Relink()
    {
        for (GMapObjectBase* o : all) {
            GAIMapSector* now = map.SectorAt(o->X, o->Y);
            if (now != o->Sector) {
                o->UnlinkFromSector(o->Sector);
                o->LinkToSector(now);
            }
        }
        fake::UpdateBounds(map);
    }

    void ExpectNeighboursAsWalked(int queries)
    {
        std::uniform_real_distribution<float> at(900.0f, 1700.0f), reach(0.0f, 60.0f);
        GAIMap::NeighbourList grid, walk;
        auto moving = [](const GUnitCreature* c) { return c->ID % 3 != 0; };
        for (int q = 0; q < queries; ++q) {
            fake::Creature* searcher = crowd[static_cast<size_t>(q) % crowd.size()];
            // Half from a creature's own place, where ties abound.
            const float x = q % 2 ? searcher->X : at(random), y = q % 2 ? searcher->Y : at(random);
            const float r = q % 5 == 0 ? 0.0f : reach(random);
            const int32_t level = q % 11 == 0 ? 1 : 0;
            map.FindCreaturesNear(searcher, x, y, level, r, moving, grid);
            map.FindCreaturesNearBySectors(searcher, x, y, level, r, moving, walk);
            ASSERT_EQ(Of(grid), Of(walk)) << "query " << q;
            total += grid.size();
        }
    }

    // The enemy search as a walk of the lists: sectors of the window row by
    // row, players of relation 0 above 0 in turn, bare-interactive units,
    // buildings and creatures, newest first; stable by distance per point.
    found EnemiesWalked(const GUnitBI* searcher, float x, float y, float r, bool creatures_only, float px, float py)
    {
        const GPlayer& owner = host.players[searcher->Player];
        found out;
        auto window = [](float v, float r, int32_t n, int32_t& a, int32_t& b) {
            a = std::clamp(SectorIndexOf(v - r) - 1, 0, n);
            b = std::clamp(SectorIndexOf(v + r) + 2, 0, n);
        };
        int32_t x0, x1, y0, y1;
        window(x, r, map.SectorsAcross, x0, x1);
        window(y, r, map.SectorsDown, y0, y1);
        for (int32_t sy = y0; sy < y1; ++sy)
            for (int32_t sx = x0; sx < x1; ++sx)
                for (int p = 1; p < 30; ++p) {
                    if (owner.Relations[p] != 0)
                        continue;
                    GAIMapPlayerGroup& g = map.Sector(sx, sy).players[p];
                    for (GMapObjectList* list : {&g.bis, &g.buildings, &g.creatures}) {
                        if ((creatures_only && list != &g.creatures) || !CircleTouchesBounds(list->bounds, x, y, r))
                            continue;
                        for (GMapObjectBase* o = list->head; o; o = o->SectorNext) {
                            if (!o->IsWithinRadius2d(x, y, r) || !searcher->CanTarget(static_cast<GUnitBI*>(o)))
                                continue;
                            if (creatures_only) {
                                const GMapObjectBase* t = static_cast<GUnitCreature*>(o)->CurrentTarget();
                                if (!t || owner.Relations[t->GetPlayerIndex()] != 2)
                                    continue;
                            }
                            const float dx = o->X - px, dy = o->Y - py;
                            out.emplace_back(dx * dx + dy * dy, o->ID);
                        }
                    }
                }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return out;
    }

    void ExpectEnemiesAsWalked(int queries)
    {
        GPlayer& owner = host.players[1];
        for (int p = 0; p < 30; ++p)
            owner.Relations[p] = p == 2 ? 2 : p == 1 ? 1 : 0;
        std::uniform_real_distribution<float> at(900.0f, 1700.0f), reach(0.0f, 400.0f);
        GAIMap::TargetList near_a, near_b;
        for (int q = 0; q < queries; ++q) {
            fake::Creature* searcher = crowd[static_cast<size_t>(q) % crowd.size()];
            if (searcher->Player != 1)
                continue;
            // Some creatures fight an ally of the searcher: the defensive scan takes those.
            crowd[static_cast<size_t>(q * 7) % crowd.size()]->target = crowd[static_cast<size_t>(q * 13) % crowd.size()];
            const float x = searcher->X, y = searcher->Y, r = reach(random);
            const bool creatures_only = q % 4 == 0;
            GAIMap::TargetPoint points[2] = {{at(random), at(random), &near_a}, {x, y, &near_b}};
            map.FindEnemyTargetLists(searcher, x, y, r, creatures_only, points, 2);
            ASSERT_EQ(Of(near_a), EnemiesWalked(searcher, x, y, r, creatures_only, points[0].x, points[0].y)) << q;
            ASSERT_EQ(Of(near_b), EnemiesWalked(searcher, x, y, r, creatures_only, x, y)) << q;
            total += near_a.size();

            GAIMap::TargetMap as_map;
            std::vector<GAIMap::ReferencePoint> one = {{x, y, &as_map}};
            map.FindEnemyTargets(searcher, x, y, r, creatures_only, one);
            found from_map;
            for (const auto& [d2, o] : as_map)
                from_map.emplace_back(d2, o->ID);
            ASSERT_EQ(from_map, Of(near_b)) << q;
        }
    }

    PlayersHost host;
    GAIMap map{host, 0, "m", 96, 96};
    GUnitCreatureTemplate creatures{"Creature"};
    GUnitBITemplate units{"Unit"};
    std::vector<fake::Creature*> crowd;
    std::vector<GMapObjectBase*> all;
    std::mt19937 random{7};
    size_t total = 0;
};

TEST_F(Grid, NeighboursAreWhatTheListWalkFindsInItsOrderAcrossMovesAndRelinks)
{
    fake::UpdateBounds(map);
    ExpectNeighboursAsWalked(3000);
    Move(); // away from the bounds of their lists
    ExpectNeighboursAsWalked(1500);
    for (int round = 0; round < 3; ++round) {
        Relink();
        Move();
        ExpectNeighboursAsWalked(1500);
    }
    EXPECT_GT(total, 3000u); // the queries found plenty, ties among them
    EXPECT_TRUE(map.CreatureGrid.Consistent());
}

TEST_F(Grid, EnemiesAreWhatTheListWalkFindsPerPoint)
{
    fake::UpdateBounds(map);
    ExpectEnemiesAsWalked(1500);
    Relink();
    Move();
    ExpectEnemiesAsWalked(1500);
    EXPECT_GT(total, 1000u);
}

TEST_F(Grid, FollowsLinksAndMovesAndForgetsUnlinkedCreatures)
{
    EXPECT_EQ(map.CreatureGrid.Size(), crowd.size());
    EXPECT_TRUE(map.CreatureGrid.Consistent());
    // A garrison takes creatures out of their lists; a release links them anew.
    for (size_t i = 0; i < crowd.size(); i += 3)
        crowd[i]->UnlinkFromSector(crowd[i]->Sector);
    EXPECT_EQ(map.CreatureGrid.Size(), crowd.size() - (crowd.size() + 2) / 3);
    Move();
    EXPECT_TRUE(map.CreatureGrid.Consistent());
    for (size_t i = 0; i < crowd.size(); i += 3)
        crowd[i]->LinkToSector(map.SectorAt(crowd[i]->X, crowd[i]->Y));
    EXPECT_EQ(map.CreatureGrid.Size(), crowd.size());
    fake::UpdateBounds(map);
    ExpectNeighboursAsWalked(1000);

    // Off the map and back: the edge cells hold what stands outside.
    crowd[0]->X = -500.0f;
    crowd[1]->X = 1.0e9f;
    crowd[2]->Y = std::nanf("");
    for (int i = 0; i < 3; ++i)
        map.CreatureGrid.Moved(crowd[static_cast<size_t>(i)]);
    crowd[2]->Y = 1200.0f;
    map.CreatureGrid.Moved(crowd[2]);
    EXPECT_TRUE(map.CreatureGrid.Consistent());
    ExpectNeighboursAsWalked(500);

    // A script widens the template between moves: every footprint grows at once.
    creatures.SetCollisionRadius(30.0f);
    ExpectNeighboursAsWalked(500);
}

} // namespace
