// The record that the output server hands to a site's hook library, and the service callback
// through which the hook asks the server about the job, the devices and the queue. A hook
// library includes this header on its own (it needs nothing else of the server).
//
// The hook library exports, both optional, with C linkage:
//     int32_t BeforeDOpen(DOpenHookInfo* info);  // just before a page goes to the device
//     int32_t AfterDClose(DOpenHookInfo* info);  // just after the device was closed
// Their result is ignored. The record lives on the caller's stack for the duration of the one
// call: the hook must not keep its address, nor the layout handle, after it returns.
//
// The design's record is 68 int32 words (272 bytes) on a 32-bit system, three of which hold
// addresses. On this 64-bit system it is a record of 68 native words (pointer-size units,
// 544 bytes): every word has the position it had, each one as wide as an address. Both sides
// take its size from sizeof. The server fills it with zeros for every call, then sets word 0
// and word 16; every other word stays 0 and is not interpreted, except word 67, which the
// hook may set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

struct DOpenHookInfo;

// HostServiceProc: the request number, an output address (null where a request allows it)
// and the record; returns an int32. The design's Win32 standard calling convention has no
// counterpart here: it is the platform's C calling convention.
using HostServiceFn = int32_t (*)(int32_t request, void* output, DOpenHookInfo* info);
// BeforeDOpen and AfterDClose.
using DeviceHookFn = int32_t (*)(DOpenHookInfo* info);

struct DOpenHookInfo {
    // Word 0: the job's layout, an opaque handle for the hook, given back in every service
    // call (valid during the one hook call only).
    const void* layout;
    uintptr_t reserved1[15];  // words 1 to 15
    // Word 16: the address of HostServiceProc.
    HostServiceFn service;
    uintptr_t reserved2[50];  // words 17 to 66
    // Word 67: left 0 by the server; the hook may store the address of a queued job's file
    // name here (8-bit, zero-terminated, at most 259 characters: no more than 259 bytes are
    // read) before service request 20.
    const char* queuedJobName;
};

constexpr size_t kHookInfoWords = 68;
static_assert(sizeof(DOpenHookInfo) == kHookInfoWords * sizeof(void*));
static_assert(offsetof(DOpenHookInfo, layout) == 0 * sizeof(void*));
static_assert(offsetof(DOpenHookInfo, service) == 16 * sizeof(void*));
static_assert(offsetof(DOpenHookInfo, queuedJobName) == 67 * sizeof(void*));

// The longest queued job name that request 20 reads (MAX_PATH less its terminator).
constexpr size_t kHookJobNameMax = 259;

// The service requests. "Size": the bytes the answer needs, terminating zeros included;
// "list": zero-terminated strings one after the other, then one more zero byte (an empty list
// is that one zero byte). A hook asks with a null output first where a request allows it,
// allocates that many bytes and asks again; within one hook call an answer is never written
// past the size last given to the hook for that request, so an answer that grew between the
// two questions is cut (whole strings only, and the final zero) and its result shows it.
// Every request answers -1 for a null record, a null layout in word 0, a layout handle that
// is not the one of the hook call under way on this thread, or a null output where it needs
// one; unknown requests answer -1.
enum HookServiceRequest : int32_t {
    // Output: an int32 holding a request number. 0 when the server answers that request
    // (10, 11, 12, 13, 14, 18, 19, 20), -1 for any other (15, 16, 17 and 21 included).
    HOOK_QUERY_REQUEST = 10,
    // Output: an int32, the number of page images of the layout. 0.
    HOOK_IMAGE_COUNT = 11,
    // Output: the list of the usable paths of the page images, in folio and item order.
    // Null output: the size; otherwise 0 (the size when the answer was cut).
    HOOK_IMAGE_PATHS = 12,
    // Output: the layout file's name without folder and extension, zero-terminated. 0.
    HOOK_LAYOUT_NAME = 13,
    // Output: the list of the defined devices, each the device name, a line feed and 'Y'
    // (polling enabled) or 'N'. The size, with or without output.
    HOOK_DEVICE_LIST = 14,
    // Output: the queue as text with each job's device. Null output: the size; otherwise the
    // bytes written (whole entries and the final zero).
    HOOK_QUEUE_DEVICES = 15,
    // The same with each job's place: P (current), A (active) or H (held).
    HOOK_QUEUE_STATES = 16,
    // Output: the current device's name, zero-terminated. Its length + 1, with or without
    // output.
    HOOK_CURRENT_DEVICE = 17,
    // Output: the layout's separation name, zero-terminated. Its length + 1, with or without
    // output.
    HOOK_SEPARATION_NAME = 18,
    // Nothing. 0.
    HOOK_NOTHING = 19,
    // Output: the list of the four job texts (first, second, third, fourth), of the hook's
    // layout, or, when word 67 points to a non-empty name, of that queued job's layout (the
    // name itself when it holds a folder, else the file of that name in the queue folder;
    // a layout that cannot be read gives four empty texts). The size, with or without output.
    HOOK_JOB_TEXTS = 20,
    // Output: the layout's item list text ("path:(x0,x1)" of each page image with an
    // alternate path). The size, with or without output.
    HOOK_ITEM_LIST = 21,
};

}  // namespace engine
