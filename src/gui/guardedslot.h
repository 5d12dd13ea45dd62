// Slots whose errors go to the default error report instead of through Qt.
//
//   connect(acRefresh, &QAction::triggered, this,
//           korvalis::guardedSlot(this, &TfMain::acRefreshExecute));
//
// The callable takes whatever the signal passes, as far as the handler
// accepts it (a handler without parameters ignores `checked`).
#pragma once

#include <concepts>
#include <functional>
#include <utility>

#include "gui/dialogs.h"

namespace korvalis {

// A member function of `receiver`, run through runGuarded.
template <typename Receiver, typename Handler>
auto guardedSlot(Receiver* receiver, Handler handler) {
    return [receiver, handler]<typename... Args>(Args&&... args)
        requires std::invocable<Handler, Receiver*, Args...>
    {
        runGuarded([&] { std::invoke(handler, receiver, std::forward<Args>(args)...); });
    };
}

// Any callable, run through runGuarded.
template <typename Handler>
auto guardedSlot(Handler handler) {
    return [handler = std::move(handler)]<typename... Args>(Args&&... args) mutable
        requires std::invocable<Handler&, Args...>
    {
        runGuarded([&] { std::invoke(handler, std::forward<Args>(args)...); });
    };
}

}  // namespace korvalis
