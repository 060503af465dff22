// The sun's light frame of a scene and the orthographic light box of the
// shadow map, fitted every frame around the part of the camera's frustum
// that can receive shadows. The gathers cull shadow casters with its box
// tests; the shadow pass draws with its clip rows, the lit passes sample
// with its texture rows.
//
// Threads: the direction is set at the buffer swap, the box every frame, both
// on the main thread.
#pragma once

struct GFXCamera;

struct GFXShadowLight {
    float intensity = 0.0f;
    float direction[3] = {0.0f, 0.0f, -1.0f}; // where the light travels
    float up[3] = {1.0f, 0.0f, 0.0f};
    float side[3] = {0.0f, 1.0f, 0.0f};
    float maxDistance = 3.4028235e38f;
    float sunAngle = 0.0f, sunPitch = 90.0f;
    float clipRows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    float textureRows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    float inverseRanges[3] = {1.0f, 1.0f, 1.0f};

    // The light's frame from the map's sun (azimuth and pitch in degrees),
    // the elevation softened near the horizons; a maximum distance of 0 or
    // less is unlimited.
    void SetFromMap(float shadow_intensity, float max_distance, float angle, float pitch);
    // The box around the camera's frustum out to the shadow distance, its
    // corners kept between the low and the high height.
    void Fit(const GFXCamera& camera, float low, float high);
    // In texture space: touches the box on all three axes.
    bool TestSphere(const float centre[3], float radius) const;
    // False for no points, or when all lie beyond one side of the box across
    // or up, or all beyond its far end; points nearer the light still count.
    bool TestPoints(const float (*points)[3], int count) const;
};
