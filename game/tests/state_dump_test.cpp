// The object lines of the out-of-sync dump: their order and forms, the seed
// step they take, raw bytes, and the script values they show.
#include "game/tests/unit_world.h"
#include "game/value_dump.h"
#include "script/handle_names.h"

#include <sstream>
#include <string>

namespace {

using unitworld::Units;

std::string Dump(GMapObjectBase& o)
{
    std::ostringstream out;
    o.DumpState(out);
    return out.str();
}

TEST_F(Units, ABuildingWritesEveryLineOfItsKindsInOrder)
{
    auto* b = Make<GUnitBuilding>(hall, 5, 100, 200, 3);
    b->RandomSeed = 0;
    b->Elevation = 1.5f;
    b->Hover = 0.25f;
    b->AnimationPosition = 2.0f;
    b->ShownActioners = 7;
    b->HitPoints = 40;
    b->HitPointCap = 50;
    b->ResourceAmount = 12.5f;
    for (int i = 0; i < damage_type_count; ++i) {
        b->DamageAbsorbtion[i] = static_cast<uint8_t>('a' + i);
        b->DamageResistance[i] = static_cast<uint8_t>('h' + i);
    }
    for (int i = 0; i < attack_type_count; ++i)
        b->DefenceBonus[i] = static_cast<uint8_t>('0' + i);
    b->GestationRate = 1.5f;
    b->RallyLocation = {10.5f, 20.0f, 1};
    b->RallyTargetID = 9;
    b->SpawnPoint[0] = 3;
    b->SpawnPoint[1] = 4;
    const std::string text = Dump(*b);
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
    ASSERT_GE(text.size(), building.size());
    EXPECT_EQ(text.substr(text.size() - building.size()), building) << "the building's lines come last";
}

TEST_F(Units, EachDumpStepsTheObjectsGenerator)
{
    auto* fresh = Make(knight, 5);
    EXPECT_EQ(Dump(*fresh).rfind("ID=5\r\n\tRandom=4253359212\r\n", 0), 0u) << "made at step 0";
    auto* dumped = Make(knight, 6);
    auto* kept = Make(knight, 7);
    dumped->RandomSeed = kept->RandomSeed = 1000;
    const std::string first = Dump(*dumped);
    const std::string second = Dump(*dumped);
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
    EXPECT_NE(text.find(std::string("\tDamageAbsorbtion[1]=\0\r\n", 24)), std::string::npos);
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
    u->CustomProperties = state.L.GetObjectRef(table);
    state.L.PushCString("Title");
    state.L.PushCString("Sir \"Bob\"");
    state.L.SetTable(table);
    state.L.SetTop(table - 1);
    const std::string text = Dump(*u);
    EXPECT_NE(text.find("\tLuaName=Hero\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\t\"Inner\"=Table\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\t\"Title\"=\"Sir \"Bob\"\"\r\n"), std::string::npos) << "unescaped";
    u->SetScriptName(&state.L, "");
}

int NoOp(LuaState*) { return 0; }

TEST_F(Units, TheValueDumperNamesEveryType)
{
    const int tag = LuaFindHandleTag(&state.L, "BIObject");
    ASSERT_GE(tag, LUA_TFIRSTHANDLETYPE);
    const CLuaObjectRef function_ref = Function("function dumped_function() end", "dumped_function");
    const LuaValue function = function_ref.Value();
    LuaValue unknown;
    unknown.tag = -3;
    struct dump_case {
        LuaValue value;
        const char* payload_form;
        const char* pointer_form;
    };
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
    DumpScriptValue(&state.L, -1, text);
    state.L.SetTop(state.L.GetTop() - 1);
    EXPECT_EQ(text.str(), "\"text\"");
}

} // namespace
