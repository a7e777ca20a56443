// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ProgressRun.h"

#include "editor/DocumentTransform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace peruka {

std::unique_ptr<QProgressDialog> MakeProgressDialog(QWidget* window, const QString& objectName, const QString& title,
                                                    const QString& label)
{
    QWidget* owner = QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : window;
    auto progress = std::make_unique<QProgressDialog>(owner);
    progress->setObjectName(objectName);
    progress->setWindowTitle(title);
    progress->setLabelText(label);
    progress->setCancelButtonText(QStringLiteral("キャンセル"));
    progress->setWindowModality(Qt::ApplicationModal);
    // ProgressRunner has already waited delayMs before it asks for the window, so Qt's own default
    // delay must not be added.
    progress->setMinimumDuration(0);
    // Otherwise reaching 1000 would reset and hide the window while the worker may still be
    // running.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setRange(0, 1000);
    progress->setValue(0);
    return progress;
}

TLongRun ProgressRunner(QWidget* owner, int delayMs, const QString& title)
{
    // The runner may be called long after it is made; an owner destroyed meanwhile reads as null
    // instead of dangling.
    QPointer<QWidget> parent(owner);
    return [parent, delayMs, title](TTransformControl& control, const std::function<void(TTransformControl&)>& job) {
        std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
        std::exception_ptr failure;
        std::thread worker([&] {
            try {
                job(control);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept
                // for the calling thread to raise.
                failure = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            finished = true;
            ended.notify_all();
        });
        // Whatever happens here, the worker stops before what it reads goes.
        struct TJoin {
            std::thread& worker;
            TTransformControl& control;
            ~TJoin()
            {
                if (worker.joinable()) {
                    // The worker is still joinable here only when the loop below throws. Cancel
                    // comes first, so that a job watching it ends early.
                    control.Cancel = true;
                    worker.join();
                }
            }
        } join{worker, control};

        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QProgressDialog> progress;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                // Wakes at once when the job ends, else after 20 ms. The lock is released before
                // events are handled, so the worker can report its end meanwhile.
                if (ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; }))
                    break;
            }
            if (!progress && clock.elapsed() >= delayMs) {
                progress = MakeProgressDialog(parent.data(), QStringLiteral("TransformProgress"), title,
                                              QStringLiteral("文書全体を処理しています..."));
                progress->show();
            }
            if (progress) {
                // A Total of 0 is taken as 1 to keep the division defined. Done 300 of Total 1200
                // gives 300000 / 1200 = 250 of the 1000 steps.
                const std::int64_t total = std::max<std::int64_t>(1, control.Total);
                progress->setValue(static_cast<int>(std::min<std::int64_t>(1000, control.Done * 1000 / total)));
                QApplication::processEvents();
                if (progress->wasCanceled())
                    control.Cancel = true;
            } else {
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        }
        // After the join, failure can be read without the mutex, and TJoin finds nothing left to
        // do.
        worker.join();
        progress.reset();
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const ETransformCancelled&) {
                return false;
            }
        }
        // A job that returned normally after Cancel was set still counts as cancelled.
        return !control.Cancel;
    };
}

} // namespace peruka
