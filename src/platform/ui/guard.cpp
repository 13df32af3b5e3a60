/*
 * Keeps one process-wide handler behind a mutex and passes it the exceptions that runGuarded
 * catches. With no handler, or when the handler itself throws, the error ends in the log, except
 * SilentAbort, which is dropped.
 */
#include "guard.h"

#include "../errors.h"

#include <QLoggingCategory>
#include <QMutex>

Q_LOGGING_CATEGORY(lcGuard, "producao.platform.ui.errors", QtWarningMsg)

namespace platform::ui {

namespace {
QMutex handlerMutex;
ExceptionHandler &installed()
{
    static ExceptionHandler handler;
    return handler;
}
} // namespace

void setExceptionHandler(ExceptionHandler handler)
{
    QMutexLocker lock(&handlerMutex);
    installed() = std::move(handler);
}

void handleException(std::exception_ptr error) noexcept
{
    ExceptionHandler handler;
    {
        // Copying under the lock lets the handler run unlocked, so it may install another handler
        // or meet a nested error without deadlock.
        QMutexLocker lock(&handlerMutex);
        handler = installed();
    }
    try {
        if (handler) {
            handler(error);
            return;
        }
        std::rethrow_exception(error);
    } catch (const SilentAbort &) {
    } catch (...) {
        qCCritical(lcGuard).noquote() << "unhandled error:" << messageOf(std::current_exception());
    }
}

} // namespace platform::ui
