#include "ui/QtDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <exception>
#include <utility>

namespace tandrel {

QtDispatcher::QtDispatcher()
    : context_(std::make_unique<QObject>()), spent_(std::make_unique<QObject>()),
      pool_(std::make_unique<QThreadPool>()) {
    // Every background job runs to its end; the pool must never drop one for lack of threads.
    pool_->setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
}

QtDispatcher::~QtDispatcher() {
    // Always on the main thread: the jobs' captures, the only references a worker holds,
    // are released there (see inBackground), those still queued with `spent_`.
    pool_->waitForDone();
    pool_.reset();
}

void QtDispatcher::onMain(Job job) {
    // A queued call to an object of the main thread: delivered by the event loop, in the
    // order posted, whichever thread posts it.
    QMetaObject::invokeMethod(
        context_.get(), [job = std::move(job)] { job(); }, Qt::QueuedConnection);
}

void QtDispatcher::inBackground(Job job, Failed failed) {
    // A failure goes to `failed` on the main thread, after what the job posted there; the
    // pool never sees it (an exception that reaches it ends the program). What the job
    // captured is released on the main thread: it may hold the last reference to the
    // dispatcher's owner, or to the dispatcher, which must not go on its own pool.
    pool_->start([context = context_.get(), spent = spent_.get(), job = std::move(job),
                  failed = std::move(failed)]() mutable {
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        // Swapped, not moved: a moved-from std::function may keep a copy of what it held.
        auto finished = std::make_shared<std::pair<Job, Failed>>();
        finished->first.swap(job);
        finished->second.swap(failed);
        if (failure)
            QMetaObject::invokeMethod(
                context, [finished, failure] { finished->second(failure); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            spent, [finished = std::move(finished)] {}, Qt::QueuedConnection);
    });
}

void QtDispatcher::after(std::chrono::milliseconds delay, Job job) {
    QTimer::singleShot(delay, context_.get(), [job = std::move(job)] { job(); });
}

void QtDispatcher::every(std::chrono::milliseconds interval, Job job) {
    auto* timer = new QTimer(context_.get());
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, context_.get(), [job = std::move(job)] { job(); });
    timer->start();
}

void QtDispatcher::waitForBackground() {
    pool_->waitForDone();
    QCoreApplication::sendPostedEvents(spent_.get(), QEvent::MetaCall);
}

} // namespace tandrel
