// The terrain vertex as the map writes it: position (x, y, terrain height,
// water height) as integers, the ground normal, the water's inverse fog
// range and colour, one threshold byte per layer and the water's inverse
// turbulence range (read only by the water surface).
layout(location = 0) in ivec4 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in float inv_fog_range;
layout(location = 3) in vec4 water_color;
layout(location = 4) in vec4 splatter0;
layout(location = 5) in vec4 splatter1;
layout(location = 6) in vec4 splatter2;
layout(location = 7) in vec4 splatter3;
layout(location = 8) in float inv_turbulance_range;
