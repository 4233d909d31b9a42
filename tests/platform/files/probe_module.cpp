// A module for the loader tests: one exported function that tells which copy answered.
extern "C" __attribute__((visibility("default"))) int ProbeAnswer() {
    return 42;
}
