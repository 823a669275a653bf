#pragma once

// RunOn: how background tasks hand work to the UI thread.

#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace orvane::ui {

// The one way back from a background task: runs `work` later on the UI thread, unless `context`
// (an object of the UI thread) has been destroyed by then, in which case `work` is dropped unrun.
// Returns at once; works run in the order they were handed over. `work` may destroy `context`.
//
// The caller must know that `context` is alive at the moment of the call: every task that hands
// work over is stopped and joined before the object it hands work to goes away.
template <typename Context, typename Work>
void RunOn(Context* context, Work&& work) {
    static_assert(std::is_base_of_v<QObject, Context>);
    QPointer<Context> guard(context);  // a weak reference may be taken on any thread
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), work = std::forward<Work>(work)]() mutable {
            if (!guard.isNull()) work();
        },
        Qt::QueuedConnection);
}

}  // namespace orvane::ui
