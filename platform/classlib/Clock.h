#pragma once
// Time as the system counts it: a monotonic 64-bit millisecond counter and the wall clock
// as a TDateTime (days since 1899-12-30). Injected so that tests run on a manual clock.

#include "classlibcore_export.h"
#include "platform/classlib/Services.h"

#include <QtGlobal>

namespace classlib {

class CLASSLIBCORE_EXPORT Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds; never wraps in practice (64-bit).
    virtual qint64 monotonicMs() const = 0;
    // Local wall-clock time as days since 1899-12-30 (the class library's TDateTime).
    virtual double now() const = 0;
};

// The real clocks of the machine.
class CLASSLIBCORE_EXPORT SystemClock final : public Clock {
public:
    qint64 monotonicMs() const override;
    double now() const override;
};

// A clock that moves only when told; for tests.
class CLASSLIBCORE_EXPORT ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 startMs = 1'000'000, double startNow = 45000.0) : m_ms(startMs), m_now(startNow) {}
    qint64 monotonicMs() const override { return m_ms; }
    double now() const override { return m_now; }
    // Advances both clocks together.
    void advance(qint64 ms)
    {
        m_ms += ms;
        m_now += double(ms) / 86'400'000.0;
    }
    void setNow(double dateTime) { m_now = dateTime; }
    void setMonotonicMs(qint64 ms) { m_ms = ms; }

private:
    qint64 m_ms;
    double m_now;
};

// The clock registered with the services object (services().set<Clock>(...)); the system
// clock when none is.
CLASSLIBCORE_EXPORT Clock &appClock();

} // namespace classlib
