// A loadable library that is not a data source: it has no DS_Entry.
extern "C" __attribute__((visibility("default"))) int KDXNotASource() {
    return 0;
}
