/*
 * Plays one video at a time by owning an HVPlayer and keeping its current texture in the texture
 * dictionary. Play drops whatever ran before, opens the file and registers the first texture; each
 * Update advances the player and registers its texture anew. Stop, a failed Play and the end of a
 * video all meet in ReleaseResources. The pause and frame calls pass straight to the player and do
 * nothing, or answer zero, without one.
 */
#include "Engine/framework/Video/VideoPlayer.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/Libraries/H/Video/HVPlayer.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace graphics
{
namespace
{
// Room for three characters and the terminator; longer text is cut. With "EN", Play looks for the
// setting "VideoAudioTrack_EN".
char gAudioLanguage[4] = "EN";

void Unregister(HVPlayer* player)
{
    if (player != nullptr && player->GetCurrentTexture() != nullptr)
    {
        TextureDictionary::GetInstance().RemoveTexture(player->GetCurrentTexture());
    }
}
}  // namespace

void VideoPlayer::SetAudioLanguage(const char* language)
{
    if (language != nullptr)
    {
        std::snprintf(gAudioLanguage, sizeof(gAudioLanguage), "%s", language);
    }
}

VideoPlayer* VideoPlayer::GetInstance()
{
    static VideoPlayer instance;
    return &instance;
}

VideoPlayer::VideoPlayer()
    : mpPlayer(nullptr), mpSlot(nullptr), mbPrebufferRequested(false), mbPrebufferActive(false), mszPrebufferName{}
{
}

long VideoPlayer::Play(const char* name, unsigned long track, unsigned long textureId, database::MemorySlot* slot,
                       unsigned long flags)
{
    // This must come before the new slot is stored: in the other order the release would queue the
    // new slot to be freed.
    ReleaseResources();
    if (slot != nullptr)
    {
        mpSlot = slot;
        slot->SetType(database::MemorySlot::MEMSLOT_VIDEO);
    }
    if (track == 0)
    {
        char key[32];
        std::snprintf(key, sizeof(key), "VideoAudioTrack_%s", gAudioLanguage);
        if (const IniListNode* node = DTIniFile::GetInstance().FindEntry(key))
        {
            track = static_cast<unsigned long>(node->GetIntValue());
        }
    }
    std::string upper = name != nullptr ? name : "";
    for (char& c : upper)
    {
        // The cast to unsigned char matters, because toupper is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (mbPrebufferRequested && mbPrebufferActive)
    {
        mbPrebufferRequested = mbPrebufferActive = false;
    }
    audio_::AudioMgr* audio = audio_::AudioMgr::GetExistingInstance();
    const float volume = audio != nullptr ? audio->GetVideoVolume() : 1.0f;
    mpPlayer = new HVPlayer(flags);
    mpPlayer->SetTextureUid(textureId);
    // A track beyond the 32 the mask holds selects none.
    const unsigned long mask = track < 32 ? 1ul << track : 0;
    // A null name still goes through the release below, so after any failure a slot that was
    // passed in has been queued to be freed and the caller must not go on using it. Track 3, for
    // example, arrives here as mask 8.
    if (name == nullptr || mpPlayer->Begin(upper.c_str(), volume, mask) != 0)
    {
        ReleaseResources();
        return 1;
    }
    TextureDictionary::GetInstance().AddTexture(mpPlayer->GetCurrentTexture());
    return 0;
}

void VideoPlayer::Update()
{
    if (mpPlayer == nullptr)
    {
        return;
    }
    // The answer 1 ends the video. The release deletes the player, so the code below must not run
    // after it.
    if (mpPlayer->Update() == 1)
    {
        ReleaseResources();
        return;
    }
    // The id shows the player's texture.
    TextureDictionary& dictionary = TextureDictionary::GetInstance();
    // The texture is looked up by id because the player's current one may have changed in its
    // update. Removing before adding leaves no stale texture under the id.
    if (HGTexture* shown = dictionary.GetTexture(static_cast<uint32_t>(mpPlayer->GetTextureUid())))
    {
        dictionary.RemoveTexture(shown);
    }
    dictionary.AddTexture(mpPlayer->GetCurrentTexture());
}

void VideoPlayer::Pause(unsigned long paused)
{
    if (mpPlayer != nullptr)
    {
        mpPlayer->Pause(paused);
    }
}

unsigned long VideoPlayer::IsPaused() const
{
    return mpPlayer != nullptr ? mpPlayer->IsPaused() : 0;
}

void VideoPlayer::Stop()
{
    ReleaseResources();
}

void VideoPlayer::GotoFrame(unsigned long frame)
{
    if (mpPlayer != nullptr)
    {
        mpPlayer->GotoFrame(frame);
    }
}

unsigned long VideoPlayer::GetCurrentFrame() const
{
    return mpPlayer != nullptr ? mpPlayer->GetCurrentFrameNb() : 0;
}

unsigned long VideoPlayer::GetTotalFrames() const
{
    return mpPlayer != nullptr ? mpPlayer->GetTotalFrameNb() : 0;
}

float VideoPlayer::GetFrameRate() const
{
    return mpPlayer != nullptr ? mpPlayer->GetFrameRate() : 0.0f;
}

void VideoPlayer::PrebufferVideo(const char* name)
{
    mbPrebufferActive = false;
    // At most 129 characters are kept: a longer name is cut.
    std::snprintf(mszPrebufferName, sizeof(mszPrebufferName), "%s", name != nullptr ? name : "");
    for (char* p = mszPrebufferName; *p != '\0'; ++p)
    {
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    mbPrebufferRequested = true;
}

void VideoPlayer::CancelVideoPrebuffering()
{
    mbPrebufferRequested = mbPrebufferActive = false;
}

void VideoPlayer::ReleaseResources()
{
    if (mpPlayer != nullptr)
    {
        // The texture is taken out of the dictionary while the player can still name it; after the
        // delete the dictionary would keep a dangling entry.
        Unregister(mpPlayer);
        delete mpPlayer;
        mpPlayer = nullptr;
    }
    if (mpSlot != nullptr)
    {
        if (database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance())
        {
            // The slot is given back through the database's command queue, not freed on the spot.
            // Clearing both pointers makes a second release do nothing.
            db->AddCommandToQueue(new database::FreeVideoSlotDbCmd(mpSlot, nullptr));
        }
        mpSlot = nullptr;
    }
}
}  // namespace graphics
