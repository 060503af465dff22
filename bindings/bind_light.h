// The light family: light templates and lights. It keeps no table of its own:
// its handlers know Color, Intensity, Cap (and Enabled on lights) by name and
// hand every other name to the map-object family. Unlike other object
// handles, reading an unknown name through a light handle is an error.
#pragma once

class LuaState;

// Handle types LightObject and LightObjectTemplate, then NewLightObjectTemplate.
void LuaSetUp_Light(LuaState* L);
