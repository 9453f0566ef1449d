// A module with one exported function, loaded by the tests of the shared-object loader.
extern "C" __attribute__((visibility("default"))) int qx_test_answer() { return 42; }
