// The test program's script slot that the test plug-in looks up.
#include "testsupport/test_plugin_script.h"

namespace zmtest {

using namespace plugin_api;

extern "C" {
TestPluginScript* gTestPluginScript = nullptr;
}

}  // namespace zmtest
