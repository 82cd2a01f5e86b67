// The six event sounds beside the executable, played through the system's
// one-at-a-time sound player. Nothing new is played while sounds are switched
// off; stopping still reaches the system.
#pragma once

#include <windows.h>

class SoundSet {
public:
    enum Slot {
        kCallerDialing,
        kCallerRing,
        kEndOfCall,
        kRecipientRing,
        kCallStarted,
        kMessage,
        kSlots
    };

    // The player the operations call; tests put their own in its place.
    typedef BOOL(WINAPI* Player)(LPCWSTR path, UINT flags);

    SoundSet();
    SoundSet(const SoundSet&) = delete;
    SoundSet& operator=(const SoundSet&) = delete;

    void PlayCallerDialing();
    void PlayCallerRing();
    void PlayEndOfCall();
    void PlayRecipientRing();
    void PlayCallStarted();
    // Not while a ring loops: the system plays one sound at a time, and the
    // chime would end a ring that nothing starts again.
    void PlayMessage();
    // Ends whatever plays, a looped ring included, sounds on or off.
    void Stop();

    const wchar_t* GetPath(Slot slot) const { return paths[slot]; }
    // nullptr restores the system's player.
    void SetPlayer(Player p);

private:
    void Play(const wchar_t* path, UINT flags);

    wchar_t paths[kSlots][MAX_PATH];
    Player player;
    // What the system was last asked to play loops.
    bool looping;
};

SoundSet* GetSoundSet();
