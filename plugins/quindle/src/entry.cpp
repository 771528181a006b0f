// The exported entry of quindle.i32.
#include "quindle/plugin.h"

ZM_PLUGIN_ENTRY(selector, device, params) {
    return quindle::Plugin(selector, device, params);
}
