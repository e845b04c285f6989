// Test-only LD_PRELOAD library for xdg-desktop-portal-wlr 0.7 on a machine without a GPU.
//
// That version starts a stream only when screencopy announces a DMA-BUF format besides the
// shared-memory one, and a headless sway on the pixman renderer announces none, so every Start
// fails ("unable to receive a valid format from wlr_screencopy"). This library repeats each
// frame's shared-memory format as a DMA-BUF one. The portal cannot allocate DMA-BUFs here (no
// GPU), so what it offers PipeWire, and what it copies into, stays shared memory. It never
// goes into the program.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>

struct wl_proxy;

namespace {

// zwlr_screencopy_frame_v1's events, version 3, in the protocol's order.
struct FrameListener {
    void (*buffer)(void* data, wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                   uint32_t stride);
    void (*flags)(void* data, wl_proxy* frame, uint32_t flags);
    void (*ready)(void* data, wl_proxy* frame, uint32_t tv_sec_hi, uint32_t tv_sec_lo,
                  uint32_t tv_nsec);
    void (*failed)(void* data, wl_proxy* frame);
    void (*damage)(void* data, wl_proxy* frame, uint32_t x, uint32_t y, uint32_t width,
                   uint32_t height);
    void (*linux_dmabuf)(void* data, wl_proxy* frame, uint32_t format, uint32_t width,
                         uint32_t height);
    void (*buffer_done)(void* data, wl_proxy* frame);
};

// wl_shm gives the two commonest formats their own codes; every other code is the DRM fourcc.
constexpr uint32_t SHM_ARGB8888 = 0;
constexpr uint32_t SHM_XRGB8888 = 1;
constexpr uint32_t DRM_ARGB8888 = 0x34325241;  // 'AR24'
constexpr uint32_t DRM_XRGB8888 = 0x34325258;  // 'XR24'

uint32_t drm_format(uint32_t shm_format) {
    if (shm_format == SHM_ARGB8888) {
        return DRM_ARGB8888;
    }
    if (shm_format == SHM_XRGB8888) {
        return DRM_XRGB8888;
    }
    return shm_format;
}

// The portal gives every frame the same listener; the first one seen is kept.
std::atomic<const FrameListener*> portal_listener{nullptr};

void on_buffer(void* data, wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
               uint32_t stride) {
    const FrameListener* listener = portal_listener.load();
    listener->buffer(data, frame, format, width, height, stride);
    listener->linux_dmabuf(data, frame, drm_format(format), width, height);
}

FrameListener announcing_listener;

}  // namespace

extern "C" {

const char* wl_proxy_get_class(wl_proxy* proxy);

int wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(), void* data) {
    using AddListener = int (*)(wl_proxy*, void (**)(), void*);
    static auto* const next =
        reinterpret_cast<AddListener>(dlsym(RTLD_NEXT, "wl_proxy_add_listener"));
    if (std::strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") != 0) {
        return next(proxy, implementation, data);
    }
    // Wayland's listener form: an array of function pointers, read through this cast.
    const auto* listener = reinterpret_cast<const FrameListener*>(implementation);
    const FrameListener* expected = nullptr;
    if (portal_listener.compare_exchange_strong(expected, listener)) {
        announcing_listener = *listener;
        announcing_listener.buffer = on_buffer;
    }
    return next(proxy, reinterpret_cast<void (**)()>(&announcing_listener), data);
}
}
