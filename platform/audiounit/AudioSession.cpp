// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiounit/AudioSession.h"

namespace platform {

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

}  // namespace platform
