/*
 * Fills the maps of object templates from Lua scripts and finds templates in them by name. Load
 * has Scan walk the folder tree, and RunScript compiles and calls one script at a time after
 * putting a default name in a global. A template made by a script comes in through Add, under its
 * hash and its name, while the built-ins are put in last and by name alone.
 */
#include "game/template_registry.h"

#include "game/light_object.h"
#include "scenario/sim_host.h"
#include "script/state.h"
#include "util/log.h"
#include "util/pack_manager.h"

#include <cstdlib>

void GTemplateRegistry::Add(std::shared_ptr<GMapObjectBaseTemplate> t)
{
    t->NameHash = HashName(t->Name);
    if (ByHash.count(t->NameHash)) {
        program_log() << "Template hash collision between" << std::endl;
        // A clash is a failure: it must not end the program as a success would.
        std::_Exit(1);
    }
    // ByHash takes a copy first because the next line gives the pointer away; there the key is
    // read before the assignment empties t.
    ByHash[t->NameHash] = t;
    ByName[t->Name] = std::move(t);
}

GMapObjectBaseTemplate* GTemplateRegistry::FindByName(const std::string& name) const
{
    auto found = ByName.find(NormalTemplateName(name));
    return found == ByName.end() ? nullptr : found->second.get();
}

GMapObjectBaseTemplate* GTemplateRegistry::FindBySearchName(const std::string& name) const
{
    auto found = BySearchName.find(NormalTemplateName(name));
    return found == BySearchName.end() ? nullptr : found->second.get();
}

void GTemplateRegistry::RecordSearchName(const std::string& name, const std::string& search_name)
{
    // The name is looked up as given, while search_name is normalised. An unknown name records
    // nothing, and a repeated search name moves to the newer template.
    auto found = ByName.find(name);
    if (found != ByName.end())
        BySearchName[NormalTemplateName(search_name)] = found->second;
}

void GTemplateRegistry::Load(GSimHost& host)
{
    // A state not opened yet (no engine) runs no scripts.
    LuaState* L = host.MainState();
    if (L && L->g) {
        Scan(host, L, "Resource\\Unit\\", "");
        // Read after the scan, so a value the scripts gave this global is the one that is kept.
        NameConversion = L->MakeObjectRef(L->GlobalValue("ObjectNameConversion"));
    }
    AddBuiltIns();
}

void GTemplateRegistry::AddBuiltIns()
{
    ByName["Rallyflag"] = std::make_shared<GUnitObjectTemplate>("Rallyflag");
    GenericProjectile = std::make_shared<GProjectileObjectTemplate>("Projectile-Generic");
    ByName[GenericProjectile->Name] = GenericProjectile;
    PointLight = std::make_shared<GLightObjectTemplate>("Light-Point Light");
    ByName[PointLight->Name] = PointLight;
    Text = std::make_shared<GTextObjectTemplate>("Text-Text");
    ByName[Text->Name] = Text;
}

void GTemplateRegistry::Scan(GSimHost& host, LuaState* L, const std::string& folder, const std::string& prefix)
{
    // Sorted by name; sub-folders are walked where they come.
    for (const auto& [name, is_folder] : CPackManager::FindFiles(folder + "*")) {
        if (is_folder) {
            if (!name.empty() && name[0] != '.')
                Scan(host, L, folder + name + "\\", prefix + name + "-");
            continue;
        }
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.compare(dot, std::string::npos, ".fus") != 0)
            continue;
        // Bar.fus in the sub-folder Foo comes with the prefix "Foo-" and suggests "Foo-Bar" before
        // normalising.
        std::string suggested = prefix + name.substr(0, dot);
        for (char& c : suggested)
            if (c == '/')
                c = '-';
        RunScript(host, L, folder + name, NormalTemplateName(suggested));
    }
}

void GTemplateRegistry::RunScript(GSimHost& host, LuaState* L, const std::string& path,
                                  const std::string& suggested_name)
{
    L->DeclareGlobal("SuggestedName", L->StringValue(suggested_name));
    std::string text;
    if (!CPackManager::ReadFile(path, text)) {
        const std::string line = "Couldn't Open Unit Script \"" + path;
        program_log() << line << std::endl;
        host.QueueText(line);
        return;
    }
    // Whatever Compile or the call leaves behind is dropped, so the stack does not grow from
    // script to script.
    const int top = L->GetTop();
    if (L->Compile(text.data(), text.size(), path.c_str()) == 0)
        L->CallFunction(path.c_str(), 0, 0);
    L->SetTop(top);
}

void GTemplateRegistry::ResetScenarioState()
{
    // ByName is walked because it also holds the built-ins, which ByHash does not.
    for (auto& entry : ByName)
        entry.second->ResetScenarioState();
}
