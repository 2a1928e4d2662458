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

// Those semantics kept once, for the toolkits' timers: a toolkit's timer only stops its own
// clock and starts it again in rearm(), which runs after every change that matters.
class ToolkitTimer : public ITimer {
public:
    void setEnabled(bool on) override {
        if (on == m_enabled) {
            return; // switching on a running timer changes nothing
        }
        m_enabled = on;
        rearm();
    }
    bool enabled() const override { return m_enabled; }
    void setInterval(unsigned milliseconds) override {
        if (milliseconds == m_interval) {
            return; // an equal interval leaves the running count alone
        }
        m_interval = milliseconds;
        rearm();
    }
    unsigned interval() const override { return m_interval; }

protected:
    ToolkitTimer(unsigned milliseconds, bool on) : m_interval(milliseconds), m_enabled(on) {}
    // Stops the clock, and starts it afresh with interval() when running(). The derived
    // timer's constructor calls it once its clock exists.
    virtual void rearm() = 0;
    bool running() const { return m_enabled && m_interval > 0; }

private:
    unsigned m_interval;
    bool m_enabled;
};
