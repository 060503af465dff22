// The scenario save: every member of the archive built in memory, then the
// archive written to a temporary file beside the target. Only a complete
// archive replaces the old save, which the backup name keeps (a second name
// of the same file, made first); a failed save leaves the old save and its
// backup as they were.
#include "scenario/scenario.h"

#include "game/save_text.h"

#include "game/unit_creature.h"
#include "platform/file.h"
#include "platform/replace_file.h"
#include "script/bind_value_text.h"
#include "script/state.h"
#include "script/table.h"
#include "render/texture.h"
#include "util/log.h"
#include "util/memfile.h"
#include "util/zip_archive.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace {

std::ostringstream TextStream()
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

void WriteSavedTable(std::ostream& out, LuaState* L)
{
    if (!L)
        return;
    const LuaValue& saved = L->GlobalValue("Saved");
    if (!saved.IsTable())
        return;
    LuaValue key;
    LuaValue value;
    while (saved.t->Next(key, value)) {
        if (!key.IsString())
            continue;
        if (value.tag != LUA_TSTRING && value.tag != LUA_TNUMBER && value.tag != LUA_TBOOLEAN)
            continue;
        out << "Saved[";
        LuaWriteSaveString(out, key.s->bytes, key.s->length);
        out << "]=";
        if (value.tag == LUA_TSTRING)
            LuaWriteSaveString(out, value.s->bytes, value.s->length);
        else if (value.tag == LUA_TNUMBER)
            LuaWriteSaveFloat(out, value.n);
        else
            out << (value.u ? "true" : "false");
        out << "\r\n";
    }
}

// One battalion's block; nothing when every member is garrisoned. IDs go as
// their four bytes: a script number holds only 24 bits exactly.
void WriteBattalion(std::ostream& out, const GBattalion& b)
{
    const GUnitCreature* leader = nullptr;
    for (const auto& [id, member] : b.Members) {
        if (!member || (member->Flags & GMapObjectBase::Garrisoned))
            continue;
        if (!leader) {
            leader = member;
            out << "B=NEB(MapList[" << (member->Map ? member->Map->Index + 1 : 1) << "],";
            LuaWriteSaveString(out, b.Template ? b.Template->Name : std::string());
            out << ',';
            WriteSaveID(out, b.ID);
            out << ',';
            WriteSaveID(out, id);
            out << ")\n";
        } else {
            out << "B:AM(";
            WriteSaveID(out, id);
            out << ")\n";
        }
    }
    if (leader)
        out << "B:SMC(" << b.MemberCap << ")\n";
}

} // namespace

std::string SaveBackupName(const std::string& path)
{
    if (path.size() < 6)
        return "vyrbak";
    return path.substr(0, path.size() - 6) + "vyrbak";
}

std::vector<std::pair<std::string, std::string>> GScenario::SaveMembers(const std::string& script)
{
    std::vector<std::pair<std::string, std::string>> members;
    {
        std::ostringstream out = TextStream();
        out << "SetObjectIDCurrentIndex(";
        WriteSaveID(out, next_object_id_);
        out << ")\r\nDisableCreation()\r\nSetFormationIDCurrentIndex(";
        WriteSaveID(out, next_formation_id_);
        out << ")\r\n";
        for (int i = 0; i < player_slots; ++i)
            for (int j = 1; j <= GPlayer::resource_count; ++j) {
                const float value = players_[i] ? players_[i]->GetResource(j).value_or(0.0f) : 0.0f;
                out << "Player[" << i << "].Resource[" << j << "]=";
                LuaWriteSaveFloat(out, value);
                out << "\r\n";
            }
        out << "var M\r\n";
        for (size_t n = 0; n < maps_.size(); ++n) {
            out << "M=MapList[" << (n + 1) << "]\r\n";
            for (const auto& [name, flare] : maps_[n]->MinimapFlares) {
                out << "M:AddMinimapFlare(";
                LuaWriteSaveString(out, name);
                // The method takes -1 and slots 0 to 8 as numbers; the other
                // slots go by their player handle, or the whole text stops there.
                if (flare.Player >= -1 && flare.Player <= 8)
                    out << ',' << flare.Player;
                else
                    out << ",Player[" << flare.Player << ']';
                for (float v : {flare.X, flare.Y, flare.Values[0], flare.Values[1], flare.Values[2], flare.Values[3]}) {
                    out << ',';
                    LuaWriteSaveFloat(out, v);
                }
                out << ',';
                LuaWriteSaveString(out, flare.Texture ? flare.Texture->name : std::string());
                out << ")\r\n";
            }
        }
        WriteSavedTable(out, host_.MainState());
        members.emplace_back("ScenarioProperties.txt", out.str());
    }
    for (size_t n = 0; n < maps_.size(); ++n) {
        stx::memfile::writer bytes;
        maps_[n]->WriteMapBin(bytes);
        const std::vector<uint8_t>& b = bytes.buffer();
        members.emplace_back("MapBin" + std::to_string(n) + ".map", std::string(b.begin(), b.end()));
    }
    GBattalionSet battalion_set;
    for (size_t n = 0; n < maps_.size(); ++n) {
        GAIMap& map = *maps_[n];
        std::ostringstream properties = TextStream();
        map.WriteMapProperties(static_cast<int32_t>(n), properties);
        members.emplace_back("MapProperties" + std::to_string(n) + ".txt", properties.str());
        for (int32_t y = 0; y < map.SectorsDown; ++y)
            for (int32_t x = 0; x < map.SectorsAcross; ++x) {
                std::ostringstream objects = TextStream();
                map.WriteMapObjects(x, y, objects, true);
                members.emplace_back("MapObject" + std::to_string(n) + "_" + std::to_string(x) + "_" +
                                         std::to_string(y) + ".txt",
                                     objects.str());
                map.Sector(x, y).CollectBattalions(battalion_set);
            }
    }
    {
        std::ostringstream out = TextStream();
        out << "var B;\r\nvar NEB=MapList[1].NewEmptyBattalion;\r\n";
        for (const GBattalion* b : battalion_set)
            WriteBattalion(out, *b);
        members.emplace_back("Battalions.txt", out.str());
    }
    members.emplace_back("LevelScript.txt", script);
    return members;
}

bool GScenario::Save(const std::string& path, const std::string& script)
{
    Record("Save(" + path + ")");
    program_log() << "Saving Scenario \"" << path << "\"" << std::endl;
    return WriteSaveArchive(path, SaveMembers(script));
}

namespace {

// What killed saves leave beside their targets: archives cut short
// (".part.XXXXXX"), complete ones that never reached their name (".part"),
// and backups on their way (".vyrbak.part" linked, ".vyrbak.XXXXXX" copied).
void RemoveStaleSaveFiles(const std::string& folder)
{
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    for (const char* pattern : {"*.vyrsav.part", "*.vyrsav.part.??????", "*.vyrbak.part", "*.vyrbak.??????"})
        for (const platform::find_entry& e : platform::find_files(prefix + pattern))
            if (!e.is_directory)
                platform::remove_file(prefix + e.name);
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::FILE* f = platform::open_file(path, "rb");
    if (!f)
        return false;
    char buffer[65536];
    size_t n = 0;
    bytes.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The backup becomes a second name of the current save (a copy where links
// are refused), so that the save itself never leaves its name.
void KeepBackup(const std::string& path)
{
    const std::string backup = SaveBackupName(path);
    const std::string linking = backup + ".part";
    platform::remove_file(linking);
    if (platform::link_file(path, linking)) {
        if (!platform::rename_file(linking, backup))
            platform::remove_file(linking);
        return;
    }
    std::string bytes;
    if (ReadWholeFile(path, bytes))
        platform::replace_file(backup, bytes);
}

} // namespace

bool WriteSaveArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members)
{
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash != std::string::npos ? path.substr(0, slash) : std::string();
    if (slash != std::string::npos && slash > 0)
        platform::create_directory(folder); // the "Saves" folder on a first save
    RemoveStaleSaveFiles(folder);
    const std::string temporary = path + ".part";
    bool ok = false;
    {
        stx::zip::archive_writer archive(temporary);
        ok = archive.is_open();
        for (size_t i = 0; ok && i < members.size(); ++i) {
            const auto& [name, text] = members[i];
            std::shared_ptr<stx::zip::archive_writer::member> m = archive.create_member(name);
            if (!m || (!text.empty() && m->write(text.data(), static_cast<uint32_t>(text.size())) != text.size()))
                ok = false;
        }
        if (ok)
            ok = archive.close();
    }
    // One rename puts the new save under its name: at every moment the name
    // holds a whole save, the old one or the new.
    if (ok && platform::exists(path))
        KeepBackup(path); // without a backup the save still goes ahead, as before
    if (ok)
        ok = platform::rename_file(temporary, path);
    if (!ok) {
        platform::remove_file(temporary);
        program_log() << "Save file access Failed" << std::endl;
    }
    return ok;
}
