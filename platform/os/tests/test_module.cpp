// A loadable module for the tests of module loading: two initialisers (one succeeds, one
// fails) and one plain entry.
extern "C" {
__attribute__((visibility("default"))) bool __QX_INITIALIZATION_FUNCTION_QXTESTMOD__() { return true; }
__attribute__((visibility("default"))) bool __QX_INITIALIZATION_FUNCTION_QXFAILMOD__() { return false; }
__attribute__((visibility("default"))) int qx_test_module_answer() { return 42; }
}
