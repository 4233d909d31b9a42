// Exports one of the driver library's two names only.
extern "C" [[gnu::visibility("default")]] int Control() {
    return 0;
}
