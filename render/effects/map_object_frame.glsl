// cb_per_frame of the three permutation effects (ABOVE_WATER, BELOW_WATER or
// REFLECTION); a pixel shader defines ORM_PIXEL first, for its stage's slot.
#ifdef ORM_PIXEL
#define ORM_FRAME_BINDING 28
#else
#define ORM_FRAME_BINDING 0
#endif
layout(std140, binding = ORM_FRAME_BINDING) uniform cb_per_frame {
    layout(offset = 0) vec3 sun_color_independent;
    layout(offset = 16) vec3 sun_color_dependent;
    layout(offset = 32) vec3 sun_vector;
    layout(offset = 48) vec4 render_matrix[4];
    layout(offset = 112) vec4 shadow_matrix[3];
#if defined(BELOW_WATER)
    layout(offset = 160) vec3 camera_position;
    layout(offset = 176) vec4 distance_fog_matrix;
    layout(offset = 192) vec3 distance_fog_color;
    layout(offset = 204) float alpha_test_threshold;
#elif defined(REFLECTION)
    layout(offset = 160) float alpha_test_threshold;
#else
    layout(offset = 160) vec4 distance_fog_matrix;
    layout(offset = 176) vec3 distance_fog_color;
    layout(offset = 188) float alpha_test_threshold;
#endif
};
