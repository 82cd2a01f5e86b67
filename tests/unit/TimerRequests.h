// The media's requests for the system's finer timer, counted: a request
// left behind keeps the whole machine on a 1 ms tick for the life of the
// program. While a holder lives, the engine's requests go through it.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>

#include "media/AudioEngine.h"

class CountedTimerRequests {
public:
    CountedTimerRequests()
    {
        begun_ = ended_ = 0;
        refused_ = false;
        replaced_ = SetTimerPeriodCalls(&kCalls);
    }
    ~CountedTimerRequests() { SetTimerPeriodCalls(replaced_); }
    CountedTimerRequests(const CountedTimerRequests&) = delete;
    CountedTimerRequests& operator=(const CountedTimerRequests&) = delete;

    // A system that cannot give the finer timer refuses every request.
    void Refuse(bool refused) { refused_ = refused; }
    // Requests granted, and ends asked for.
    int Begun() const { return begun_; }
    int Ended() const { return ended_; }
    int Outstanding() const { return begun_ - ended_; }

private:
    static MMRESULT WINAPI Begin(UINT periodMs)
    {
        if (refused_)
            return TIMERR_NOCANDO;
        const MMRESULT result = timeBeginPeriod(periodMs);
        if (result == TIMERR_NOERROR)
            ++begun_;
        return result;
    }
    static MMRESULT WINAPI End(UINT periodMs)
    {
        ++ended_;
        return timeEndPeriod(periodMs);
    }

    static constexpr TimerPeriodCalls kCalls = {Begin, End};
    static inline std::atomic<int> begun_{0};
    static inline std::atomic<int> ended_{0};
    static inline std::atomic<bool> refused_{false};
    const TimerPeriodCalls* replaced_;
};
