#pragma once

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace platform::ui {

// Qt lets no exception through its event dispatch, so every handler of the
// library's windows runs guarded: an exception that escapes it goes to the
// handler of unhandled errors installed here (the library's error dialog).
// Without one it is logged.
using ExceptionHandler = std::function<void(std::exception_ptr)>;
void setExceptionHandler(ExceptionHandler handler);
void handleException(std::exception_ptr error) noexcept;

// Runs f, handing any exception to the handler.
template <typename F> void runGuarded(F &&f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (...) {
        handleException(std::current_exception());
    }
}

// A slot that runs guarded: connect(button, &QPushButton::clicked, this, guarded([this] { ... })).
template <typename F> auto guarded(F f)
{
    // A slot may take fewer arguments than the signal gives, as with Qt's own connections.
    return [f = std::move(f)](auto &&...args) mutable noexcept {
        runGuarded([&] {
            if constexpr (std::is_invocable_v<F &, decltype(args)...>)
                f(std::forward<decltype(args)>(args)...);
            else
                f();
        });
    };
}

} // namespace platform::ui
