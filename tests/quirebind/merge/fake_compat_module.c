/* Stand-ins for the compatibility reader's module that the loader must refuse:
 * one of another version (FAKE_VERSION), one without the entry point. */
#include "quirebind/compat/compat_module_api.h"

#ifdef FAKE_VERSION
static const QbCompatApi kFakeApi = {FAKE_VERSION, 0, 0};
__attribute__((visibility("default"))) const QbCompatApi* quirebind_compat_api(void) { return &kFakeApi; }
#else
__attribute__((visibility("default"))) int quirebind_fake_module(void) { return 1; }
#endif
