// A library that is not an emitter: it lacks Emit.
extern "C" [[gnu::visibility("default")]] int Emitter() {
    return 0;
}
