// The exported entry of palvesto.i32.
#include "palvesto/plugin.h"

ZM_PLUGIN_ENTRY(selector, device, params) {
    return palvesto::Plugin(selector, device, params);
}
