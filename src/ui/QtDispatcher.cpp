#include "ui/QtDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace tandrel {

QtDispatcher::QtDispatcher() : context_(std::make_unique<QObject>()), pool_(std::make_unique<QThreadPool>()) {
    // Every background job runs to its end; the pool must never drop one for lack of threads.
    pool_->setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
}

QtDispatcher::~QtDispatcher() {
    if (QThread::currentThread() != context_->thread()) {
        // The last owner let go on a worker thread (the process is ending): a pool cannot
        // wait for itself, nor may the context die off its thread.
        (void)pool_.release();
        (void)context_.release();
        return;
    }
    pool_->waitForDone();
    pool_.reset();
}

void QtDispatcher::onMain(Job job) {
    // A queued call to an object of the main thread: delivered by the event loop, in the
    // order posted, whichever thread posts it.
    QMetaObject::invokeMethod(
        context_.get(), [job = std::move(job)] { job(); }, Qt::QueuedConnection);
}

void QtDispatcher::inBackground(Job job) {
    pool_->start([job = std::move(job)] { job(); });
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
}

} // namespace tandrel
