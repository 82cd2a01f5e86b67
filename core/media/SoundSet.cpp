#include "media/SoundSet.h"

#include <mmsystem.h>

#include "base/FileHandle.h"
#include "settings/AppConfig.h"

namespace {
const wchar_t* const kFiles[SoundSet::kSlots] = {
    L"sounds\\CallerDialing.wav", L"sounds\\CallerRing.wav",      L"sounds\\BothEndOfCall.wav",
    L"sounds\\RecipientRing.wav", L"sounds\\BothCallStarted.wav", L"sounds\\message.wav",
};
}  // namespace

SoundSet::SoundSet() : player(sndPlaySoundW), looping(false)
{
    for (int i = 0; i < kSlots; ++i)
        GetModuleDirPath(kFiles[i], paths[i], MAX_PATH);
}

void SoundSet::SetPlayer(Player p)
{
    player = p ? p : sndPlaySoundW;
}

void SoundSet::Play(const wchar_t* path, UINT flags)
{
    // A path that did not fit MAX_PATH was left empty; it names no file.
    if (GetAppConfig()->GetSoundsEnabled() == 0 || (path && !*path))
        return;
    const bool played = player(path, flags) != FALSE;
    looping = played && (flags & SND_LOOP) != 0;
}

void SoundSet::PlayCallerDialing() { Play(paths[kCallerDialing], SND_ASYNC); }
void SoundSet::PlayCallerRing() { Play(paths[kCallerRing], SND_ASYNC | SND_LOOP); }
void SoundSet::PlayEndOfCall() { Play(paths[kEndOfCall], SND_ASYNC); }
void SoundSet::PlayRecipientRing() { Play(paths[kRecipientRing], SND_ASYNC | SND_LOOP); }
void SoundSet::PlayCallStarted() { Play(paths[kCallStarted], SND_ASYNC); }
void SoundSet::PlayMessage()
{
    if (!looping)
        Play(paths[kMessage], SND_ASYNC);
}
// Not subject to the sounds switch: a ring that started while sounds were on
// would otherwise loop for ever once they are switched off.
void SoundSet::Stop()
{
    player(nullptr, 0);
    looping = false;
}
