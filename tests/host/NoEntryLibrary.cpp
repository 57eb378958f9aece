// Loads like a plugin but is not one: it exports a function under another name.
extern "C" __attribute__((visibility("default"))) int notPlugMain(int x) {
    return x + 1;
}
