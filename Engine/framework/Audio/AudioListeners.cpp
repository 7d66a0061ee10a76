// Where the sound framework hears from: the transforms of the graphics manager's active cameras, and of a
// game object named as listener.
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/GameObjectLookupInterface.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"

namespace audio_
{
namespace
{
void CameraFrames(std::vector<DTTransfo*>& frames)
{
    if (gpoGraphicsMgr == nullptr)
    {
        return;
    }
    for (EFCamera* camera : gpoGraphicsMgr->GetActiveCameras())
    {
        frames.push_back(camera != nullptr ? camera->GetTransfo() : nullptr);
    }
}

DTTransfo* ObjectFrame(unsigned long uid)
{
    const database::GameObjectLookupInterface* lookup = database::DatabaseManager::GetGameObjectLookup();
    database::GameObjectInstance* object = lookup != nullptr ? lookup->GetGameObject(uid) : nullptr;
    return object != nullptr ? object->GetTransfo() : nullptr;
}
}  // namespace

extern const ListenerSource kEngineListeners;
const ListenerSource kEngineListeners = {CameraFrames, ObjectFrame};
}  // namespace audio_
