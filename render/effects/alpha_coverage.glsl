// Alpha to coverage on a one-sample target, where GL does nothing with it:
// the device layer sets alpha_test_on while a pass whose blend state asks for
// alpha to coverage draws into a target of one sample, and the cut-out shaders
// call alpha_coverage_cut with their alpha, so that what is cut away at one
// sample is what coverage drops at several. Binding 42 is the layer's own,
// after the three stages' constant-buffer slots.
layout(std140, binding = 42) uniform alpha_coverage {
    int alpha_test_on;
};

void alpha_coverage_cut(float alpha)
{
    if (alpha_test_on != 0 && alpha < 0.5)
        discard;
}
