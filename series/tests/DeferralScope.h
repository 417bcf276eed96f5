// Sets the point store's deferral sizes for one test and puts them back
// afterwards, also when an assertion ends the test early.
#pragma once

#include <cstddef>

#include "PointStore.h"

struct DeferralScope {
    TPointStore::DeferralTuning saved = TPointStore::Deferral();
    // 0 keeps the store's own value.
    DeferralScope(std::size_t from, std::size_t batch) {
        if (from > 0) TPointStore::Deferral().from = from;
        if (batch > 0) TPointStore::Deferral().batch = batch;
    }
    DeferralScope(const DeferralScope&) = delete;
    DeferralScope& operator=(const DeferralScope&) = delete;
    ~DeferralScope() { TPointStore::Deferral() = saved; }
};
