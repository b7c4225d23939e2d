/*
 * Gathers AppState's didChange notifications into a bit mask and emits them together from a queued
 * call to flush.
 */
#include "ui/StateAdapter.h"

#include <QMetaObject>

namespace tandrel {

StateAdapter::StateAdapter(std::shared_ptr<AppState> state, QObject* parent)
    : QObject(parent), state_(std::move(state)) {
    token_ = state_->addObserver([this](AppState::Field field, AppState::Phase phase) {
        if (phase != AppState::Phase::didChange) return;
        // Only the first field posts a flush; later ones join the mask it will deliver.
        const bool scheduled = pending_ != 0;
        pending_ |= bit(field);
        if (!scheduled) QMetaObject::invokeMethod(this, &StateAdapter::flush, Qt::QueuedConnection);
    });
}

StateAdapter::~StateAdapter() {
    // The observer captures this, so it must not outlive the adapter.
    state_->removeObserver(token_);
}

void StateAdapter::flush() {
    Fields fields = pending_;
    // Cleared before emitting, so a change made by a slot posts a new flush.
    pending_ = 0;
    if (fields) emit changed(fields);
}

} // namespace tandrel
