// The volumes that picks test twins with: the ray under a point of the
// screen and the frustum of a dragged rectangle. Plain data; the picking of
// the map view builds them from its camera.
#pragma once

class GFXMapScene;

struct GFXPickRay {
    float viewProjection[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float origin[3] = {0.0f, 0.0f, 0.0f};
    float direction[3] = {1.0f, 0.0f, 0.0f}; // unit
    float x = 0.0f, y = 0.0f;
    // normal . p + d is the depth of p: its distance along the view axis in front of the near plane.
    float depthPlane[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const GFXMapScene* scene = nullptr;

    float Depth(const float p[3]) const
    {
        return depthPlane[0] * p[0] + depthPlane[1] * p[1] + depthPlane[2] * p[2] + depthPlane[3];
    }
};

// Planes (normal, d) with the inside where normal . p > d: four sides through
// the eye (left, right, top, bottom) and the camera's near plane.
struct GFXSelectionFrustum {
    float eye[3] = {0.0f, 0.0f, 0.0f};
    float cornerRays[4][3] = {};
    float planes[5][4] = {};

    static bool Inside(const float plane[4], const float p[3])
    {
        return plane[3] < plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2];
    }
    bool SidesContain(const float p[3]) const
    {
        for (int i = 0; i < 4; ++i)
            if (!Inside(planes[i], p))
                return false;
        return true;
    }
    bool Contains(const float p[3]) const { return SidesContain(p) && Inside(planes[4], p); }
};
