// The engine as the HOME-button menu sees it: the audio manager's pause and update, the video's pause, the
// user-interface module's movies.
#include "Engine/framework/Controller/EFHomeMenuLink.h"

#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Controller/EFControllerServices.h"
#include "Engine/framework/Video/VideoPlayer.h"

namespace
{
// The menu's calls go straight to the engine's singletons, and the object holds no state of its
// own. PopSoundPause and UpdateAudio look the audio manager up with GetExistingInstance and do
// nothing when that is null, whereas PushSoundPause uses GetInstance and tests nothing.
class HomeMenuLink final : public HomeMenuEngineServices
{
public:
    void PushSoundPause() override { audio_::AudioMgr::GetInstance()->PushPause(); }
    void PopSoundPause() override
    {
        if (audio_::AudioMgr* audio = audio_::AudioMgr::GetExistingInstance())
        {
            audio->PopPause();
        }
    }
    void UpdateAudio() override
    {
        if (audio_::AudioMgr* audio = audio_::AudioMgr::GetExistingInstance())
        {
            audio->Update(0.0f);
        }
    }
    bool HasVideo() const override { return graphics::VideoPlayer::GetInstance()->IsPlaying(); }
    uint32_t IsVideoPaused() const override
    {
        return static_cast<uint32_t>(graphics::VideoPlayer::GetInstance()->IsPaused());
    }
    void PauseVideo(uint32_t paused) override { graphics::VideoPlayer::GetInstance()->Pause(paused); }
    void PauseUserInterface(bool paused) override { EFControllerServices::PauseUserInterfaceMovies(paused); }
};
HomeMenuLink gHomeMenuLink;
}  // namespace

void LinkHomeMenuToEngine(bool on)
{
    // Null takes the services away again. What is handed over otherwise is the address of a static
    // object, so it stays valid after this call returns.
    HomeMenu::InstallEngineServices(on ? &gHomeMenuLink : nullptr);
}
