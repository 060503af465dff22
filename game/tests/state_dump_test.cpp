// The object lines of the out-of-sync dump: their order and forms, the seed
// step they take, raw bytes, and the script values they show.
#include "game/tests/unit_world.h"
#include "game/battalion.h"
#include "game/marker_object.h"
#include "game/particle_object.h"
#include "game/value_dump.h"
#include "script/handle_names.h"

#include <memory>
#include <sstream>
#include <string>

namespace {

using unitworld::Units;

// Collects one object's DumpState output as a string. The stream is new on each call, so no text
// or number formatting carries over from an earlier dump. The call does change the object: it
// moves its random generator on by one step.
std::string Dump(GMapObjectBase& o)
{
    std::ostringstream out;
    o.DumpState(out);
    return out.str();
}

// Gives the fields distinct values so that a swapped line shows, then checks the text in blocks:
// an exact opening, unbroken runs in the middle and an exact ending. What stands between the
// blocks is not pinned here.
TEST_F(Units, ABuildingWritesEveryLineOfItsKindsInOrder)
{
    auto* b = Make<GUnitBuilding>(hall, 5, 100, 200, 3);
    // The dump steps the generator before it shows the value, so a seed of 0 reads as 7919 below,
    // not as 0.
    b->RandomSeed = 0;
    b->Elevation = 1.5f;
    b->Hover = 0.25f;
    b->AnimationPosition = 2.0f;
    b->ShownActioners = 7;
    b->HitPoints = 40;
    b->HitPointCap = 50;
    b->ResourceAmount = 12.5f;
    // These bytes are streamed as characters, not numbers, so letters keep the expected text
    // readable: absorbtion 0 to 6 shows a to g, and resistance 0 to 6 shows h to n. The text below
    // lists seven of each, so a change to damage_type_count must be followed there.
    for (int i = 0; i < damage_type_count; ++i) {
        b->DamageAbsorbtion[i] = static_cast<uint8_t>('a' + i);
        b->DamageResistance[i] = static_cast<uint8_t>('h' + i);
    }
    // Stores digit characters, not small numbers: index 2 holds byte 50, which the dump prints as
    // 2.
    for (int i = 0; i < attack_type_count; ++i)
        b->DefenceBonus[i] = static_cast<uint8_t>('0' + i);
    b->GestationRate = 1.5f;
    b->RallyLocation = {10.5f, 20.0f, 1};
    b->RallyTargetID = 9;
    b->SpawnPoint[0] = 3;
    b->SpawnPoint[1] = 4;
    const std::string text = Dump(*b);
    // Elevation and AnimationPosition carry a second number, the float's bits read as an integer:
    // 1.5 is 0x3FC00000, or 1069547520, and 2 is 0x40000000, or 1073741824. Hover has the decimal
    // form alone. Flags, Name and AnimationLoop are read back from the objects, so their values
    // are not fixed by this test.
    std::string expected = "ID=5\r\n"
                           "\tRandom=7919\r\n"
                           "\tFlags=" + std::to_string(b->Flags) + "\r\n"
                           "\tTemplate->Name=" + hall.Name + "\r\n"
                           "\tLocation={100,200,0}\r\n"
                           "\tElevation=1.5 1069547520\r\n"
                           "\tHover=0.25\r\n"
                           "\tForward={1,0,0}\r\n"
                           "\tUpward={0,0,1}\r\n"
                           "\tLuaName=\r\n"
                           "\tAssociateID=0\r\n"
                           "\tStandingOnID=0\r\n"
                           "\tAnimationPosition=2 1073741824\r\n"
                           "\tAnimationLoop=" + std::to_string(b->AnimationLoop) + "\r\n";
    ASSERT_EQ(text.substr(0, expected.size()), expected);
    const std::string bi = "\tForward2d={1,0}\r\n"
                           "\tShownActioners=7\r\n\tGreyedActioners=0\r\n\tRededActioners=0\r\n";
    // Searching for both pieces as one string also proves that nothing stands between the child
    // count and the Forward2d line when there are no children.
    EXPECT_NE(text.find("\tChildList.Count()=0\r\n" + bi), std::string::npos) << text;
    EXPECT_NE(text.find("\tPlayer=3\r\n\tHitPoints=40\r\n\tHitPointCap=50\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tResourceAmount=12.5\r\n"
                        "\tDamageAbsorbtion[0]=a\r\n\tDamageAbsorbtion[1]=b\r\n\tDamageAbsorbtion[2]=c\r\n"
                        "\tDamageAbsorbtion[3]=d\r\n\tDamageAbsorbtion[4]=e\r\n\tDamageAbsorbtion[5]=f\r\n"
                        "\tDamageAbsorbtion[6]=g\r\n"
                        "\tDamageResistance[0]=h\r\n\tDamageResistance[1]=i\r\n\tDamageResistance[2]=j\r\n"
                        "\tDamageResistance[3]=k\r\n\tDamageResistance[4]=l\r\n\tDamageResistance[5]=m\r\n"
                        "\tDamageResistance[6]=n\r\n"
                        "\tDefenceBonus[0]=0\r\n\tDefenceBonus[1]=1\r\n\tDefenceBonus[2]=2\r\n\tDefenceBonus[3]=3\r\n"
                        "\tGarrisonCalledSlots.size()=0\r\n\tGarrisonList.size()=0\r\n\tTargetedCount=0\r\n"),
              std::string::npos)
        << text;
    const std::string building = "\tGestationList.size()=0\r\n\tGestationRate=1.5\r\n\tRallyLocation={10.5,20,1}\r\n"
                                 "\tRallyTargetID=9\r\n\tSpawnPoint={3,4}\r\n";
    // Without this check a shorter text would make the unsigned subtraction below wrap round, and
    // substr would throw instead of reporting a plain failure.
    ASSERT_GE(text.size(), building.size());
    EXPECT_EQ(text.substr(text.size() - building.size()), building) << "the building's lines come last";
}

// Dumping is part of the object's random sequence, so an extra dump changes the draws that follow.
// The test pins the size of that effect at one draw for each dump.
TEST_F(Units, EachDumpStepsTheObjectsGenerator)
{
    auto* fresh = Make(knight, 5);
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test. It pins the first value shown by a knight with ID 5 that was never given a
    // seed by hand.
    EXPECT_EQ(Dump(*fresh).rfind("ID=5\r\n\tRandom=4253359212\r\n", 0), 0u) << "made at step 0";
    auto* dumped = Make(knight, 6);
    auto* kept = Make(knight, 7);
    // Both units start from the same seed. One is then dumped twice and the other draws twice, so
    // their next draws agree only if a dump costs exactly one draw.
    dumped->RandomSeed = kept->RandomSeed = 1000;
    const std::string first = Dump(*dumped);
    const std::string second = Dump(*dumped);
    // This value and the 7919 shown for seed 0 both fit seed * 104729 + 7919: for 1000 that is
    // 104729000 + 7919 = 104736919.
    EXPECT_NE(first.find("\tRandom=104736919\r\n"), std::string::npos) << first;
    EXPECT_EQ(second.find("\tRandom=104736919\r\n"), std::string::npos) << "a second dump shows another value";
    kept->NextRandom();
    kept->NextRandom();
    EXPECT_EQ(dumped->NextRandom(), kept->NextRandom()) << "two dumps take two draws, no more";
}

TEST_F(Units, RawBytesKeepTheirValueEvenZero)
{
    auto* u = Make(knight, 5);
    u->DamageAbsorbtion[0] = 65;
    u->DamageAbsorbtion[1] = 0;
    u->DamageAbsorbtion[2] = '\n';
    const std::string text = Dump(*u);
    EXPECT_NE(text.find("\tDamageAbsorbtion[0]=A\r\n"), std::string::npos);
    // The length is given because a plain literal would end at the zero byte, and the search would
    // then pass without checking that byte or the line end. The count is 21 characters up to the
    // equals sign, then the zero, the carriage return and the newline, which makes 24.
    EXPECT_NE(text.find(std::string("\tDamageAbsorbtion[1]=\0\r\n", 24)), std::string::npos);
    // A newline byte goes out raw, so this one value spreads over two lines of the dump, and a
    // reader that splits on newlines must expect that.
    EXPECT_NE(text.find("\tDamageAbsorbtion[2]=\n\r\n"), std::string::npos);
}

TEST_F(Units, TheScriptNameAndCustomPropertiesShowAsScriptValues)
{
    auto* u = Make(knight, 5);
    u->SetScriptName(&state.L, "Hero");
    state.L.PushNewTable();
    const int table = state.L.GetTop();
    state.L.PushCString("Inner");
    state.L.PushNewTable();
    state.L.SetTable(table);
    // The reference is taken before Title is added, yet the dump shows Title too, so the reference
    // names the same table rather than a snapshot of it.
    u->CustomProperties = state.L.GetObjectRef(table);
    state.L.PushCString("Title");
    state.L.PushCString("Sir \"Bob\"");
    state.L.SetTable(table);
    // Drops the table and whatever lies above it from the stack. The dump reaches the table
    // through CustomProperties, not through the stack.
    state.L.SetTop(table - 1);
    const std::string text = Dump(*u);
    EXPECT_NE(text.find("\tLuaName=Hero\r\n"), std::string::npos) << text;
    // The leading line break anchors the match to the start of a line. A nested table shows as the
    // bare word Table, with its contents left out.
    EXPECT_NE(text.find("\r\n\t\"Inner\"=Table\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\t\"Title\"=\"Sir \"Bob\"\"\r\n"), std::string::npos) << "unescaped";
    u->SetScriptName(&state.L, "");
}

// The lines after a given prefix line, up to the end of the text.
std::string After(const std::string& text, const std::string& line)
{
    // Uses the first match. A missing line gives an empty string, which fails against the
    // non-empty texts the callers expect. When the line is found, the offset is at most the text's
    // size, so substr cannot throw.
    const size_t at = text.find(line);
    return at == std::string::npos ? std::string() : text.substr(at + line.size());
}

// Compares everything after the TargetedCount line, so an extra line at the end fails as surely as
// a missing one. The second half then varies only the path and the battalion.
TEST_F(Units, ACreatureWritesItsLinesAfterTheBareInteractiveOnes)
{
    auto* c = Make<GUnitCreature>(peasant, 5);
    c->PositionEnd[0] = 101.5f;
    c->PositionEnd[1] = 99;
    c->Action.Type = ACTION_MOVE;
    c->Action.Location[0] = 300;
    c->Action.Location[1] = 400.25f;
    c->Action.Level = 1;
    c->Action.TargetID = 12;
    c->PrevAction.Type = ACTION_ATTACK;
    c->PrevAction.TargetID = 13;
    c->RangeHeightBonus = 0.5f;
    c->WalkSpeed = 16;
    // Streams print six significant digits by default, so 1234567 is shown as 1.23457e+06 and the
    // last digits are lost from the dump.
    c->RunSpeed = 1234567;
    c->FormationID = 44;
    c->Fatigue = 37.5f;
    c->FatigueCap = 100;
    c->Agility = 1;
    c->Fortitude = 2;
    c->Will = 3;
    c->Initiative = -4;
    c->Parry = 5;
    c->CounterParry = 6;
    c->Level = 2;
    c->Experience = 7;
    c->Stance = STANCE_DEFENSIVE;
    c->CurWeapon = 0;
    c->Skill = 8;
    // Action types and the stance appear as their numbers. PrevAction.Location was not set above,
    // so its line shows the starting values, with level -1.
    const std::string expected = "\tPositionEnd={101.5,99}\r\n"
                                 "\tAction.Type=2\r\n\tAction.Location={300,400.25,1}\r\n\tAction.TargetID=12\r\n"
                                 "\tPrevAction.Type=16\r\n\tPrevAction.Location={0,0,-1}\r\n\tPrevAction.TargetID=13\r\n"
                                 "\tRangeHeightBonus=0.5\r\n\tWalkSpeed=16\r\n\tRunSpeed=1.23457e+06\r\n"
                                 "\tFormationID=44\r\n"
                                 "\tFatigue=37.5\r\n\tFatigueCap=100\r\n"
                                 "\tAgility=1\r\n\tFortitude=2\r\n\tWill=3\r\n\tInitiative=-4\r\n\tParry=5\r\n"
                                 "\tCounterParry=6\r\n"
                                 "\tLevel=2\r\n\tExperience=7\r\n\tStance=4\r\n\tCurWeapon=0\r\n\tSkill=8\r\n"
                                 "\tWeapon.size()=" + std::to_string(c->Weapon.size()) + "\r\n"
                                 "\tBattalion->ID=0\r\n";
    EXPECT_EQ(After(Dump(*c), "\tTargetedCount=0\r\n"), expected) << "no path, no battalion";

    struct path_case {
        size_t nodes;
        uint32_t battalion; // 0: none
        const char* tail;
    };
    // The battalion line is written even without a battalion, with ID 0, while the path line
    // appears only when there are nodes. The path line follows the battalion line, so the rows
    // without nodes also prove that it is absent.
    const path_case cases[] = {
        {0, 0, "\tBattalion->ID=0\r\n"},
        {1, 0, "\tBattalion->ID=0\r\n\tPath->Count=1\r\n"},
        {3, 0, "\tBattalion->ID=0\r\n\tPath->Count=3\r\n"},
        {0, 61, "\tBattalion->ID=61\r\n"},
        {2, 61, "\tBattalion->ID=61\r\n\tPath->Count=2\r\n"},
    };
    for (const path_case& k : cases) {
        c->Path.assign(k.nodes, GCreaturePathNode{});
        // Clears what the previous row left, so that a row with battalion 0 is dumped with a null
        // pointer.
        c->Battalion.reset();
        if (k.battalion) {
            c->Battalion = std::make_shared<GBattalion>();
            c->Battalion->ID = k.battalion;
        }
        const std::string text = Dump(*c);
        const std::string tail = k.tail;
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << k.nodes << " nodes, battalion " << k.battalion;
    }
    c->Path.clear();
    c->Battalion.reset();
}

TEST_F(Units, ChildrenShowOldestFirstWithANameMarkAndTheirTemplate)
{
    GUnitObjectTemplate flag{"Flag"};
    GParticleObjectTemplate smoke{"Smoke"};
    auto* u = Make(knight, 5);
    const float offset[3] = {0, 0, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    // Turns a script value into a reference. The push callback must leave exactly one value on
    // top: the reference is made from that slot, and one slot is then dropped, which leaves the
    // stack as it was.
    auto named = [&](auto push) {
        push();
        CLuaObjectRef ref = state.L.g->MakeObjectRef(*state.L.Slot(-1));
        state.L.SetTop(state.L.GetTop() - 1);
        return ref;
    };
    struct child_case {
        CLuaObjectRef name;
        GMapObjectBaseTemplate* t;
        const char* lines;
    };
    // The first number only says whether the child has a name. A string, a number and a table all
    // give 1, and an empty reference gives 0. The second line is the name of the child's template.
    const child_case cases[] = {
        {named([&] { state.L.PushCString("Banner"); }), &flag, "\t 1\r\n\t Flag\r\n"},
        {CLuaObjectRef(), &smoke, "\t 0\r\n\t Smoke\r\n"},
        {named([&] { state.L.PushNumber(3); }), &flag, "\t 1\r\n\t Flag\r\n"},
        {named([&] { state.L.PushNewTable(); }), &smoke, "\t 1\r\n\t Smoke\r\n"},
    };
    EXPECT_NE(Dump(*u).find("\tChildList.Count()=0\r\n\tForward2d="), std::string::npos) << "no child, no lines";
    std::string lines;
    // The children get IDs 1 to 4, which stay clear of the parent's 5.
    uint32_t id = 1;
    for (const child_case& k : cases) {
        ASSERT_NE(u->Children.NewChildObject(u, k.name, id++, k.t, "", offset, forward, up, false, false), nullptr);
        // Builds the expected text in the order of creation, so the comparison below fails if the
        // dump lists the newest child first.
        lines += k.lines;
    }
    EXPECT_NE(Dump(*u).find("\tChildList.Count()=4\r\n" + lines + "\tForward2d="), std::string::npos) << Dump(*u);
    // The flag and smoke templates are locals that end with this test, so the children made from
    // them are removed first.
    u->Children.Clear();
}

TEST_F(Units, MarkersAndEmittersWriteTheirOwnLinesLast)
{
    GMarkerObjectTemplate spot{"Spot"};
    spot.View = 96.5f;
    GParticleObjectTemplate smoke{"Smoke"};
    smoke.TimeToTurnOff = 12;
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    // Both objects are owned here and declared after their templates, so they are destroyed before
    // them. The marker's last argument, 4, comes back as its Player line, and View comes from the
    // template.
    std::unique_ptr<GMapObjectBase> marker(spot.NewObject(&map, 5, 100, 100, 0, 0, forward, up, 4));
    std::unique_ptr<GMapObjectBase> emitter(smoke.NewObject(&map, 6, 100, 100, 0, 0, forward, up, 0));
    ASSERT_TRUE(marker && emitter);
    auto* m = marker->AsMarker();
    auto* e = emitter->AsParticle();
    ASSERT_TRUE(m && e);

    struct kind_case {
        GMapObjectBase* object;
        const char* follows; // the line just before the kind's own
        std::string tail;
    };
    // Each tail must reach the end of the dump. The preceding lines differ because the emitter
    // goes straight from StandingOnID to its own lines, with no child count between them.
    const kind_case cases[] = {
        {m, "\tChildList.Count()=0\r\n", "\tView=96.5\r\n\tPlayer=4\r\n"},
        {e, "\tStandingOnID=0\r\n", "\tTurnOnOffMode=1\r\n\tTimeToTurnOff=12\r\n"},
    };
    for (const kind_case& k : cases)
        EXPECT_EQ(After(Dump(*k.object), k.follows), k.tail) << k.object->ID;

    e->TurnOff();
    // Set after TurnOff, so the line shows -1 whatever that call leaves in the field.
    e->TimeToTurnOff = -1;
    m->View = 0;
    m->Player = -1;
    EXPECT_EQ(After(Dump(*e), "\tStandingOnID=0\r\n"), "\tTurnOnOffMode=-1\r\n\tTimeToTurnOff=-1\r\n");
    EXPECT_EQ(After(Dump(*m), "\tChildList.Count()=0\r\n"), "\tView=0\r\n\tPlayer=-1\r\n");
    const std::string emitter_text = Dump(*e);
    EXPECT_EQ(emitter_text.find("\tAnimationPosition="), std::string::npos) << "an emitter has no model lines";
}

// Supplies a C function value for the table below. It is never called here, since the dumper
// prints only its type.
int NoOp(LuaState*) { return 0; }

TEST_F(Units, TheValueDumperNamesEveryType)
{
    // A handle that carries a registered tag is shown by kind, while one made without a tag shows
    // its payload, so the test needs a real tag.
    const int tag = LuaFindHandleTag(&state.L, "BIObject");
    ASSERT_GE(tag, LUA_TFIRSTHANDLETYPE);
    const CLuaObjectRef function_ref = Function("function dumped_function() end", "dumped_function");
    const LuaValue function = function_ref.Value();
    LuaValue unknown;
    // A tag outside the known types must give Unknown rather than fail.
    unknown.tag = -3;
    struct dump_case {
        LuaValue value;
        const char* payload_form;
        const char* pointer_form;
    };
    // Only the untagged handle differs between the two forms: 255 in decimal or 0xff as a pointer.
    // The null table shows that the dumper prints the type without following the pointer.
    const dump_case cases[] = {
        {LuaValue::Nil(), "nil", "nil"},
        {LuaValue::Number(2.5f), "2.5", "2.5"},
        {LuaValue::Number(1234567.0f), "1.23457e+06", "1.23457e+06"},
        {LuaValue::Table(nullptr), "Table", "Table"},
        {function, "LuaFunc", "LuaFunc"},
        {LuaValue::CFunction(NoOp), "CFunc", "CFunc"},
        {LuaValue::Handle(7, tag), "CInterface", "CInterface"},
        {LuaValue::Boolean(true), "true", "true"},
        {LuaValue::Boolean(false), "false", "false"},
        {LuaValue::Handle(255), "255", "0xff"},
        {unknown, "Unknown", "Unknown"},
    };
    for (const dump_case& c : cases) {
        std::ostringstream payload, pointer;
        DumpScriptValue(c.value, payload);
        DumpScriptValue(c.value, pointer, dump_handle_form::pointer);
        EXPECT_EQ(payload.str(), c.payload_form) << c.payload_form;
        EXPECT_EQ(pointer.str(), c.pointer_form) << c.payload_form;
    }
    state.L.PushCString("text");
    std::ostringstream text;
    // Strings are tested through the overload that reads a stack slot. The value must still be on
    // top at this call, so the pop comes after it.
    DumpScriptValue(&state.L, -1, text);
    state.L.SetTop(state.L.GetTop() - 1);
    EXPECT_EQ(text.str(), "\"text\"");
}

} // namespace
