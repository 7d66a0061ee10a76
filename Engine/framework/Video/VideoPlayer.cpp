#include "Engine/framework/Video/VideoPlayer.h"

namespace graphics
{
VideoPlayer* VideoPlayer::GetInstance()
{
    static VideoPlayer instance;
    return &instance;
}
}  // namespace graphics
