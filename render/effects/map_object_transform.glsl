// Where a map-object vertex lands: the instance's world rows applied to the
// (skinned) model point, then the frame's projection rows. Every program that
// draws a map object over another one's depth (the fog of war redraws the
// opaque pass's surfaces with depth "equal") places its vertices through
// these two functions and declares gl_Position invariant, so both compile the
// same arithmetic and the depths agree bit for bit.
vec3 orm_world_point(const vec4 world[3], vec3 p)
{
    const vec4 m = vec4(p, 1.0);
    return vec3(dot(world[0], m), dot(world[1], m), dot(world[2], m));
}

vec4 orm_project(const vec4 rows[4], vec3 w)
{
    const vec4 q = vec4(w, 1.0);
    return vec4(dot(rows[0], q), dot(rows[1], q), dot(rows[2], q), dot(rows[3], q));
}
