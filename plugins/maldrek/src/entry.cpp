// The exported entry of maldrek.i32.
#include "maldrek/plugin.h"

ZM_PLUGIN_ENTRY(selector, device, params) {
    return maldrek::Plugin(selector, device, params);
}
