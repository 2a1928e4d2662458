#pragma once

// A window timer as the sampling cycle relies on it: switching on a running timer changes
// nothing; switching it off stops further events at once; a different interval re-arms it,
// an equal one leaves the running count alone; an interval of 0 delivers no events.
class ITimer {
public:
    virtual ~ITimer() = default;
    virtual void setEnabled(bool on) = 0;
    virtual bool enabled() const = 0;
    virtual void setInterval(unsigned milliseconds) = 0;
    virtual unsigned interval() const = 0;
};
