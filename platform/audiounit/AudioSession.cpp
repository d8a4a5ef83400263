#include "audiounit/AudioSession.h"

namespace platform {

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

}  // namespace platform
