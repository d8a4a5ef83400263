// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiounit/AudioSession.h"

#include "foundation/ProcessShared.h"

namespace platform {

AudioSession& AudioSession::shared() {
    static AudioSession* session =
        &ProcessShared::get<AudioSession>("AudioSession", [] { return new AudioSession; });  // lives through exit
    return *session;
}

}  // namespace platform
