// Loading scenarios and saved games that mkscenario writes into temporary
// folders: where names are found, folder and archive forms, the map list, the
// order of the members and the creation follow-up, with the map and
// map-object bindings on a main script state.
#include "script/tests/lib_fixture.h"

#include "bindings/bind_actioner.h"
#include "bindings/bind_bi.h"
#include "bindings/bind_creature.h"
#include "bindings/bind_map_object.h"
#include "bindings/game_sources.h"
#include "bindings/lua_setup_map.h"
#include "bindings/lua_setup_scenario.h"
#include "bindings/tests/save_archive.h"
#include "bindings/tests/binding_host.h"
#include "game/template_registry.h"
#include "scenario/load_scenario.h"
#include "scenario/placement.h"
#include "scenario/scenario.h"
#include "scenario/tests/music_fixture.h"
#include "scenario/tools/make_scenario.h"
#include "scene/map_scene.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives real loads and saves against scenarios built on the spot, then compares log lines, script
// notes, object state and archive bytes. Each test makes a Loading, which points these file-wide
// variables at its own members; Make builds a scenario, Load runs the loader on it, and the host
// puts the result in running. The variables are global because the captureless game sources and
// the note function have no fixture to reach through. Since they are shared, two Loading objects
// must not be alive at once.
GScenario* running = nullptr;
GTemplateRegistry* templates = nullptr;
std::vector<std::string>* notes = nullptr;
std::string user_folder;

// A unit whose creation events are noted.
class NotingUnit : public GUnitObject {
public:
    using GUnitObject::GUnitObject;
    // Writes the event down and does not call the base class. The flag shows whether creation
    // events were on when the unit was made, so "OnCreation(false) 7" means unit 7 came in with
    // them off.
    void OnCreation(LuaState*, bool fire) override
    {
        notes->push_back("OnCreation(" + std::string(fire ? "true" : "false") + ") " + std::to_string(ID));
    }
};

// Registered as "Noting", so a script that names that template gets units that report their
// creation, while "Rallyflag" stays a plain unit template.
class NotingTemplate : public GUnitObjectTemplate {
public:
    using GUnitObjectTemplate::GUnitObjectTemplate;
    // Passes everything to the unit except the last argument, which is ignored. The object comes
    // from a bare new and this template keeps no pointer to it.
    GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                              const float forward[3], const float up[3], int32_t) override
    {
        return new NotingUnit(map, this, id, x, y, level, hover, forward, up);
    }
};

// Script function note(text). It needs notes to be set, which holds while a Loading lives, and
// returns 0 because it leaves no results for the script.
int Note(LuaState* L)
{
    notes->push_back(L->ToString(1));
    return 0;
}

class Loading : public libtest::ScriptState {
public:
    // Sets the shared pointers and the game sources first, then the host, then the bindings, so
    // that everything a scenario's scripts use is in place before a test calls Load.
    Loading()
    {
        testsupport::use_temporary_appdata();
        notes = &noted;
        templates = &registry;
        // Only the name is set here; the folder is not created. Tests that save into it or move
        // files there create it themselves.
        user_folder = work.file("user");
        LuaSetGameSources([] { return running; }, [] { return templates; });
        main = &L;
        host.main_state = &L;
        host.registry = &registry;
        host.settings.EnableTriggerScript = true;
        host.settings.EnableUnitAI = true;
        host.user_folder = user_folder;
        LuaSetUp_Scenario(&L);
        LuaSetUp_Map(&L);
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        L.RegisterFunction("note", Note);
        registry.Add(std::make_shared<GUnitObjectTemplate>("Rallyflag"));
        // The fixture keeps its own pointer to this template beside the registry's, so a test can
        // still change it after registration, as the reload test does with OnReload.
        noting = std::make_shared<NotingTemplate>("Noting");
        registry.Add(noting);
        // The cwd member has already made the work folder the current one, so this relative path
        // leads to the empty script from here on.
        work.write("Resource/Scripts/ScenarioStartup.fus", "");
    }
    ~Loading()
    {
        // The destructor body runs before any member is destroyed, so the scenario goes while the
        // registry, the notes, the host and the script state still exist. The game sources are
        // cleared after it, and running is set to null so that the next Loading starts without a
        // scenario.
        delete running;
        running = nullptr;
        LuaSetGameSources(nullptr, nullptr);
        notes = nullptr;
    }

    // mkscenario out --map ... with the text members given as (member, text).
    void Make(const std::string& out, std::vector<std::string> args,
              const std::vector<std::pair<std::string, std::string>>& members = {})
    {
        // The output path must come first. For one_map the tool gets the path, then --map First 32
        // 32, then one --text triple for each member.
        args.insert(args.begin(), work.file(out));
        // Each text gets its own source file, text0.txt, text1.txt and so on. A later Make
        // overwrites them, which does no harm because MakeScenario has finished with them by then.
        for (size_t i = 0; i < members.size(); ++i) {
            const std::string source = "text" + std::to_string(i) + ".txt";
            work.write(source, members[i].second);
            args.insert(args.end(), {"--text", members[i].first, work.file(source)});
        }
        std::ostringstream out_text, err_text;
        // A fatal assertion in a helper leaves only the helper. The test goes on after a failed
        // Make, though it is marked as failed.
        ASSERT_EQ(MakeScenario(args, out_text, err_text), 0) << err_text.str();
    }
    // The log lines the load wrote.
    std::vector<std::string> Load(const std::string& name, const std::string& music = "")
    {
        // The log file keeps growing over several loads, so its length is taken first and only
        // later lines are returned: with 40 lines before and 52 after, the last 12.
        const size_t before = testsupport::log_lines(program_log().file_path()).size();
        // The error list is shared, so it is emptied here; after Load it holds what this load
        // reported and nothing from setup scripts or an earlier load.
        libtest::Errors().clear();
        LoadScenario(host, name, music, 1, 13);
        std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    }

    // Must be declared before cwd, whose initializer uses its path. Destruction runs the other way
    // round, so cwd goes before the folder does.
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd{work.path()};
    GTemplateRegistry registry;
    std::shared_ptr<NotingTemplate> noting;
    std::vector<std::string> noted;
    static inline LuaState* main = nullptr;

    // The host the bindings' running scenario comes from; it notes the pause of a refused archive.
    struct LoadingHost : bindtest::BindingHost {
        // Just stores the pointer, which may be null. The scenario that is set last is deleted by
        // the fixture's destructor.
        void SetRunningScenario(GScenario* scenario) override { running = scenario; }
        // Noted instead of waited for, so the test of a refused archive runs without delay and can
        // check the length asked for.
        void Pause(int32_t milliseconds) override { notes->push_back("pause " + std::to_string(milliseconds)); }
    };
    LoadingHost host;
};

const std::vector<std::string> one_map = {"--map", "First", "32", "32"};

// The loader's own lines of a whole load, in order.
TEST(ScenarioLoad, TheLogOfAWholeLoad)
{
    Loading t;
    // Just one of the four sector files is supplied. The other three must each give a "Not Found"
    // line, while the one that exists, and the absent MapObject0.txt, add no line to the expected
    // list.
    t.Make("A.vyrscn", one_map,
           {{"ScenarioProperties.txt", "note('properties')"},
            {"MapProperties0.txt", "note('map properties')"},
            {"MapObject0_1_0.txt", "note('sector 1 0')"},
            {"LevelScript.txt", "Trigger.Start = false"}});
    const std::vector<std::string> expected = {
        "Map First Loaded",
        "MapBin 0 Loaded",
        "Scenario Maps Loaded",
        "Scenario Subfile Loaded \"ScenarioProperties.txt\"",
        "Scenario Subfile Loaded \"MapProperties0.txt\"",
        "Scenario Subfile Not Found \"MapObject0_0_0.txt\"",
        "Scenario Subfile Not Found \"MapObject0_0_1.txt\"",
        "Scenario Subfile Not Found \"MapObject0_1_1.txt\"",
        "Scenario Trigger Script Loaded",
        "Scenario AI Bounding Infomation generated",
        "Scenario PathMaps Generated",
        "Scenario Loaded",
    };
    std::vector<std::string> lines;
    // Other parts of the program may write to the same log, so only lines that start with
    // "Scenario" or "Map" are compared; rfind with position 0 is a starts-with test.
    for (const std::string& line : t.Load("A.vyrscn"))
        if (line.rfind("Scenario", 0) == 0 || line.rfind("Map", 0) == 0)
            lines.push_back(line);
    EXPECT_EQ(lines, expected);
    // The notes prove the order in which the members ran: scenario properties, map properties,
    // then objects. The level script is checked below as stored text.
    EXPECT_EQ(t.noted, (std::vector<std::string>{"properties", "map properties", "sector 1 0"}));
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->FileName(), "A.vyrscn");
    EXPECT_EQ(running->LevelScript(), "Trigger.Start = false");
}

// The host that the loader is given holds the scene factory: every map of the loaded
// scenario gets both its scenes from it, made for the map's index and size,
// and gives them back to it when the scenario goes.
TEST(ScenarioLoad, TheMapsTakeTheirScenesFromTheHostsFactory)
{
    struct Scenes : GFXSceneFactory {
        GFXMapScene* NewScene(const GFXSceneShape& shape) override
        {
            // One entry reads "buffer map-index across x down", so a single comparison checks both
            // the shapes and the order of the requests.
            made.push_back(std::to_string(shape.buffer) + " " + std::to_string(shape.map_index) + " " +
                           std::to_string(shape.cells_across) + "x" + std::to_string(shape.cells_down));
            return new GFXMapScene(shape);
        }
        void DeleteScene(GFXMapScene* scene) override
        {
            // Counts real scenes only; a null pointer may be passed without upsetting the total.
            deleted += scene != nullptr;
            delete scene;
        }
        std::vector<std::string> made;
        int deleted = 0;
    } scenes; // outlives the scenario
    {
        // The inner block ends the fixture, and with it the scenario, before the count of returned
        // scenes is checked.
        Loading t;
        t.host.scenes = &scenes;
        t.Make("S.vyrscn", {"--map", "A", "32", "48", "--map", "B", "16", "16"});
        t.Load("S.vyrscn");
        ASSERT_NE(running, nullptr);
        ASSERT_EQ(running->Maps().size(), 2u);
        // A scene cell spans 16 map cells here: 32 by 48 becomes 2x3 and 16 by 16 becomes 1x1.
        // Both buffers of map 0 are asked for before those of map 1.
        EXPECT_EQ(scenes.made, (std::vector<std::string>{"0 0 2x3", "1 0 2x3", "0 1 1x1", "1 1 1x1"}));
        EXPECT_EQ(running->Maps()[1]->scenes[1]->map_index, 1);
    }
    // Two maps with two scenes each.
    EXPECT_EQ(scenes.deleted, 4);
}

TEST(ScenarioLoad, LoadingMusicPlaysOnTheFirstChannel)
{
    testsupport::use_temporary_appdata(); // before the audio logs
    // Declared before the fixture so that it is destroyed after it, and the scenario with its
    // music track goes while the audio is still there.
    testsupport::null_music audio;
    Loading t;
    t.Make("M.vyrscn", one_map);
    t.Load("M.vyrscn", audio.song());
    ASSERT_NE(running, nullptr);
    // The music state is read under its mutex. The lock is declared after the fixture, so it is
    // released before the fixture deletes the scenario.
    std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
    ASSERT_NE(running->Music().tracks[0], nullptr);
    EXPECT_TRUE(running->Music().playing[0]);
    EXPECT_TRUE(running->Music().commands.empty()); // run once by the loader
    for (int channel = 1; channel < GScenarioMusic::channel_count; ++channel)
        EXPECT_EQ(running->Music().tracks[channel], nullptr) << channel;
}

TEST(ScenarioLoad, FolderAndArchiveFormsLoadTheSame)
{
    // Each round has a new fixture and so a new work folder, which lets both forms use the same
    // file name.
    for (const bool zip : {false, true}) {
        Loading t;
        std::vector<std::string> args = one_map;
        if (zip)
            args.insert(args.begin(), "--zip");
        // The note also shows that CurMap is already set when an object file runs. It gives index
        // 0 and width 1024 for 32 cells, so a cell is 32 units wide.
        t.Make("B.vyrscn", args, {{"MapObject0.txt", "note(CurMap.Index .. ' ' .. CurMap.WorldWidth)"}});
        const std::vector<std::string> log = t.Load("B.vyrscn");
        ASSERT_NE(running, nullptr) << zip;
        EXPECT_EQ(running->Maps().size(), 1u);
        EXPECT_EQ(t.noted, std::vector<std::string>{"0 1024"}) << zip;
        EXPECT_EQ(log.back(), "Scenario Loaded") << zip;
    }
}

TEST(ScenarioLoad, MapsEndAtTheFirstMissingOne)
{
    Loading t;
    t.Make("C.vyrscn", {"--map", "A", "16", "16", "--map", "B", "16", "16", "--map", "C", "16", "16"});
    // MapBin2.map stays in the folder. The loader must stop at the gap and not skip over it, so
    // one map of three is loaded and the load still succeeds.
    std::filesystem::remove(t.work.file("C.vyrscn/MapBin1.map"));
    const std::vector<std::string> log = t.Load("C.vyrscn");
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->Maps().size(), 1u);
    EXPECT_NE(std::find(log.begin(), log.end(), "MapBin 0 Loaded"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "MapBin 2 Loaded"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Scenario Maps Loaded"), log.end());
}

// A scenario may not ask for more maps than the engine gives one: the maps
// end at the first refused one, with its line.
TEST(ScenarioLoad, MapsEndAtTheCapOfMaps)
{
    Loading t;
    std::vector<std::string> maps;
    // The <= makes one map more than the cap, M0 to M16. File numbers start at 0, so the refused
    // 17th map is MapBin16.map.
    for (int i = 0; i <= GScenario::max_maps; ++i)
        maps.insert(maps.end(), {"--map", "M" + std::to_string(i), "16", "16"});
    t.Make("Many.vyrscn", maps);
    const std::vector<std::string> log = t.Load("Many.vyrscn");
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->Maps().size(), static_cast<size_t>(GScenario::max_maps));
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Scenario Load Error Couldn't read \"MapBin16.map\": Map 17 refused: a scenario holds at most 16 maps"),
              log.end());
}

TEST(ScenarioLoad, ASingleObjectFileWinsOverTheSectorFiles)
{
    Loading t;
    t.Make("D.vyrscn", one_map,
           {{"MapObject0.txt", "note('whole map')"},
            {"MapProperties0.txt", "note('properties')"},
            {"MapObject0_0_0.txt", "note('sector')"}});
    const std::vector<std::string> log = t.Load("D.vyrscn");
    // With MapObject0.txt present, neither the sector file nor MapProperties0.txt is run.
    EXPECT_EQ(t.noted, std::vector<std::string>{"whole map"});
    EXPECT_NE(std::find(log.begin(), log.end(), "Scenario Subfile Loaded \"MapObject0.txt\""), log.end());
}

TEST(ScenarioLoad, WhereNamesAreFound)
{
    Loading t;
    t.Make("Here.vyrscn", one_map);
    t.Make("Here.vyrsav", one_map);
    t.Make("user/Saves/Game.vyrsav", one_map);
    t.work.write("Plain.txt", "");
    // Pairs of a name and the path expected for it, empty when refused. Scenarios are found from
    // the current folder, saved games under the user folder. Names with "..", a leading slash or a
    // drive letter are refused even when, as with "Saves/../Saves/Game.vyrsav", they would lead to
    // an existing file.
    const std::pair<std::string, std::string> cases[] = {
        {"Here.vyrscn", "Here.vyrscn"},
        {"Missing.vyrscn", ""},
        {"Here.vyrsav", ""}, // saved games only come from the user folder
        {"Saves/Game.vyrsav", user_folder + "\\Saves/Game.vyrsav"},
        {"Plain.txt", ""},
        {"", ""},
        {"../user/Saves/Game.vyrsav", ""},
        {"Saves/../Saves/Game.vyrsav", ""},
        {"/Saves/Game.vyrsav", ""},
        {"\\Saves\\Game.vyrsav", ""},
        {"C:Saves/Game.vyrsav", ""},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(FindScenarioPath(name, user_folder), path) << name;
    // Plain.txt exists, so its ending is what gets it refused. The load then writes a single line
    // and leaves no scenario.
    const std::vector<std::string> log = t.Load("Plain.txt");
    EXPECT_EQ(running, nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"Could not find scenario to load \"Plain.txt\""});
}

TEST(ScenarioLoad, DisableCreationExistsOnlyDuringTheProperties)
{
    Loading t;
    // The first DisableCreation call works. The second, in the object file, finds the name already
    // nil and fails, but unit 7 was created earlier in that same script and stays.
    t.Make("E.vyrsav", one_map,
           {{"ScenarioProperties.txt", "DisableCreation()"},
            {"MapObject0.txt", "CurMap:NewObjectFromSave(7,0,0,0, 100,100,0,0, 0,0,0, 'Noting') DisableCreation()"}});
    std::filesystem::create_directories(t.work.file("user"));
    // Saved games are found only under the user folder, so the scenario is moved there. Its parent
    // folder must exist before the rename.
    std::filesystem::rename(t.work.file("E.vyrsav"), t.work.file("user/E.vyrsav"));
    t.Load("E.vyrsav");
    ASSERT_NE(running, nullptr);
    ASSERT_FALSE(libtest::Errors().empty());
    EXPECT_NE(libtest::Errors().front().find("Can not call type Nil"), std::string::npos) << libtest::Errors().front();
    EXPECT_EQ(t.noted, std::vector<std::string>{"OnCreation(false) 7"});
    // One past the highest ID loaded: 7 + 1.
    EXPECT_EQ(running->NextObjectID(), 8u);
    EXPECT_EQ(t.L.GlobalValue("DisableCreation").tag, LUA_TNIL);
    // The script error must not leave the loading count raised or creation events switched off
    // after the load.
    EXPECT_EQ(load_flags().loading, 0);
    EXPECT_TRUE(running->CreationFiresNow());
    EXPECT_TRUE(t.host.creation_events.empty());
}

TEST(ScenarioLoad, ASavedGameReloadsUnitsBeforeTheirCreation)
{
    Loading t;
    t.L.DeclareGlobal("reloaded", LuaValue());
    ASSERT_EQ(t.RunScript("reloaded = function(o) note('OnReload ' .. o.PosX) end").result, 0);
    // Must be set before the load, since the units are made during it. The template holds a
    // reference to the script function declared above.
    t.noting->OnReload = t.L.g->MakeObjectRef(t.L.GlobalValue("reloaded"));
    t.Make("F.vyrscn", one_map,
           {{"ScenarioProperties.txt", "SetObjectIDCurrentIndex(1,0,0,0) DisableCreation()"},
            {"MapObject0_0_0.txt", "var M=CurMap\nM:NewObjectFromSave(3,0,0,0, 10,10,0,0, 0,0,0, 'Noting')\n"
                                   "M:NewObjectFromSave(2,0,0,0, 20,20,0,0, 0,0,0, 'Noting')"}});
    t.Load("F.vyrscn");
    // Each unit is reloaded and then created before the next one begins. The order is that of the
    // file, not of the IDs: unit 3 at x 10 comes before unit 2 at x 20.
    EXPECT_EQ(t.noted, (std::vector<std::string>{"OnReload 10", "OnCreation(false) 3", "OnReload 20",
                                                 "OnCreation(false) 2"}));
}

TEST(ScenarioLoad, SavedObjectIDsNeverCollide)
{
    Loading t;
    // Five is accepted once. The second 5, the ID 0 and the unknown template each report an error
    // and add no object. NewObject then takes the next ID, 6, which leaves two objects and 7 as
    // the next ID.
    t.Make("G.vyrscn", one_map,
           {{"MapObject0.txt", "var M=CurMap\n"
                               "M:NewObjectFromSave(5,0,0,0, 10,10,0,0, 0,0,0, 'Noting')\n"
                               "M:NewObjectFromSave(5,0,0,0, 20,20,0,0, 0,0,0, 'Noting')\n"
                               "M:NewObjectFromSave(0,0,0,0, 20,20,0,0, 0,0,0, 'Noting')\n"
                               "M:NewObjectFromSave(1,0,0,0, 20,20,0,0, 0,0,0, 'Unknown')\n"
                               "note(M:NewObject({40,40,0}, 0, 0,0,0, 'Noting').ID)"}});
    t.Load("G.vyrscn");
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->MapObjects().Size(), 2u);
    EXPECT_EQ(libtest::Errors().size(), 3u); // reported while loading, the load goes on
    EXPECT_EQ(running->NextObjectID(), 7u);
}

TEST(ScenarioLoad, UnreadableMapsLeaveNoScenario)
{
    struct Case {
        const char* name;
        // The literal below starts with zero bytes, so its length of 12 is given explicitly;
        // without it the string would end at the first zero and be empty.
        std::string map_file; // MapBin0.map replaced by these bytes
    } cases[] = {
        {"cut", std::string(20, '\0')},
        {"refused size", std::string("\0\0\0\0\x11\0\0\0\x10\0\0\0", 12) + std::string(30 * 18 * 17, '\0')},
    };
    for (const Case& c : cases) {
        Loading t;
        t.Make("H.vyrscn", one_map);
        t.work.write("H.vyrscn/MapBin0.map", c.map_file);
        const std::vector<std::string> log = t.Load("H.vyrscn");
        EXPECT_EQ(running, nullptr) << c.name;
        // Only the file's name is looked for, because the two cases need not fail with the same
        // message.
        bool named = false;
        for (const std::string& line : log)
            named = named || line.find("MapBin0.map") != std::string::npos;
        EXPECT_TRUE(named) << c.name;
    }
    // A file that is neither a folder nor a readable archive: the host is asked to pause for 3000
    // ms, one line is logged and there is no scenario.
    Loading t;
    t.work.write("Broken.vyrscn", "not a zip archive");
    const std::vector<std::string> log = t.Load("Broken.vyrscn");
    EXPECT_EQ(running, nullptr);
    EXPECT_EQ(t.noted, std::vector<std::string>{"pause 3000"});
    EXPECT_EQ(log, std::vector<std::string>{"Couldn't OpenFile Scenario\"Broken.vyrscn\""});
}

using savetest::ArchiveMembers;

// The running scenario saved again to path holds the members of saved byte for byte.
void ExpectSavedAgainUnchanged(const std::string& path, const savetest::Members& saved)
{
    // Dereferences running, so callers must have checked that a scenario is loaded.
    savetest::ExpectSavedAgainUnchanged(*running, path, saved);
}

// What a dump of the running scenario shows of the players and the objects.
std::vector<std::string> DumpedObjects() { return savetest::DumpedState(*running); }

// A loaded scenario is saved; the save loads and saves again with every
// member unchanged, and IDs, counters and values come back.
TEST(ScenarioLoad, ASaveLoadsAndSavesAgainUnchanged)
{
    Loading t;
    // The player bindings are not part of this test: plain tables take the resource lines.
    t.L.DeclareGlobal("Player", LuaValue());
    ASSERT_EQ(t.RunScript("Player = {} for i = 0, 29 do Player[i] = {Resource = {}} end").result, 0);
    // IDs are given as four bytes, lowest first: 7,1,0,0 is 7 + 256 = 263, and the counter 0,2,0,0
    // is 512. The quotes and line breaks in the strings test the escaping of the saved text.
    t.Make("R.vyrscn", one_map,
           {{"ScenarioProperties.txt", "Saved.quote = \"say \\\"hi\\\"\\r\\n\" Saved.count = 2.5 Saved.on = true"},
            {"MapObject0_0_0.txt",
             "var M=CurMap\n"
             "var O=M:NewObjectFromSave(7,1,0,0, 100.25,200,0,3, 0.5,0,0, 'Noting')\n"
             "O.ScriptName = \"gate \\\"one\\\"\" O.Transparency = 0.5 O:SetScale(2,2,2)\n"
             "M:NewObjectFromSave(9,0,0,0, 300,20,0,0, 0,0,0, 'Rallyflag')\n"
             "SetObjectIDCurrentIndex(0,2,0,0)"},
            {"LevelScript.txt", "note('level script')"}});
    t.Load("R.vyrscn");
    ASSERT_NE(running, nullptr);
    // Taken before the save, as the state that the reloaded scenario is compared with.
    const std::vector<std::string> objects_before = DumpedObjects();
    ASSERT_FALSE(objects_before.empty());
    std::filesystem::create_directories(user_folder); // its "Saves" folder comes with the first save
    const std::string first = user_folder + "/Saves/R1.vyrsav";
    ASSERT_TRUE(running->Save(first));
    const auto saved = ArchiveMembers(first);
    ASSERT_EQ(saved.size(), 9u); // properties, map file, map properties, 4 sectors, battalions, level script
    EXPECT_EQ(saved[3].first, "MapObject0_0_0.txt");
    // Pins the exact bytes, including the mix of \n and \r\n line ends, which a change to the
    // writer must keep.
    EXPECT_NE(saved[3].second.find("O=NewObj(M,7,1,0,0,100.25,200,0,3,0.5,0,0,\"Noting\")\r\n"
                                   "O.ScriptName=\"gate \\\"one\\\"\"\nO.Transparency=0.5\r\nO:SetScale(2,2,2)\r\n"),
              std::string::npos)
        << saved[3].second;

    t.Load("Saves/R1.vyrsav");
    ASSERT_NE(running, nullptr);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(libtest::Errors().empty()) << libtest::Errors().front();
    EXPECT_EQ(running->NextObjectID(), 512u);
    // The ID bytes 7,1,0,0 read back as 263.
    const GMapObjectBase* gate = running->FindObject(7 + 256);
    ASSERT_NE(gate, nullptr);
    EXPECT_FLOAT_EQ(gate->X, 100.25f);
    EXPECT_FLOAT_EQ(gate->Hover, 3.0f);
    EXPECT_NE(running->FindObject(9), nullptr);
    EXPECT_EQ(DumpedObjects(), objects_before) << "the dump's object lines come back, seeds and animation positions aside";
    ExpectSavedAgainUnchanged(user_folder + "/Saves/R2.vyrsav", saved);
}

} // namespace

// Creatures that have walked, run and been set up by script save, load and
// save again unchanged: paths with a portal, destinations, both action
// records, fatigue, stance, formation, path lock and, with the weapon lists,
// their weapons' values.
TEST(ScenarioLoad, CreaturesSaveLoadAndSaveAgainUnchanged)
{
    Loading t;
    LuaSetUp_Actioner(&t.L);
    LuaSetUp_BI(&t.L);
    LuaSetUp_Creature(&t.L);
    auto walker = std::make_shared<GUnitCreatureTemplate>("Walker");
    walker->HasCollision = 0; // no grid search on the bare test map
    // The script below sets values on weapons 1 and 2, so the template needs two entries before
    // any Walker is made.
    walker->Weapon.resize(2);
    t.registry.Add(walker);
    t.L.DeclareGlobal("Player", LuaValue());
    // Get(id) hands the script an object, or nil for an unknown ID. Either branch pushes one
    // value, and the comma expression returns 1 as the number of results.
    t.L.RegisterFunction("Get", [](LuaState* L) {
        GMapObjectBase* o = running->FindObject(static_cast<uint32_t>(L->ToNumber(1)));
        return (o ? o->PushScriptValue(L) : L->PushNil()), 1;
    });
    ASSERT_EQ(t.RunScript("Player = {} for i = 0, 29 do Player[i] = {Resource = {}} end").result, 0);
    t.Make("W.vyrscn", one_map,
           {{"MapObject0_0_0.txt", "var M=CurMap\n"
                                   "M:NewObjectFromSave(20,0,0,0, 100,100,0,0, 0,0,0, 'Walker', 1)\n"
                                   "M:NewObjectFromSave(21,0,0,0, 120,60,0,0, 0,0,0, 'Walker', 1)\n"
                                   "M:NewObjectFromSave(22,0,0,0, 60,200,0,0, 0,0,0, 'Walker', 2)\n"}});
    t.Load("W.vyrscn");
    ASSERT_NE(running, nullptr);
    // Three kinds of state are prepared: unit 20 walks, unit 21 runs, and unit 22 has its path,
    // destination and previous action written directly. The weapon lines are guarded because the
    // weapon lists may not be there.
    const auto run = t.RunScript(
        "local a, b, c = Get(20), Get(21), Get(22)\n"
        "a:WalkTo(300, 120) a.Agility = 20 a.Fortitude = 9 a.Will = 8 a.Initiative = -7 a.Parry = 6\n"
        "a.CounterParry = 5 a.RangeHeightBonus = 2.5 a.FatigueCap = 80 a.Level = 3 a.HitPointCap = 50\n"
        "a.HitPoints = 40 a._TargetedCount = 1 a.RunSpeed = 0\n"
        "b:RunTo(200, 300) b.Stance = 3 b.CurWeapon = 2 b.Experience = 5 b.WalkSpeed = 12.5\n"
        "c.PathLock = true c:SetForID(2, 1, 0, 0) c:SetDest(90, 210.5, 0)\n"
        "c:SetPath(2, {0, 80, 200, 0, nil, 2, 90, 210.5, 0, {20, 0, 0, 0, 0.75}})\n"
        "c:SetPrevAction2(4, 90, 210.5, 0, 20, 0, 50, 60, 0, false, true, 5, 0)\n"
        "if b.Weapon then b.Weapon[1].HitRating = 4 b.Weapon[2].Range = 30 b.Weapon[1]:SetDAM(3, 9) end\n");
    ASSERT_EQ(run.result, 0) << run.error;
    // Six steps put the walkers under way, so that the save catches them in mid-movement; the two
    // assertions below confirm that for the runner.
    for (int step = 0; step < 6; ++step)
        running->Step();
    const auto* b = running->FindObject(21)->AsCreature();
    ASSERT_EQ(b->Action.Type, ACTION_MOVE);
    ASSERT_LT(b->Fatigue, b->FatigueCap) << "running tires";

    const std::vector<std::string> objects_before = DumpedObjects();
    std::filesystem::create_directories(user_folder);
    const std::string first = user_folder + "/Saves/W1.vyrsav";
    ASSERT_TRUE(running->Save(first));
    const auto saved = ArchiveMembers(first);
    // Guards the index 3 used below.
    ASSERT_GT(saved.size(), 3u);
    ASSERT_EQ(saved[3].first, "MapObject0_0_0.txt");
    // Entries that span several lines also fix the order of those lines. SetPE and Fatigue are
    // matched by their start alone, because their values come out of the steps.
    for (const char* line : {"O:SetPE(", "O:SetDest(90,210.5,0)\n", "O:SetForID(2,1,0,0)\n", "O.Stance=3\n",
                             "O.CurWeapon=2\n", "O.WalkSpeed=12.5\n", "O.Fatigue=", "O.PathLock=true\n",
                             "O.RangeHeightBonus=2.5\nO.RunSpeed=0\n", "O.FatigueCap=80\nO.Agility=20\nO.Fortitude=9\nO.Will=8\n",
                             "O.Initiative=-7\nO.Parry=6\nO.CounterParry=5\n",
                             "O.Level=3\n", "O._TargetedCount=1\n",
                             "O:SetPath(2,{0,80,200,0,nil,2,90,210.5,0,{20,0,0,0,0.75}})\n",
                             "O:SetPrevAction2(4,90,210.5,0,20,0,50,60,0,false,true,5,0)\r\n"})
        EXPECT_NE(saved[3].second.find(line), std::string::npos) << line << " in\n" << saved[3].second;

    t.Load("Saves/W1.vyrsav");
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(libtest::Errors().empty()) << libtest::Errors().front();
    const std::vector<std::string> objects_after = DumpedObjects();
    // The loop indexes both lists with one counter, so unequal lengths must stop the test here.
    ASSERT_EQ(objects_after.size(), objects_before.size());
    // A walker's facing goes through its spin angle at six digits.
    for (size_t i = 0; i < objects_after.size(); ++i)
        if (objects_before[i].rfind("\tForward", 0) != 0) {
            EXPECT_EQ(objects_after[i], objects_before[i]);
        }
    const auto* c = running->FindObject(22)->AsCreature();
    // The list given to SetPath holds two points. The inner table {20,0,0,0,0.75} belongs to the
    // second: its first four values are the owner ID 20, and 0.75 comes back as a wait of 3.
    ASSERT_EQ(c->Path.size(), 2u);
    EXPECT_EQ(c->Path[1].owner, 20u);
    EXPECT_EQ(c->Path[1].wait, 3u);
    EXPECT_EQ(c->PrevAction.TargetLocation[1], 60.0f);
    // Facing lines were left out of the dump comparison, but the second save must still match the
    // first byte for byte.
    ExpectSavedAgainUnchanged(user_folder + "/Saves/W2.vyrsav", saved);
}
