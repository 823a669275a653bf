#include "window_activation.h"

#include <cstdint>
#include <cstring>

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

// Qt's Wayland platform takes a token only from the XDG_ACTIVATION_TOKEN environment variable (or
// through its private classes). Setting a variable while other threads may read the environment
// (the poller's calendar, libcurl) is not safe, so the token goes to the compositor here instead:
// xdg_activation_v1.activate on Qt's own connection, for the window's own surface.

namespace orvane::ui {
namespace {

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* activation = static_cast<xdg_activation_v1**>(data);
    if (*activation == nullptr && std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        *activation =
            static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}

void withdrawn(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener{announced, withdrawn};

// The compositor's xdg_activation_v1, bound once per connection; null when it has none. The
// registry is read through an event queue of this file's own, which Qt never dispatches, so that
// its announcements come only here and Qt's own reading of the connection goes on undisturbed.
xdg_activation_v1* ActivationOf(wl_display* display) {
    static wl_display* boundFor = nullptr;
    static xdg_activation_v1* activation = nullptr;
    if (display == boundFor) return activation;
    boundFor = display;
    activation = nullptr;
    wl_event_queue* queue = wl_display_create_queue(display);
    if (queue == nullptr) return nullptr;
    auto* onQueue = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (onQueue != nullptr) {
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(onQueue), queue);
        wl_registry* registry = wl_display_get_registry(onQueue);
        wl_proxy_wrapper_destroy(onQueue);
        if (registry != nullptr) {
            wl_registry_add_listener(registry, &kRegistryListener, &activation);
            if (wl_display_roundtrip_queue(display, queue) < 0 && activation != nullptr) {
                xdg_activation_v1_destroy(activation);
                activation = nullptr;
            }
            wl_registry_destroy(registry);
        }
    }
    // It has no events; it leaves the queue, which goes.
    if (activation != nullptr) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(activation), nullptr);
    wl_event_queue_destroy(queue);
    return activation;
}

}  // namespace

bool ActivateWithToken(QWidget* window, const QString& token) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QWindow* handle = window->windowHandle();
    if (native == nullptr || handle == nullptr) return false;
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", handle));
    if (display == nullptr || surface == nullptr) return false;
    xdg_activation_v1* activation = ActivationOf(display);
    if (activation == nullptr) return false;
    xdg_activation_v1_activate(activation, token.toLatin1().constData(), surface);
    wl_display_flush(display);
    return true;
}

}  // namespace orvane::ui
