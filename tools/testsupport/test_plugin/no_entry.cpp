
// A library with the plug-in extension that has no PLUGIN entry.
extern "C" __attribute__((visibility("default"))) int NotAPlugin() {
    return 1;
}
